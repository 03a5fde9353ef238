// The request factory: the URL, path and query keys of every kind of report,
// over a state store in memory and this test process's keychain.
#include <TovelAnalyticsKit/TovelAPIRequestFactory.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <platform/foundation/base64.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/clock.h>
#include <platform/foundation/device.h>

#include "test_support.h"

using platform::Value;
using ::testing::ElementsAre;

namespace {

// SetUp stores this key, and the expected paths spell it out, as in "/api/v1/key-1/evt"; change
// them together.
constexpr char kAPIKey[] = "key-1";
constexpr char kDefaultProductionURL[] = "https://analytics.tovelgames.com";
constexpr char kDefaultTestURL[] = "https://analytics-test.tovelgames.com";
// Compared with the captured line as a whole, so a change in the kit's wording or punctuation
// fails the test.
constexpr char kInvalidKeyLine[] = "Error: Caught exception: API Key cannot be nil, empty or object other than string.";

// Sorted, so that comparing two key sets does not depend on the order in which the dictionary
// hands out its entries.
std::vector<std::string> Keys(const platform::Dictionary& parameters) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : parameters) keys.push_back(key.description());
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The keys every event carries, with those of its kind, sorted.
std::vector<std::string> BaseKeysAnd(std::vector<std::string> more) {
  // BaseKeysAnd({"level", "n"}) gives device_id, level, n, s, sdk_v, session_id, ts, user_id. It
  // assumes the state from SetUp: without a user id, a session or a device identifier the real
  // report has fewer keys.
  more.insert(more.end(), {"device_id", "s", "sdk_v", "session_id", "ts", "user_id"});
  std::sort(more.begin(), more.end());
  // A key named by the caller that is also a common one counts once, as it can in a dictionary.
  // std::unique drops only neighbours that are equal, hence the sort before it.
  more.erase(std::unique(more.begin(), more.end()), more.end());
  return more;
}

// An integer value on the wire: a signed 64-bit number, not a text.
void ExpectInteger(const platform::Dictionary& parameters, const char* key, std::int64_t expected) {
  // Kind and number are checked apart: a text or a floating-point value that reads as the same
  // number still fails on its kind.
  const Value value = parameters.objectForKey(key);
  EXPECT_EQ(value.kind(), Value::Kind::Int) << key << " = " << value.description();
  EXPECT_EQ(value.int64Value(), expected) << key;
}

// Gives each test a fresh store with a key, a user and a session, and a factory that reads them
// when a request is made. Tests change the store and then ask the factory again. The keychain, the
// clock and the debug switch belong to the process and are not made anew.
class RequestFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fraction .9 is deliberate: an event made now must report ts 1767225600, whereas rounding
    // would give 1767225601.
    platform::clock::UseVirtualClock(1767225600.9);
    store_->setAPIKey(kAPIKey);
    store_->setUserId(42);
    store_->setSessionId("store-session");
  }
  void TearDown() override {
    // The clock, the debug switch and the device fact outlive the fixture. They are put back here
    // rather than in the tests, so that a test that stops at a failed ASSERT leaves nothing behind
    // for the next.
    platform::clock::UseRealClock();
    TovelAPI::disableDebug();
    platform::Device::current().setFact("VendorIdentifierAvailable", Value());
  }

  // Makes a request and returns a copy of its query. ASSERT macros need a void function, so a
  // missing request is recorded as a failure and an empty dictionary is returned; the caller then
  // goes on without touching an empty optional.
  platform::Dictionary parametersFor(std::uint64_t endpoint, std::shared_ptr<platform::Object> object) {
    auto request = factory_.createRequestForEndpoint(endpoint, object);
    if (!request || !request->parameters()) {
      ADD_FAILURE() << "no request or no parameters";
      return {};
    }
    return *request->parameters();
  }

  // The order of these three matters: members are initialised as declared, and each is built from
  // the one before. The fixture must also hold the store itself, because the factory does not keep
  // it alive, as the orphan case below shows.
  std::shared_ptr<test_support::MemoryStore> memory_ = std::make_shared<test_support::MemoryStore>();
  std::shared_ptr<TovelAPIAppStateStore> store_ = std::make_shared<TovelAPIAppStateStore>(memory_);
  TovelAPIHTTPRequestFactory factory_{store_};
};

}  // namespace

