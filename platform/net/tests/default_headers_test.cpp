/*
 * Checks the default Accept-Language and User-Agent texts against tables of device facts and
 * bundle contents. Device facts can change within the process, so a scoped helper sets them for
 * one case at a time. Bundle contents cannot, so the fallback test writes an Info.plist per case
 * and runs this same executable again with a filter that picks the child test. The expected text
 * travels to the child in an environment variable, and the verdict comes back as exit code and
 * printed output.
 */
#include <platform/net/http_client.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/foundation/device.h>
#include <platform/foundation/plist.h>
#include <test_support/support.h>

namespace platform {
namespace {

// Sets device facts for one test and gives the defaults back afterwards.
class DeviceFacts {
 public:
  DeviceFacts(std::initializer_list<std::pair<std::string, Value>> facts) {
    for (const auto& [key, value] : facts) {
      keys_.push_back(key);
      Device::current().setFact(key, value);
    }
  }
  ~DeviceFacts() {
    for (const auto& key : keys_) Device::current().setFact(key, Value());
  }

 private:
  // Keys only, not the earlier values: when two objects set the same key, the end of the inner one
  // brings back the default, not the outer value.
  std::vector<std::string> keys_;
};

TEST(DefaultHeadersTest, AcceptLanguageWeighsUpToSixLanguages) {
  struct Case {
    Array languages;
    std::string header;
  } cases[] = {
      {Array{"fr-FR"}, "fr-FR;q=1"},
      {Array{"pt-BR", "en"}, "pt-BR;q=1, en;q=0.9"},
      {Array{"de", "en-GB", "fr", "it", "es", "nl", "pt", "sv"},
       "de;q=1, en-GB;q=0.9, fr;q=0.8, it;q=0.7, es;q=0.6, nl;q=0.5"},
  };
  // Each place in the list weighs 0.1 less than the one before. Of the eight languages in the last
  // case, the sixth, nl, gets 0.5, and pt and sv are dropped.
  for (const auto& c : cases) {
    DeviceFacts facts{{"PreferredLanguages", c.languages}};
    EXPECT_EQ(DefaultAcceptLanguage(), c.header);
  }
}

TEST(DefaultHeadersTest, UserAgentNamesAppAndDeviceInASCII) {
  // This test program has no Info.plist: its bundle answers the development
  // defaults (the executable's name, version "1.0").
  struct Case {
    std::string model;
    std::string userAgent;
  } cases[] = {
      {"iPhone15,2", "platform_net_tests/1.0 (iPhone15,2; iOS 17.2; Scale/3.00)"},
      {"T\u00E9l\u00E9phone \u6D4B\u8BD5", "platform_net_tests/1.0 (Telephone ce shi; iOS 17.2; Scale/3.00)"},
  };
  for (const auto& c : cases) {
    DeviceFacts facts{{"ModelName", c.model}, {"SystemVersion", "17.2"}, {"ScreenScale", 3}};
    EXPECT_EQ(DefaultUserAgent(), c.userAgent);
  }
}

TEST(DefaultHeadersTest, UserAgentFallsBackToIdentifierAndBuildVersion) {
  // The main bundle is read once per process: each bundle gets a process.
  struct Case {
    // The executable's name wins over the identifier, and the short version over the build
    // version: the second case gives 2.1, not 7. With neither key present, the text is "(null)".
    Dictionary info;
    std::string userAgent;
  } cases[] = {
      {Dictionary{{"CFBundleIdentifier", "com.example.game"}, {"CFBundleVersion", "42"}},
       "com.example.game/42 (iPhone; iOS 17.0; Scale/2.00)"},
      {Dictionary{{"CFBundleExecutable", "\u0418\u0433\u0440\u0430"}, {"CFBundleShortVersionString", "2.1"},
                  {"CFBundleVersion", "7"}},
       "Igra/2.1 (iPhone; iOS 17.0; Scale/2.00)"},
      {Dictionary{}, "(null)/(null) (iPhone; iOS 17.0; Scale/2.00)"},
  };
  for (const auto& c : cases) {
    test_support::TempDir bundle, device;
    ASSERT_TRUE(WritePropertyListFile(bundle / "Info.plist", c.info, PropertyListFormat::XML));
    auto result = test_support::RunProcess(
        "/proc/self/exe", {"--gtest_filter=UserAgentChild.*"},
        {"PLATFORM_BUNDLE=" + bundle.path(), "PLATFORM_DEVICE_HOME=" + device.path(),
         "NET_TEST_EXPECTED_USER_AGENT=" + c.userAgent},
        "");
    EXPECT_EQ(result.exitCode, 0) << c.userAgent << "\n" << result.out;
    // Exit code 0 alone proves little, since a child whose test was skipped or matched no filter
    // also ends with 0. The printed line shows that the comparison ran.
    EXPECT_EQ(result.value("checked"), "1") << c.userAgent;
  }
}

// Runs only inside the processes that the test above starts; ctest leaves it
// out.
TEST(UserAgentChild, MatchesTheExpectedText) {
  const char* expected = std::getenv("NET_TEST_EXPECTED_USER_AGENT");
  if (!expected) GTEST_SKIP() << "run by UserAgentFallsBackToIdentifierAndBuildVersion";
  EXPECT_EQ(DefaultUserAgent(), expected);
  std::cout << "checked=1\n";
}

}  // namespace
}  // namespace platform
