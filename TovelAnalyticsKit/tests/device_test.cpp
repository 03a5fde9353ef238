// The device record, the keychain device identifier and the device
// information helper, in this test process's app (an app of the maker,
// entitled to the shared keychain group) over its own device folder.
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <platform/foundation/device.h>
#include <platform/foundation/user_defaults.h>

#include "test_support.h"

namespace {

constexpr char kAccount[] = "idfv";

class DeviceIdentity : public ::testing::Test {
 protected:
  void SetUp() override { clearItems(); }
  void TearDown() override {
    clearItems();
    for (const char* fact : {"VendorIdentifierAvailable", "AdvertisingFrameworkPresent", "AdvertisingIdentifier",
                             "CarrierName", "SystemVersion"}) {
      platform::Device::current().setFact(fact, platform::Value());
    }
    platform::UserDefaults::standard().removeObjectForKey(TovelAPIDeviceInformationDeviceTokenKey);
  }

  static void clearItems() {
    TovelAPIDevice::uniqueKeyChain().removeItemForKey(kAccount);
    TovelAPIDevice::sharedKeyChain().removeItemForKey(kAccount);
  }
  static std::optional<std::string> appItem() { return TovelAPIDevice::uniqueKeyChain().stringForKey(kAccount); }
  static std::optional<std::string> sharedItem() { return TovelAPIDevice::sharedKeyChain().stringForKey(kAccount); }
  static void setItems(std::optional<std::string> app, std::optional<std::string> shared) {
    ASSERT_EQ(TovelAPIDevice::uniqueKeyChain().setString(app, kAccount), platform::KeychainStatus::Success);
    ASSERT_EQ(TovelAPIDevice::sharedKeyChain().setString(shared, kAccount), platform::KeychainStatus::Success);
  }
};

}  // namespace

TEST_F(DeviceIdentity, TheFirstAppOfTheMakerStoresItsVendorIdentifierInBothItems) {
  const auto vendor = TovelAPIDevice::identifierForVendor();
  ASSERT_TRUE(vendor);
  EXPECT_EQ(vendor->size(), 36u);
  EXPECT_TRUE(platform::UUID::fromString(*vendor));
  EXPECT_EQ(*vendor, platform::UUID::fromString(*vendor)->UUIDString()) << "upper case";
  EXPECT_EQ(TovelAPIDevice::identifierForVendor(), vendor) << "one vendor identifier per device and vendor";

  EXPECT_EQ(TovelAPIDevice::deviceIdentifierInKeyChain(), vendor);
  EXPECT_EQ(appItem(), vendor);
  EXPECT_EQ(sharedItem(), vendor);
}