// Run by the test below as a launch of its own: the base URLs and the requests'
// base URLs under the bundle that the launch was given.
TEST(RequestFactoryHostsLaunch, DISABLED_PrintsTheBaseURLs) {
  // Held in a local for the whole test, since the factory would otherwise lose its store.
  auto store = std::make_shared<TovelAPIAppStateStore>();
  store->setAPIKey("key-1");
  store->setRunMode(0);
  TovelAPIHTTPRequestFactory factory(store);
  auto production = factory.createRequestForEndpoint(TovelAPIEndpointEVT);
  // Neither 0 nor 1: a request made under any such mode is expected to go to the test host, like
  // the modes 1 and -1 printed below.
  store->setRunMode(7);
  auto test = factory.createRequestForEndpoint(TovelAPIEndpointEVT);
  ASSERT_TRUE(production && test);
  // The parent test looks for these five lines as one block, so their names, order and line breaks
  // must match what it builds. A request without a base URL prints an empty value and so fails the
  // match.
  std::printf("mode-0=%s\nmode-1=%s\nmode--1=%s\nrequest-0=%s\nrequest-7=%s\n", BaseURLFromRunMode(0).c_str(),
              BaseURLFromRunMode(1).c_str(), BaseURLFromRunMode(-1).c_str(), production->baseURL().value_or("").c_str(),
              test->baseURL().value_or("").c_str());
}

// The hosts come from the app's Info.plist, which the kit reads as it loads:
// each case is a launch of this program with a bundle of its own.
TEST(RequestFactoryHosts, InfoPlistNamesTheHostsElseTheDefaults) {
  test_support::TempDir dir;
  struct Case {
    const char* name;
    platform::Dictionary hosts;
    std::string production, test;
  };
  const std::vector<Case> cases = {
      {"both set",
       {{"TovelAPIProductionHost", "analytics.example.com"}, {"TovelAPITestHost", "127.0.0.1:8443"}},
       "https://analytics.example.com",
       "https://127.0.0.1:8443"},
      {"absent", {}, kDefaultProductionURL, kDefaultTestURL},
      {"not texts or empty",
       {{"TovelAPIProductionHost", 5}, {"TovelAPITestHost", ""}},
       kDefaultProductionURL,
       kDefaultTestURL},
      {"only the test host", {{"TovelAPITestHost", "test.example.com"}}, kDefaultProductionURL,
       "https://test.example.com"},
  };
  // Resolved here in the parent, because /proc/self means whichever process reads it.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / c.name;
    // The identifier is in every bundle, so the cases differ in their hosts alone.
    platform::Dictionary info{{"CFBundleIdentifier", "com.example.hosts"}};
    for (const auto& [key, value] : c.hosts) info.setObject(value, key);
    test_support::WriteBundle(folder + "/bundle", info);
    // The filter picks the one launch test, and the second flag is needed because its DISABLED_
    // prefix keeps it out of ordinary runs. Container, device home and HOME lie in the case's own
    // folder, so the launches share no stored state.
    const auto launch = test_support::RunProcess(
        self, {"--gtest_filter=RequestFactoryHostsLaunch.*", "--gtest_also_run_disabled_tests"},
        {"PLATFORM_BUNDLE=" + folder + "/bundle", "PLATFORM_APP_CONTAINER=" + folder + "/app",
         "PLATFORM_DEVICE_HOME=" + folder + "/device", "HOME=" + folder},
        "");
    ASSERT_EQ(launch.exitCode, 0) << launch.out << launch.err;
    const std::string expected = "mode-0=" + c.production + "\nmode-1=" + c.test + "\nmode--1=" + c.test +
                                 "\nrequest-0=" + c.production + "\nrequest-7=" + c.test + "\n";
    // A search, not an equality, since the test runner prints lines of its own around the block.
    // It also proves that the launch test ran: by default a filter that matches nothing still
    // exits with 0.
    EXPECT_NE(launch.out.find(expected), std::string::npos) << launch.out;
  }
}

