#include <platform/foundation/advertising.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/device.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/log.h>
#include <platform/foundation/plist.h>
#include <platform/foundation/telephony.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <test_support/support.h>

namespace platform {
namespace {

using test_support::ChildChecks;
using test_support::CleanPlatformEnvironment;
using test_support::ReadFile;
using test_support::RunInChild;
using test_support::TempDir;
using test_support::WriteFile;

std::string ExecutablePathForTest() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

void WriteInfoPlist(const std::string& folder, const Dictionary& info, PropertyListFormat format) {
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(WritePropertyListFile(folder + "/Info.plist", info, format));
}

using test_support::LogCapture;

// ---------------------------------------------------------------------------
// Paths

TEST(Filesystem, AppendsPathComponentsWithOneSlash) {
  struct Case {
    const char* folder;
    const char* component;
    const char* expected;
  } cases[] = {
      {"/a", "b", "/a/b"},  {"/a/", "b", "/a/b"},   {"/a//", "/b", "/a/b"}, {"/", "b", "/b"},
      {"", "b", "b"},       {"/a", "", "/a"},       {"a", "b/c", "a/b/c"},  {"/a", "/", "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(AppendPathComponent(c.folder, c.component), c.expected) << c.folder << " + " << c.component;
}

TEST(Filesystem, ExpandsOnlyTheUsersOwnTilde) {
  TempDir home;
  EXPECT_CHILD_OK(RunInChild({"HOME=" + home.path()}, [&](ChildChecks& t) {
    t.equal(ExpandTilde("~"), home.path(), "~");
    t.equal(ExpandTilde("~/Library"), home.path() + "/Library", "~/Library");
    t.equal(ExpandTilde("~other/x"), std::string("~other/x"), "another user's tilde");
    t.equal(ExpandTilde("/abs/~"), std::string("/abs/~"), "tilde not leading");
  }));
}

TEST(Filesystem, CreatesFoldersAndTellsWhatExists) {
  TempDir dir;
  EXPECT_TRUE(CreateDirectories(dir / "a/b/c"));
  EXPECT_TRUE(CreateDirectories(dir / "a/b/c"));  // already there
  EXPECT_TRUE(FileExists(dir / "a/b"));
  EXPECT_FALSE(FileExists(dir / "nope"));
  WriteFile(dir / "file", "x");
  EXPECT_FALSE(CreateDirectories(dir / "file"));
  EXPECT_FALSE(CreateDirectories(dir / "file/below"));
}

TEST(Filesystem, ContainerFromTheEnvironmentHasTheDevicesFolders) {
  TempDir dir;
  const std::string root = dir / "app";
  const std::string home = dir.path();
  EXPECT_CHILD_OK(RunInChild(CleanPlatformEnvironment({"PLATFORM_APP_CONTAINER=" + root, "HOME=" + home}),
                             [&](ChildChecks& t) {
    t.equal(AppContainerPath(), root, "container");
    using D = SearchPathDirectory;
    struct Case {
      D directory;
      const char* relative;
    } cases[] = {{D::Document, "/Documents"},
                 {D::Library, "/Library"},
                 {D::ApplicationSupport, "/Library/Application Support"},
                 {D::Caches, "/Library/Caches"}};
    for (const auto& c : cases) {
      auto expanded = SearchPathForDirectoriesInDomains(c.directory, SearchPathDomain::User, true);
      t.equal(expanded, std::vector<std::string>{root + c.relative}, c.relative);
      auto abbreviated = SearchPathForDirectoriesInDomains(c.directory, SearchPathDomain::User, false);
      t.equal(abbreviated, std::vector<std::string>{std::string("~/app") + c.relative}, c.relative);
    }
  }));
  EXPECT_TRUE(std::filesystem::is_directory(root + "/Documents"));
  EXPECT_TRUE(std::filesystem::is_directory(root + "/Library/Preferences"));
  EXPECT_FALSE(std::filesystem::exists(root + "/Library/Application Support"));
}

TEST(Filesystem, DefaultFoldersLiveUnderHomeAndStayThere) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* identifier;
    const char* folder;  // under ~/.local/share
  } cases[] = {
      {"bundle identifier", "com.example.game", "com.example.game"},
      {"identifier climbing out", "../../../etc", ".._.._.._etc"},
      {"identifier naming the parent", "..", "dev.local.app"},
  };
  for (const auto& c : cases) {
    const std::string home = dir / c.name;
    const std::string bundle = home + "/bundle";
    WriteInfoPlist(bundle, Dictionary{{"CFBundleIdentifier", c.identifier}}, PropertyListFormat::XML);
    EXPECT_CHILD_OK(RunInChild(CleanPlatformEnvironment({"HOME=" + home, "PLATFORM_BUNDLE=" + bundle}),
                               [&](ChildChecks& t) {
      t.equal(AppContainerPath(), home + "/.local/share/" + c.folder, c.name);
      t.equal(DeviceHomePath(), home + "/.local/share/platform-device", "device home");
    }));
    EXPECT_TRUE(std::filesystem::is_directory(home + "/.local/share/" + c.folder + "/Documents")) << c.name;
  }
}

TEST(Filesystem, DeviceHomeFromTheEnvironment) {
  TempDir dir;
  EXPECT_CHILD_OK(RunInChild(CleanPlatformEnvironment({"PLATFORM_DEVICE_HOME=" + dir / "device/"}),
                             [&](ChildChecks& t) { t.equal(DeviceHomePath(), dir / "device", "device home"); }));
}

// ---------------------------------------------------------------------------
// Bundle

class BundleFormats : public ::testing::TestWithParam<PropertyListFormat> {};

TEST_P(BundleFormats, ReadsInfoPlistAsItIs) {
  TempDir dir;
  Dictionary info{{"CFBundleIdentifier", "com.example.game"},
                  {"CFBundleVersion", "42"},
                  {"keychain-access-groups", Array{"TEAM.com.example.shared"}}};
  WriteInfoPlist(dir.path(), info, GetParam());
  Bundle bundle(dir.path());
  EXPECT_EQ(bundle.bundlePath(), dir.path());
  EXPECT_EQ(bundle.bundleIdentifier(), "com.example.game");
  EXPECT_EQ(bundle.infoDictionary(), info);  // no defaults merged in
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), Value("42"));
  EXPECT_TRUE(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString").isNothing());
}

INSTANTIATE_TEST_SUITE_P(Bundle, BundleFormats, ::testing::Values(PropertyListFormat::Binary, PropertyListFormat::XML),
                         [](const auto& info) { return info.param == PropertyListFormat::Binary ? "Binary" : "XML"; });

TEST(Bundle, WithoutAUsableInfoPlistHasDevelopmentDefaults) {
  const std::string executable = std::filesystem::path(ExecutablePathForTest()).filename().string();
  const Dictionary defaults{{"CFBundleIdentifier", "dev.local." + executable},
                            {"CFBundleExecutable", executable},
                            {"CFBundleVersion", "1"},
                            {"CFBundleShortVersionString", "1.0"}};
  struct Case {
    const char* name;
    std::optional<std::string> contents;  // nothing: no Info.plist
    bool logged;
  } cases[] = {
      {"missing", std::nullopt, false},
      {"damaged", std::string("bplist00 not really"), true},
      {"root is an array", *PropertyListData(Array{"x"}, PropertyListFormat::XML), true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.contents) WriteFile(dir / "Info.plist", *c.contents);
    LogCapture log;
    Bundle bundle(dir.path());
    EXPECT_EQ(bundle.infoDictionary(), defaults) << c.name;
    EXPECT_EQ(log.lines().size(), c.logged ? 1u : 0u) << c.name;
    if (c.contents) {
      EXPECT_EQ(ReadFile(dir / "Info.plist"), c.contents) << c.name << ": left as it was";
    }
  }
}

TEST(Bundle, FindsResourcesOnlyInsideItsFolder) {
  TempDir dir;
  WriteFile(dir / "bundle/sounds.json", "{}");
  WriteFile(dir / "secret.json", "{}");
  Bundle bundle(dir / "bundle");
  EXPECT_EQ(bundle.pathForResource("sounds", "json"), dir / "bundle/sounds.json");
  EXPECT_EQ(bundle.pathForResource("sounds", ".json"), dir / "bundle/sounds.json");
  EXPECT_EQ(bundle.pathForResource("sounds.json", ""), dir / "bundle/sounds.json");
  EXPECT_EQ(bundle.pathForResource("missing", "json"), std::nullopt);
  EXPECT_EQ(bundle.pathForResource("../secret", "json"), std::nullopt);
  EXPECT_EQ(bundle.pathForResource("..", ""), std::nullopt);
}

TEST(Bundle, MainBundleComesFromTheEnvironmentOrTheExecutablesFolder) {
  TempDir dir;
  WriteInfoPlist(dir / "bundle", Dictionary{{"CFBundleIdentifier", "com.example.game"}}, PropertyListFormat::Binary);
  EXPECT_CHILD_OK(RunInChild(CleanPlatformEnvironment({"PLATFORM_BUNDLE=" + dir / "bundle"}), [&](ChildChecks& t) {
    t.equal(Bundle::main().bundlePath(), dir / "bundle", "bundle path");
    t.equal(Bundle::main().bundleIdentifier(), std::optional<std::string>("com.example.game"), "identifier");
    t.check(&Bundle::main() == &Bundle::main(), "one main bundle");
  }));
  const std::string executableFolder = std::filesystem::path(ExecutablePathForTest()).parent_path().string();
  EXPECT_CHILD_OK(RunInChild(CleanPlatformEnvironment(), [&](ChildChecks& t) {
    t.equal(Bundle::main().bundlePath(), executableFolder, "bundle path");
  }));
}

// ---------------------------------------------------------------------------
// Device

TEST(Device, FactsComeFromDevicePlistElseTheDefaults) {
  TempDir dir;
  EXPECT_CHILD_OK(RunInChild(CleanPlatformEnvironment({"PLATFORM_DEVICE_HOME=" + dir / "empty"}), [](ChildChecks& t) {
    Device& d = Device::current();
    t.equal(d.systemVersion(), std::string("17.0"), "system version");
    t.equal(d.model(), std::string("iPhone"), "model");
    t.equal(d.screenScale(), 2.0, "scale");
    t.equal(d.preferredLanguages(), std::vector<std::string>{"en-US"}, "languages");
    t.check(!d.carrierName(), "no carrier");
    t.check(!d.advertisingFrameworkPresent(), "no advertising framework");
    t.check(!d.advertisingIdentifier(), "no advertising identifier");
    t.check(d.vendorIdentifierAvailable(), "vendor identifier");
    t.check(d.networkReachable(), "network");
    t.check(d.paymentsAllowed(), "payments");
    t.check(d.fact("NetworkReachable") == Value(true), "fact() answers the default");
    t.check(d.fact("NoSuchFact").isNothing(), "unknown fact");
  }));

  const Dictionary facts{{"SystemVersion", "16.4.1"},
                         {"ModelName", "iPad"},
                         {"ScreenScale", 3},
                         {"PreferredLanguages", Array{"fr-FR", "en-GB"}},
                         {"CarrierName", "Telekom"},
                         {"AdvertisingFrameworkPresent", true},
                         {"AdvertisingIdentifier", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                         {"VendorIdentifierAvailable", false},
                         {"NetworkReachable", false},
                         {"PaymentsAllowed", false}};
  ASSERT_TRUE(WritePropertyListFile(dir / "device.plist", facts, PropertyListFormat::XML));
  EXPECT_CHILD_OK(RunInChild(CleanPlatformEnvironment({"PLATFORM_DEVICE_HOME=" + dir.path()}), [](ChildChecks& t) {
    Device& d = Device::current();
    t.equal(d.systemVersion(), std::string("16.4.1"), "system version");
    t.equal(d.model(), std::string("iPad"), "model");
    t.equal(d.screenScale(), 3.0, "scale");
    t.equal(d.preferredLanguages(), std::vector<std::string>{"fr-FR", "en-GB"}, "languages");
    t.equal(d.carrierName(), std::optional<std::string>("Telekom"), "carrier");
    t.check(d.advertisingFrameworkPresent(), "advertising framework");
    t.equal(d.advertisingIdentifier(), std::optional<std::string>("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "idfa");
    t.check(!d.vendorIdentifierAvailable(), "vendor identifier");
    t.check(!d.networkReachable(), "network");
    t.check(!d.paymentsAllowed(), "payments");
  }));
}

TEST(Device, DamagedDevicePlistCountsAsAbsentAndStays) {
  TempDir dir;
  WriteFile(dir / "device.plist", "<plist><dict><key>SystemVersion");
  EXPECT_CHILD_OK(RunInChild(CleanPlatformEnvironment({"PLATFORM_DEVICE_HOME=" + dir.path()}), [](ChildChecks& t) {
    t.equal(Device::current().systemVersion(), std::string("17.0"), "system version");
    t.check(Device::current().networkReachable(), "network");
  }));
  EXPECT_EQ(ReadFile(dir / "device.plist"), "<plist><dict><key>SystemVersion");
}

TEST(Device, PreferredLanguageFollowsTheLocale) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* expected;
  } cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, "de-DE"},
      {{{"LANG", "pt_BR.ISO-8859-1@euro"}}, "pt-BR"},
      {{{"LANG", "fr"}}, "fr"},
      {{{"LANG", "C"}}, "en-US"},
      {{{"LANG", "POSIX"}}, "en-US"},
      {{{"LANG", "C.UTF-8"}}, "en-US"},
      {{}, "en-US"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "es_ES.UTF-8"}}, "es-ES"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "es_ES.UTF-8"}, {"LC_ALL", "ja_JP.UTF-8"}}, "ja-JP"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto env = CleanPlatformEnvironment({"PLATFORM_DEVICE_HOME=" + dir.path()});
    for (const auto& [name, value] : c.env) env.push_back(name + "=" + value);
    EXPECT_CHILD_OK(RunInChild(env, [&](ChildChecks& t) {
      t.equal(Device::current().preferredLanguages(), std::vector<std::string>{c.expected}, c.expected);
    }));
  }
}

