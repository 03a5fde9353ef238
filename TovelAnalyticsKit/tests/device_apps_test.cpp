// The keychain device identifier across the maker's apps on one device: each
// tools/host-script run is one launch of one app, with its own bundle and app
// folder, over a device folder that they share.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <platform/foundation/plist.h>

#include "test_support.h"

using test_support::RunHostScript;

namespace {

constexpr char kPrintAll[] = "print device-id\nprint shared-device-id\nprint vendor-id\n";

class MakersApps : public ::testing::Test {
 protected:
  void SetUp() override {
    addApp("alpha", "com.tovelgames.alpha", "Q3HXM5WN9B", true);
    addApp("beta", "com.tovelgames.beta", "Q3HXM5WN9B", true);
    addApp("gamma", "com.tovelgames.gamma", "Q3HXM5WN9B", false);  // not entitled to the shared group
    addApp("other", "com.elsewhere.game", "ZZZZZZZZZZ", false);
  }

  void addApp(const std::string& name, const std::string& identifier, const std::string& team, bool shared) {
    platform::Dictionary info{{"CFBundleIdentifier", identifier}, {"CFBundleVersion", "1"}, {"TeamIdentifier", team}};
    if (shared) info.setObject(platform::Array{"Q3HXM5WN9B.SHARED"}, "keychain-access-groups");
    test_support::WriteBundle(dir_ / ("bundles/" + name), info);
  }

  test_support::ProcessResult launch(const std::string& app, const std::string& script = kPrintAll) {
    auto result = RunHostScript({"PLATFORM_APP_CONTAINER=" + (dir_ / ("apps/" + app)),
                                 "PLATFORM_BUNDLE=" + (dir_ / ("bundles/" + app)),
                                 "PLATFORM_DEVICE_HOME=" + (dir_ / "device")},
                                script);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result;
  }

  void setVendorIdentifierAvailable(bool available) {
    std::filesystem::create_directories(dir_ / "device");
    ASSERT_TRUE(platform::WritePropertyListFile(dir_ / "device/device.plist",
                                                platform::Dictionary{{"VendorIdentifierAvailable", available}},
                                                platform::PropertyListFormat::XML));
  }

  test_support::TempDir dir_;
};

}  // namespace

TEST_F(MakersApps, TheMakersAppsReportTheIdentifierOfTheFirstApp) {
  auto first = launch("alpha");
  const auto vendor = first.value("vendor-id");
  ASSERT_TRUE(vendor && vendor->size() == 36u);
  EXPECT_EQ(first.value("device-id"), vendor);
  EXPECT_EQ(first.value("shared-device-id"), vendor);

  // The keychain lives in the device folder, readable by its owner alone.
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "device/keychain.db").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A second app of the maker, on a device that has no vendor identifier to
  // give it now, finds the shared item and keeps it as its own.
  setVendorIdentifierAvailable(false);
  auto second = launch("beta");
  EXPECT_EQ(second.value("device-id"), vendor);
  EXPECT_EQ(second.value("vendor-id"), "");
  std::filesystem::remove(dir_ / "device/device.plist");
  EXPECT_EQ(launch("beta").value("vendor-id"), vendor) << "one vendor identifier per team, kept across launches";

  // Another maker's app has its own vendor identifier and reaches no item of
  // this maker's.
  auto other = launch("other");
  EXPECT_NE(other.value("vendor-id"), vendor);
  EXPECT_EQ(other.value("device-id"), other.value("vendor-id"));
}

TEST_F(MakersApps, AnAppWithoutTheSharedEntitlementKeepsToItsOwnItem) {
  const auto vendor = launch("alpha").value("vendor-id");
  ASSERT_TRUE(vendor);

  // With the device's vendor identifiers gone, the unentitled app gets a new
  // one; it cannot see the shared item, nor overwrite it.
  std::filesystem::remove(dir_ / "device/vendor-identifiers.plist");
  auto unentitled = launch("gamma");
  const auto fresh = unentitled.value("vendor-id");
  ASSERT_TRUE(fresh && fresh->size() == 36u);
  EXPECT_NE(fresh, vendor);
  EXPECT_EQ(unentitled.value("device-id"), fresh);
  EXPECT_NE(unentitled.err.find("Keychain"), std::string::npos) << "the refused write is logged";

  auto first = launch("alpha");
  EXPECT_EQ(first.value("device-id"), vendor);
  EXPECT_EQ(first.value("shared-device-id"), vendor);

  // Without a vendor identifier and without its own item, it has nothing.
  setVendorIdentifierAvailable(false);
  std::filesystem::remove_all(dir_ / "apps/gamma");
  auto fresh_start = launch("gamma");
  EXPECT_EQ(fresh_start.value("device-id"), fresh) << "its own item outlives the app folder";
}

TEST_F(MakersApps, NoVendorIdentifierAndNoItemsGiveNothing) {
  setVendorIdentifierAvailable(false);
  auto run = launch("alpha");
  EXPECT_EQ(run.value("device-id"), "");
  EXPECT_EQ(run.value("shared-device-id"), "");
  // Once the platform gives one, the next lookup stores it.
  std::filesystem::remove(dir_ / "device/device.plist");
  auto later = launch("alpha", "print device-id\nprint vendor-id\n");
  EXPECT_EQ(later.value("device-id"), later.value("vendor-id"));
  EXPECT_EQ(launch("beta", "print device-id\n").value("device-id"), later.value("vendor-id"));
}

TEST_F(MakersApps, ADamagedKeychainNeverStopsTheApp) {
  test_support::WriteFile(dir_ / "device/keychain.db", std::string(4096, '\x5a'));
  auto run = launch("alpha");
  EXPECT_EQ(run.value("device-id"), run.value("vendor-id")) << "lookups fail as if no item were there";
  EXPECT_EQ(test_support::ReadFile(dir_ / "device/keychain.db"), std::string(4096, '\x5a')) << "the file is kept";
}