TEST_F(RequestFactory, EmptyAPIKeysGiveNoRequestAndOneLogLine) {
  // Besides an absent and an empty key, the two texts that a null object prints as must count as
  // no key; otherwise they would end up in the path as if they were real.
  const std::vector<std::optional<std::string>> keys = {std::nullopt, "", "<null>", "(null)"};
  for (const auto& key : keys) {
    SCOPED_TRACE(key.value_or("absent"));
    store_->setAPIKey(key);
    {
      test_support::LogCapture quiet;
      EXPECT_FALSE(factory_.createRequestForEndpoint(TovelAPIEndpointEVT, TovelAPICustomEvent::event()));
      EXPECT_TRUE(quiet.lines().empty()) << "nothing is written while logging is off";
    }
    // From here the same refusal must write exactly one line for each call. Each capture has its
    // own block, so the lines of one call are not counted with the next.
    TovelAPI::enableDebug();
    {
      test_support::LogCapture watch;
      EXPECT_FALSE(factory_.createRequestForEndpoint(TovelAPIEndpointSES, TovelAPISESEvent::event()));
      EXPECT_THAT(watch.lines(), ElementsAre(kInvalidKeyLine));
    }
    {
      test_support::LogCapture watch;
      // No object is passed here: the key is checked whether or not there is an event to report.
      EXPECT_FALSE(factory_.createRequestForEndpoint(TovelAPIEndpointPGR));
      EXPECT_THAT(watch.lines(), ElementsAre(kInvalidKeyLine));
    }
    // Switched off inside the loop, because the next key starts with the check that nothing is
    // logged.
    TovelAPI::disableDebug();
  }

  // A factory whose store is gone has no key either.
  TovelAPIHTTPRequestFactory orphan{std::make_shared<TovelAPIAppStateStore>()};
  // The store was a temporary that died with the declaration above. That the factory now has none
  // shows that it does not own its store: whoever makes a factory must keep the store alive.
  EXPECT_FALSE(orphan.appStateStore());
  EXPECT_FALSE(orphan.createRequestForEndpoint(TovelAPIEndpointEVT, TovelAPICustomEvent::event()));
}

TEST_F(RequestFactory, RequestShapeForEveryEndpointAndRunMode) {
  struct Endpoint {
    std::uint64_t number;
    std::optional<std::string> code;
  };
  // Numbers past 4 have no code but still give a request, whose path simply ends after the key: 4
  // gives "/api/v1/key-1/evt", 9 gives "/api/v1/key-1". The largest 64-bit number guards against
  // narrowing or indexing by the endpoint.
  const std::vector<Endpoint> endpoints = {{0, "apa"}, {1, "cpu"}, {2, "pgr"}, {3, "ses"}, {4, "evt"},
                                           {5, std::nullopt}, {9, std::nullopt},
                                           {std::numeric_limits<std::uint64_t>::max(), std::nullopt}};
  const std::vector<std::pair<std::int64_t, std::string>> runModes = {
      {0, kDefaultProductionURL}, {1, kDefaultTestURL}, {-1, kDefaultTestURL}};
  for (const auto& [runMode, url] : runModes) {
    store_->setRunMode(runMode);
    EXPECT_EQ(BaseURLFromRunMode(runMode), url);
    for (const auto& endpoint : endpoints) {
      SCOPED_TRACE("run mode " + std::to_string(runMode) + ", endpoint " + std::to_string(endpoint.number));
      EXPECT_EQ(PathFromRequestEndpoint(endpoint.number), endpoint.code);
      auto request = factory_.createRequestForEndpoint(endpoint.number);
      ASSERT_TRUE(request);
      EXPECT_EQ(request->baseURL(), url);
      EXPECT_EQ(request->path(), endpoint.code ? "/api/v1/key-1/" + *endpoint.code : "/api/v1/key-1");
      EXPECT_EQ(request->HTTPMethod(), TovelAPIHTTPMethodGET);
      EXPECT_EQ(request->HTTPHeaders(), platform::Dictionary{});
      EXPECT_EQ(request->cachePolicy(), 1u);
      EXPECT_EQ(request->timeoutInterval(), 10.0);
      EXPECT_EQ(request->retryCount(), 5u);
      EXPECT_TRUE(request->isConsumable());
      EXPECT_FALSE(request->objectId());
      EXPECT_FALSE(request->parameters()) << "no object, no query";
    }
  }

  // The key goes into the path unchanged.
  store_->setAPIKey("K y%2F");
  EXPECT_EQ(factory_.createRequestForEndpoint(TovelAPIEndpointEVT)->path(), "/api/v1/K y%2F/evt");

  // An object that is not an event gives an empty query.
  auto notAnEvent = factory_.createRequestForEndpoint(TovelAPIEndpointCPU, std::make_shared<TovelAPIDevice>());
  ASSERT_TRUE(notAnEvent && notAnEvent->parameters());
  EXPECT_TRUE(notAnEvent->parameters()->empty());
  // No object means no dictionary at all, while the device above gave an empty one. Callers have
  // to tell the two apart.
  EXPECT_EQ(factory_.createParametersFromObject(nullptr), std::nullopt);
}