TEST(Device, InProcessFactsOverrideTheFileAndNothingRestoresTheDefault) {
  TempDir dir;
  ASSERT_TRUE(WritePropertyListFile(dir / "device.plist", Dictionary{{"NetworkReachable", false}},
                                    PropertyListFormat::Binary));
  EXPECT_CHILD_OK(RunInChild(CleanPlatformEnvironment({"PLATFORM_DEVICE_HOME=" + dir.path()}), [](ChildChecks& t) {
    Device& d = Device::current();
    // Set before the first read: the file must not undo it later.
    d.setFact("CarrierName", "Vodafone");
    t.check(!d.networkReachable(), "from the file");
    t.equal(d.carrierName(), std::optional<std::string>("Vodafone"), "set in-process");
    d.setFact("NetworkReachable", true);
    t.check(d.networkReachable(), "changed in-process");
    d.setFact("NetworkReachable", false);
    d.setFact("NetworkReachable", Value());
    t.check(d.networkReachable(), "nothing gives the default");

    // Readers and writers on many threads at once.
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] {
        for (int n = 0; n < 2000; ++n) {
          d.setFact("CarrierName", "carrier-" + std::to_string(i));
          auto name = d.carrierName();
          if (!name || name->rfind("carrier-", 0) != 0) torn = true;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    t.check(!torn, "every read saw a whole value");
  }));
}

// The vendor identifier one app launch sees: a child with that bundle over
// the device folder.
std::optional<std::string> VendorIdentifierOf(const std::string& device, const std::string& bundle) {
  TempDir out;
  const std::string answer = out / "answer";
  auto result = RunInChild(CleanPlatformEnvironment({"PLATFORM_DEVICE_HOME=" + device, "PLATFORM_BUNDLE=" + bundle}),
                           [&](ChildChecks& t) {
                             auto vendor = Device::current().identifierForVendor();
                             t.equal(Device::current().identifierForVendor(), vendor, "the same within a launch");
                             WriteFile(answer, vendor ? vendor->UUIDString() : "none");
                           });
  EXPECT_EQ(result.failures, "");
  auto text = ReadFile(answer);
  if (!text || *text == "none") return std::nullopt;
  return text;
}

TEST(Device, OneVendorIdentifierPerDeviceAndTeam) {
  TempDir dir;
  WriteInfoPlist(dir / "a", {{"CFBundleIdentifier", "com.maker.a"}, {"TeamIdentifier", "TEAM1"}}, PropertyListFormat::XML);
  WriteInfoPlist(dir / "b", {{"CFBundleIdentifier", "com.maker.b"}, {"TeamIdentifier", "TEAM1"}}, PropertyListFormat::XML);
  WriteInfoPlist(dir / "c", {{"CFBundleIdentifier", "com.other.c"}, {"TeamIdentifier", "TEAM2"}}, PropertyListFormat::XML);
  // Without a team, the identifier's prefix names the vendor.
  WriteInfoPlist(dir / "d", {{"CFBundleIdentifier", "org.indie.one"}}, PropertyListFormat::XML);
  WriteInfoPlist(dir / "e", {{"CFBundleIdentifier", "org.indie.two"}}, PropertyListFormat::XML);

  const auto a = VendorIdentifierOf(dir / "device", dir / "a");
  ASSERT_TRUE(a);
  EXPECT_TRUE(UUID::fromString(*a));
  EXPECT_EQ(VendorIdentifierOf(dir / "device", dir / "a"), a) << "kept across launches";
  EXPECT_EQ(VendorIdentifierOf(dir / "device", dir / "b"), a) << "shared by the team's apps";
  const auto c = VendorIdentifierOf(dir / "device", dir / "c");
  ASSERT_TRUE(c);
  EXPECT_NE(c, a);
  const auto d = VendorIdentifierOf(dir / "device", dir / "d");
  EXPECT_EQ(VendorIdentifierOf(dir / "device", dir / "e"), d);
  EXPECT_NE(d, a);
  EXPECT_NE(VendorIdentifierOf(dir / "other-device", dir / "a"), a) << "another device, another identifier";

  // Unavailable: none, and the stored one comes back afterwards.
  ASSERT_TRUE(WritePropertyListFile(dir / "device/device.plist", Dictionary{{"VendorIdentifierAvailable", false}},
                                    PropertyListFormat::XML));
  EXPECT_EQ(VendorIdentifierOf(dir / "device", dir / "a"), std::nullopt);
  std::filesystem::remove(dir / "device/device.plist");
  EXPECT_EQ(VendorIdentifierOf(dir / "device", dir / "a"), a);
}

TEST(Device, ADamagedVendorFileGivesNoIdentifierAndIsKept) {
  TempDir dir;
  WriteInfoPlist(dir / "a", {{"CFBundleIdentifier", "com.maker.a"}, {"TeamIdentifier", "TEAM1"}}, PropertyListFormat::XML);
  WriteFile(dir / "device/vendor-identifiers.plist", "damaged");
  EXPECT_EQ(VendorIdentifierOf(dir / "device", dir / "a"), std::nullopt);
  EXPECT_EQ(ReadFile(dir / "device/vendor-identifiers.plist"), "damaged");
}

TEST(Device, TeamsStartingAtOnceAgreeOnTheirIdentifiers) {
  TempDir dir;
  constexpr int kTeams = 6;
  for (int i = 0; i < kTeams; ++i) {
    WriteInfoPlist(dir / ("team" + std::to_string(i)),
                   {{"CFBundleIdentifier", "com.t" + std::to_string(i) + ".app"}, {"TeamIdentifier", "T" + std::to_string(i)}},
                   PropertyListFormat::XML);
  }
  // One launch per team, all released at once: each must find the file as
  // the others left it, or an identifier would be lost and made anew later.
  std::vector<test_support::Process> launches;
  for (int i = 0; i < kTeams; ++i) {
    launches.push_back(test_support::Process::Fork(
        [&, i] {
          char byte;
          while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
          }
          auto vendor = Device::current().identifierForVendor();
          WriteFile(dir / ("answer" + std::to_string(i)), vendor ? vendor->UUIDString() : "none");
          return 0;
        },
        test_support::Process::Options()
            .setEnvironment(CleanPlatformEnvironment({"PLATFORM_DEVICE_HOME=" + dir / "device",
                                                      "PLATFORM_BUNDLE=" + dir / ("team" + std::to_string(i))}))
            .keepInputOpen()));
  }
  for (auto& launch : launches) launch.closeInput();  // the end of its input releases each one
  for (auto& launch : launches) {
    EXPECT_TRUE(launch.wait());
    EXPECT_EQ(launch.exitCode(), 0) << launch.err();
  }
  for (int i = 0; i < kTeams; ++i) {
    auto first = ReadFile(dir / ("answer" + std::to_string(i)));
    ASSERT_TRUE(first && *first != "none");
    EXPECT_EQ(VendorIdentifierOf(dir / "device", dir / ("team" + std::to_string(i))), first)
        << "no launch lost another's identifier";
  }
}