TEST_F(DeviceIdentity, LookupsInEveryStartingSituation) {
  struct Case {
    const char* what;
    std::optional<std::string> app, shared;
    bool sharedFirst;
    std::optional<std::string> answer, appAfter, sharedAfter;
  };
  const std::vector<Case> cases = {
      {"a second app of the maker: the shared item", std::nullopt, "SHARED-ID", false, "SHARED-ID", "SHARED-ID",
       "SHARED-ID"},
      {"app item only, app first", "APP-ID", std::nullopt, false, "APP-ID", "APP-ID", std::nullopt},
      {"app item only, shared first", "APP-ID", std::nullopt, true, "APP-ID", "APP-ID", "APP-ID"},
      {"shared item only, shared first", std::nullopt, "SHARED-ID", true, "SHARED-ID", std::nullopt, "SHARED-ID"},
      {"different texts, app first", "APP-ID", "SHARED-ID", false, "APP-ID", "APP-ID", "SHARED-ID"},
      {"different texts, shared first", "APP-ID", "SHARED-ID", true, "SHARED-ID", "APP-ID", "SHARED-ID"},
      {"a stored \"(null)\" counts as a text", "(null)", std::nullopt, false, "(null)", "(null)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearItems();
    setItems(c.app, c.shared);
    EXPECT_EQ(c.sharedFirst ? TovelAPIDevice::sharedDeviceIdentifierInKeyChain()
                            : TovelAPIDevice::deviceIdentifierInKeyChain(),
              c.answer);
    EXPECT_EQ(appItem(), c.appAfter);
    EXPECT_EQ(sharedItem(), c.sharedAfter);
  }
}

TEST_F(DeviceIdentity, WithoutAVendorIdentifierTheLookupsAnswerNothingAndLeaveNoItem) {
  platform::Device::current().setFact("VendorIdentifierAvailable", false);
  EXPECT_FALSE(TovelAPIDevice::identifierForVendor());
  EXPECT_FALSE(TovelAPIDevice::deviceIdentifierInKeyChain());
  EXPECT_FALSE(TovelAPIDevice::sharedDeviceIdentifierInKeyChain());
  EXPECT_FALSE(appItem());
  EXPECT_FALSE(sharedItem());
  EXPECT_FALSE(TovelAPIDevice::device()->deviceIdentifier());

  // The items found earlier still answer while the vendor identifier is away.
  setItems("KEPT", std::nullopt);
  EXPECT_EQ(TovelAPIDevice::deviceIdentifierInKeyChain(), "KEPT");

  // The next lookup tries again.
  clearItems();
  platform::Device::current().setFact("VendorIdentifierAvailable", true);
  EXPECT_EQ(TovelAPIDevice::deviceIdentifierInKeyChain(), TovelAPIDevice::identifierForVendor());
}

TEST_F(DeviceIdentity, TheRecordFillsItselfFromThePlatform) {
  platform::Device::current().setFact("SystemVersion", "16.4.1");
  auto device = TovelAPIDevice::device();
  EXPECT_EQ(device->majorVersionNumber(), "42");
  EXPECT_EQ(device->SDKVersion(), "1.2.5");
  EXPECT_EQ(device->OSVersion(), "ios_16.4.1");
  EXPECT_EQ(device->manufacturer(), "Apple");
  EXPECT_EQ(device->carrierName(), "");
  EXPECT_EQ(device->deviceToken(), "");
  EXPECT_EQ(device->deviceIdentifier(), TovelAPIDevice::identifierForVendor());
  EXPECT_EQ(appItem(), device->deviceIdentifier()) << "making the record wrote the keychain";
  EXPECT_FALSE(device->data());

  struct utsname name {};
  ASSERT_EQ(::uname(&name), 0);
  EXPECT_EQ(device->deviceModel(), std::string(name.machine));
  EXPECT_EQ(device->deviceModel(), device->deviceModel());

  platform::Device::current().setFact("CarrierName", "Tovel Mobile");
  platform::UserDefaults::standard().setObject("0A1B", TovelAPIDeviceInformationDeviceTokenKey);
  auto second = TovelAPIDevice::device();
  EXPECT_EQ(second->carrierName(), "Tovel Mobile");
  EXPECT_EQ(second->deviceToken(), "0A1B");
  second->setDeviceModel("iPhone15,2");
  EXPECT_EQ(second->deviceModel(), "iPhone15,2") << "a model set before the first read is kept";
}

TEST_F(DeviceIdentity, TheAdvertisingIdentifierPresentAbsentAndEmpty) {
  DeviceInformationHelper helper;
  auto& device = platform::Device::current();
  // Absent framework: the record leaves the field unset.
  EXPECT_FALSE(TovelAPIDevice::device()->adversitingIdentifier());
  EXPECT_FALSE(helper.advertisingIdentifier());

  device.setFact("AdvertisingFrameworkPresent", true);
  EXPECT_EQ(TovelAPIDevice::device()->adversitingIdentifier(), "") << "present without an identifier";
  EXPECT_FALSE(helper.advertisingIdentifier());

  device.setFact("AdvertisingIdentifier", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  EXPECT_EQ(helper.advertisingIdentifier(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(TovelAPIDevice::device()->adversitingIdentifier(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
}

TEST_F(DeviceIdentity, TheHelperAnswersTheRecordsLookups) {
  setItems("APP-ID", "SHARED-ID");
  DeviceInformationHelper helper;
  EXPECT_EQ(helper.getUniqueDeviceIdentifier(), "APP-ID");
  EXPECT_EQ(helper.getSharedDeviceIdentifier(), "SHARED-ID");
  EXPECT_EQ(helper.identifierForVendor(), TovelAPIDevice::identifierForVendor());
}

TEST(DeviceRecord, MapsItsTenPropertiesToThemselves) {
  TovelAPIDevice device;
  device.setData("custom");
  const platform::Dictionary mapping = TovelAPIDevice::keyPathPropertyMapping();
  EXPECT_EQ(mapping.size(), 10u);
  for (const auto& [key, property] : mapping) EXPECT_EQ(key, property);
  const platform::Dictionary form = device.dictionary();
  EXPECT_EQ(form.objectForKey("data"), platform::Value("custom"));
  EXPECT_EQ(form.objectForKey("manufacturer"), platform::Value("Apple"));

  TovelAPIDevice copy;
  ASSERT_TRUE(copy.updateWithDictionary(form));
  EXPECT_EQ(copy.data(), "custom");
}