TEST_F(RequestFactory, InstallationAndHeartbeatCarryTheCommonKeys) {
  // Without an identifier the report would lack device_id and every key comparison below would
  // fail, so the test stops here instead.
  const auto deviceId = TovelAPIDevice::deviceIdentifierInKeyChain();
  ASSERT_TRUE(deviceId);
  // The last row is a plain base event: it must carry the same keys as the two special kinds,
  // which add none of their own.
  const std::vector<std::pair<std::uint64_t, std::shared_ptr<TovelAPIEvent>>> reports = {
      {TovelAPIEndpointAPA, TovelAPIAPAEvent::event()},
      {TovelAPIEndpointPGR, TovelAPIPGREvent::event()},
      {TovelAPIEndpointPGR, TovelAPIEvent::event()},
  };
  for (const auto& [endpoint, event] : reports) {
    SCOPED_TRACE(event->className());
    const auto parameters = parametersFor(endpoint, event);
    EXPECT_EQ(Keys(parameters), BaseKeysAnd({}));
    EXPECT_EQ(parameters.objectForKey("s"), Value(store_->senderId()));
    EXPECT_TRUE(parameters.objectForKey("s").isString());
    EXPECT_EQ(parameters.objectForKey("sdk_v"), Value("1.2.5"));
    EXPECT_EQ(parameters.objectForKey("device_id"), Value(deviceId));
    EXPECT_EQ(parameters.objectForKey("session_id"), Value("store-session"));
    ExpectInteger(parameters, "user_id", 42);
    ExpectInteger(parameters, "ts", 1767225600);
  }
}