TEST(Device, AdvertisingIdentifierAndCellularProviderComeFromTheFacts) {
  TempDir dir;
  EXPECT_CHILD_OK(RunInChild(CleanPlatformEnvironment({"PLATFORM_DEVICE_HOME=" + dir.path()}), [](ChildChecks& t) {
    t.check(!AdvertisingIdentifierManager::classExists(), "the framework is absent by default");
    t.check(AdvertisingIdentifierManager::sharedManager() == nullptr, "no manager without the class");
    t.check(!TelephonyNetworkInfo().subscriberCellularProvider(), "no provider by default");

    Device::current().setFact("AdvertisingFrameworkPresent", true);
    auto manager = AdvertisingIdentifierManager::sharedManager();
    t.check(manager != nullptr, "a manager with the class");
    t.check(manager && !manager->advertisingIdentifier(), "no identifier given");
    Device::current().setFact("AdvertisingIdentifier", "not a uuid");
    t.check(manager && !manager->advertisingIdentifier(), "a malformed identifier is none");
    Device::current().setFact("AdvertisingIdentifier", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    t.equal(manager ? manager->advertisingIdentifier()->UUIDString() : "", std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
            "the identifier");

    Device::current().setFact("CarrierName", "Tovel Mobile");
    auto provider = TelephonyNetworkInfo().subscriberCellularProvider();
    t.equal(provider ? provider->carrierName : std::nullopt, std::optional<std::string>("Tovel Mobile"), "the carrier");
  }));
}

}  // namespace
}  // namespace platform