TEST_F(RequestFactory, UserIdIsSentUnlessZero) {
  // Zero alone stands for no user. Negative ids are sent as they are, and the smallest 64-bit
  // value shows that the number is neither negated nor narrowed on the way.
  for (std::int64_t userId : {std::int64_t{0}, std::int64_t{-5}, std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(userId);
    store_->setUserId(userId);
    const auto parameters = parametersFor(TovelAPIEndpointPGR, TovelAPIPGREvent::event());
    if (userId == 0) {
      EXPECT_FALSE(parameters.contains("user_id"));
    } else {
      ExpectInteger(parameters, "user_id", userId);
    }
  }
}

TEST_F(RequestFactory, SessionIdFromTheEventElseFromTheStore) {
  struct Case {
    std::optional<std::string> event, store, sent;
  };
  // Each row reads event, store, expected. An empty or null-like text on the event is skipped just
  // like an absent one, and the store is asked next; in the last row neither side has a usable id,
  // so nothing is sent.
  const std::vector<Case> cases = {
      {"event-session", "store-session", "event-session"},
      {"(null)", "store-session", "store-session"},
      {"", "store-session", "store-session"},
      {"<null>", "store-session", "store-session"},
      {std::nullopt, "store-session", "store-session"},
      {std::nullopt, std::nullopt, std::nullopt},  // before the first session: no key
      {"(null)", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event.value_or("nothing") + " / " + c.store.value_or("nothing"));
    store_->setSessionId(c.store);
    auto event = TovelAPIPGREvent::event();
    event->setSessionId(c.event);
    // A key that is not there is expected to read as the Value of an empty optional, so one
    // comparison covers both the sent and the left-out cases.
    EXPECT_EQ(parametersFor(TovelAPIEndpointPGR, event).objectForKey("session_id"), Value(c.sent));
  }
}

TEST_F(RequestFactory, NoDeviceIdWhenTheKeychainHasNone) {
  // The item is removed from both keychains and the vendor identifier is made unavailable; the
  // assertion then confirms that no identifier can be had before the report is made.
  TovelAPIDevice::uniqueKeyChain().removeItemForKey("idfv");
  TovelAPIDevice::sharedKeyChain().removeItemForKey("idfv");
  platform::Device::current().setFact("VendorIdentifierAvailable", false);
  ASSERT_FALSE(TovelAPIDevice::deviceIdentifierInKeyChain());
  auto parameters = parametersFor(TovelAPIEndpointPGR, TovelAPIPGREvent::event());
  EXPECT_FALSE(parameters.contains("device_id"));

  // Read again for every report: an identifier that appears is sent from the
  // next report on.
  ASSERT_EQ(TovelAPIDevice::uniqueKeyChain().setString("LATER-ID", "idfv"), platform::KeychainStatus::Success);
  parameters = parametersFor(TovelAPIEndpointPGR, TovelAPIPGREvent::event());
  EXPECT_EQ(parameters.objectForKey("device_id"), Value("LATER-ID"));
  // The keychain is shared by the tests of this process, so the made-up identifier must not stay
  // in it.
  TovelAPIDevice::uniqueKeyChain().removeItemForKey("idfv");
}

TEST_F(RequestFactory, CreationTimeIsCutTowardZeroAndNeverOverflows) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // 9223372036854775808.0 is 2^63, one more than the largest signed 64-bit number, so a plain cast
  // would be undefined; the expected result is clamped to kMax. -2^63 fits exactly and is kMin
  // itself. Not-a-number has no nearest integer, so ts is left out.
  const std::vector<std::pair<double, std::optional<std::int64_t>>> cases = {
      {1767225600.9, 1767225600}, {-0.5, 0}, {-1.9, -1}, {0, 0},
      {9223372036854775808.0, kMax}, {1e300, kMax}, {INFINITY, kMax},
      {-9223372036854775808.0, kMin}, {-1e300, kMin}, {-INFINITY, kMin},
      {NAN, std::nullopt},
  };
  for (const auto& [seconds, sent] : cases) {
    SCOPED_TRACE(seconds);
    auto event = TovelAPIPGREvent::event();
    // The first case leaves the date alone, which tests the time the event took from the virtual
    // clock when it was made; the others set theirs.
    if (seconds != 1767225600.9) event->setCreateDate(platform::Date{seconds});
    const auto parameters = parametersFor(TovelAPIEndpointPGR, event);
    if (sent) {
      ExpectInteger(parameters, "ts", *sent);
    } else {
      EXPECT_FALSE(parameters.contains("ts"));
    }
  }
}

TEST_F(RequestFactory, HostEventNameAndParametersReplaceTheKitsKeys) {
  // The host's values win on every clash, even over the event's own name: "n" goes out as
  // "host-name", not "level_up". The key set shows that each clashing key is there once.
  auto event = TovelAPICustomEvent::eventWithName(
      "level_up", platform::Dictionary{{"ts", "host-ts"}, {"s", "host-sender"}, {"level", 3}, {"n", "host-name"}});
  auto parameters = parametersFor(TovelAPIEndpointEVT, event);
  EXPECT_EQ(Keys(parameters), BaseKeysAnd({"level", "n"}));
  EXPECT_EQ(parameters.objectForKey("ts"), Value("host-ts"));
  EXPECT_EQ(parameters.objectForKey("s"), Value("host-sender"));
  EXPECT_EQ(parameters.objectForKey("n"), Value("host-name"));
  EXPECT_EQ(parameters.objectForKey("level"), Value(3));

  for (const std::optional<std::string>& name : {std::optional<std::string>(), std::optional<std::string>(""),
                                                 std::optional<std::string>("(null)")}) {
    SCOPED_TRACE(name.value_or("nothing"));
    parameters = parametersFor(TovelAPIEndpointEVT, TovelAPICustomEvent::eventWithName(name));
    // An unusable name drops "n" altogether instead of sending it empty; the event itself is still
    // reported.
    EXPECT_EQ(Keys(parameters), BaseKeysAnd({}));
  }
}

TEST_F(RequestFactory, HostDataTextGoesOutInBase64Lines) {
  struct Case {
    Value data;
    Value sent;
  };
  // Base64 turns 3 bytes into 4 characters, so 48 bytes fill one line of 64 exactly and get no
  // break after it. The 49th byte starts a second line: CR LF, then "YQ==", the encoding of a
  // single "a".
  const std::string text48(48, 'a');
  const std::string text49(49, 'a');
  const std::string encoded48 = platform::Base64Encode(text48);
  const std::vector<Case> cases = {
      {Value(text48), Value(encoded48)},
      {Value(text49), Value(encoded48 + "\r\nYQ==")},
      {Value(""), Value("")},
      // Anything but a text is sent as the host gave it.
      {Value(7), Value(7)},
      {Value::null(), Value::null()},
      {Value(platform::Dictionary{{"a", 1}}), Value(platform::Dictionary{{"a", 1}})},
  };
  // Confirms the line length on which the second case rests, should the encoder itself ever add
  // breaks.
  ASSERT_EQ(encoded48.size(), 64u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.description());
    auto event = TovelAPICustomEvent::eventWithName("e", platform::Dictionary{{"data", c.data}});
    const Value sent = parametersFor(TovelAPIEndpointEVT, event).objectForKey("data");
    // The kind is compared as well, so a number or dictionary that was turned into text on the way
    // is reported as such.
    EXPECT_EQ(sent.kind(), c.sent.kind());
    EXPECT_EQ(sent, c.sent);
  }
  // Multi-byte text is encoded from its UTF-8 bytes and reads back whole.
  const std::string accents = "d\xc3\xa9j\xc3\xa0 vu \xe2\x80\x94 " + std::string(60, 'z');
  auto event = TovelAPICustomEvent::eventWithName("e", platform::Dictionary{{"data", accents}});
  const auto sent = parametersFor(TovelAPIEndpointEVT, event).objectForKey("data").optionalString();
  ASSERT_TRUE(sent);
  const auto decoded = platform::Base64Decode(*sent);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), accents);
  // The text is 74 bytes long, which makes 100 characters: a line of 64, the break, and 36 more.
  // The decoding above had to accept that break.
  EXPECT_EQ(sent->find("\r\n"), 64u);

  // Without "data" there is no "data".
  EXPECT_FALSE(parametersFor(TovelAPIEndpointEVT, TovelAPICustomEvent::eventWithName("e")).contains("data"));
}

TEST_F(RequestFactory, DeviceRecordKeysWhenNotEmpty) {
  auto device = std::make_shared<TovelAPIDevice>();
  device->setMajorVersionNumber("42");
  // The empty SDK version, the empty carrier and the "(null)" advertising identifier are the
  // fields that must not reach the query; the expected key set below therefore has neither "c" nor
  // "aid".
  device->setSDKVersion("");
  device->setOSVersion("ios_17.4");
  device->setManufacturer("Apple");
  device->setDeviceModel("arm64");
  device->setCarrierName("");
  device->setAdversitingIdentifier("(null)");
  device->setDeviceToken("0aff");
  // Long and short texts under "data" are encoded for a custom event only; the same key from a
  // device record goes out as it stands.
  device->setData("plain custom data");
  device->setDeviceIdentifier("RECORD-ID");
  auto parameters = parametersFor(TovelAPIEndpointCPU, TovelAPICPUEvent::eventWithDevice(device));
  EXPECT_EQ(Keys(parameters), BaseKeysAnd({"v_maj", "os", "m", "d", "push_token", "data"}));
  EXPECT_EQ(parameters.objectForKey("sdk_v"), Value("1.2.5")) << "an empty SDK version keeps the kit's";
  EXPECT_EQ(parameters.objectForKey("v_maj"), Value("42"));
  EXPECT_EQ(parameters.objectForKey("os"), Value("ios_17.4"));
  EXPECT_EQ(parameters.objectForKey("m"), Value("Apple"));
  EXPECT_EQ(parameters.objectForKey("d"), Value("arm64"));
  EXPECT_EQ(parameters.objectForKey("push_token"), Value("0aff"));
  EXPECT_EQ(parameters.objectForKey("data"), Value("plain custom data")) << "not Base64";
  EXPECT_EQ(parameters.objectForKey("device_id"), Value(TovelAPIDevice::deviceIdentifierInKeyChain()))
      << "the keychain's identifier, not the record's";

  // The same three fields now hold usable texts. The record's SDK version replaces the kit's
  // value, and "c" and "aid" appear.
  device->setSDKVersion("9.9.9");
  device->setCarrierName("Carrier");
  device->setAdversitingIdentifier("aid-1");
  parameters = parametersFor(TovelAPIEndpointCPU, TovelAPICPUEvent::eventWithDevice(device));
  EXPECT_EQ(parameters.objectForKey("sdk_v"), Value("9.9.9"));
  EXPECT_EQ(parameters.objectForKey("c"), Value("Carrier"));
  EXPECT_EQ(parameters.objectForKey("aid"), Value("aid-1"));

  // A record without a device carries the common keys alone.
  EXPECT_EQ(Keys(parametersFor(TovelAPIEndpointCPU, TovelAPICPUEvent::event())), BaseKeysAnd({}));
}

TEST_F(RequestFactory, SessionStateAndTimesCutTowardZero) {
  // Neither time has been set on this event, and the key set shows that both are then left out.
  auto start = TovelAPISESEvent::eventWithAppState(1);
  auto parameters = parametersFor(TovelAPIEndpointSES, start);
  EXPECT_EQ(Keys(parameters), BaseKeysAnd({"state"}));
  ExpectInteger(parameters, "state", 1);

  auto stop = TovelAPISESEvent::eventWithAppState(4);
  // 12.99 is sent as 12 and -0.5 as 0. A negative time is cut like any other, and its key stays
  // even though the result is 0.
  stop->setSessionTime(12.99);
  stop->setScreenTime(-0.5);
  parameters = parametersFor(TovelAPIEndpointSES, stop);
  EXPECT_EQ(Keys(parameters), BaseKeysAnd({"state", "session_time", "screen_time"}));
  ExpectInteger(parameters, "state", 4);
  ExpectInteger(parameters, "session_time", 12);
  ExpectInteger(parameters, "screen_time", 0);

  // 0 is a real time; only the not-set time itself is left out, and a time
  // that is not a number has no whole value to send.
  stop->setSessionTime(0);
  // The closest double to the not-set time, which is 2^63, lies 1024 below it:
  // 9223372036854774784. It must still be sent, so the check for "not set" has to be an exact
  // comparison, not a range.
  stop->setScreenTime(std::nextafter(TovelAPINotSetTime, 0.0));
  parameters = parametersFor(TovelAPIEndpointSES, stop);
  ExpectInteger(parameters, "session_time", 0);
  ExpectInteger(parameters, "screen_time", 9223372036854774784);
  // The event is reused, so both keys must vanish although earlier reports of the same object
  // carried them.
  stop->setSessionTime(TovelAPINotSetTime);
  stop->setScreenTime(NAN);
  parameters = parametersFor(TovelAPIEndpointSES, stop);
  EXPECT_FALSE(parameters.contains("session_time"));
  EXPECT_FALSE(parameters.contains("screen_time"));
}

TEST_F(RequestFactory, ARequestKeepsTheHostAndKeyItWasMadeWith) {
  store_->setRunMode(1);
  auto request = factory_.createRequestForEndpoint(TovelAPIEndpointEVT, TovelAPICustomEvent::eventWithName("e"));
  ASSERT_TRUE(request);
  // Both values change after the request was made. Host and path were fixed at creation, so a
  // report that waits in the queue still goes where it was meant to.
  store_->setRunMode(0);
  store_->setAPIKey("key-2");
  EXPECT_EQ(request->baseURL(), kDefaultTestURL);
  EXPECT_EQ(request->path(), "/api/v1/key-1/evt");
  // The factory itself holds on to nothing: the next request already follows the new run mode.
  EXPECT_EQ(factory_.createRequestForEndpoint(TovelAPIEndpointEVT)->baseURL(), kDefaultProductionURL);

  // What the request store keeps of it rebuilds the same call.
  const auto stored = request->dictionaryByAddingClassInfo();
  // The class is looked up by its name, as when a stored row is read back, and yields a general
  // model object; the cast gives null if it is of another class.
  auto rebuilt = std::dynamic_pointer_cast<TovelAPIRequest>(TovelAPIModelClass::named("TovelAPIRequest")
                                                                ->initWithDictionary(&stored));
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->baseURL(), kDefaultTestURL);
  EXPECT_EQ(rebuilt->path(), "/api/v1/key-1/evt");
  ASSERT_TRUE(rebuilt->parameters());
  // Only the names of the query keys are compared here, not their values.
  EXPECT_EQ(Keys(*rebuilt->parameters()), Keys(*request->parameters()));
  EXPECT_EQ(rebuilt->cachePolicy(), 1u);
}
