// The analytics kit's commands of host-script (see main.cpp for the list).
#include <TovelAnalyticsKit/TovelAnalyticsKit.h>

#include <platform/foundation/application.h>
#include <platform/foundation/clock.h>
#include <platform/foundation/device.h>
#include <platform/foundation/runloop.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "script.h"

namespace {

using namespace host_script;

std::size_t InFlight() {
  const auto requests = TovelAPI::sharedInstance()->networkManager()->requestQueue()->array();
  return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [](const auto& request) {
    return request->state() == TovelAPIRequestStateInFlight;
  }));
}

// Whether the HTTP client has nothing to do: no call waiting or running.
bool TransportIdle() { return TovelAPI::sharedInstance()->networkManager()->networkAdaptor()->requestCount() == 0; }

std::size_t LogLines(const std::string& path) {
  std::ifstream log(path);
  std::size_t lines = 0;
  std::string line;
  while (std::getline(log, line)) {
    if (!line.empty()) ++lines;
  }
  return lines;
}

// A command without arguments.
Command Plain(std::function<void()> action) {
  return [action = std::move(action)](const Words& words) {
    RequireArgs(words, 0, 0);
    action();
  };
}

const Registration kAnalytics(
    {
        {"reset-user-id", Plain([] { TovelAPI::resetApplicationUserId(); })},
        {"enable-debug", Plain([] { TovelAPI::enableDebug(); })},
        {"disable-debug", Plain([] { TovelAPI::disableDebug(); })},
        {"start-session", Plain([] { TovelAPI::startSession(); })},
        {"stop-session", Plain([] { TovelAPI::stopSession(); })},
        {"resign-active", Plain([] { platform::Application::shared().resignActive(); })},
        {"become-active", Plain([] { platform::Application::shared().becomeActive(); })},
        {"terminate", Plain([] { platform::Application::shared().terminate(); })},
        {"enable-network", Plain([] { TovelAPI::enableNetwork(); })},
        {"disable-network", Plain([] { TovelAPI::disableNetwork(); })},
        {"clear-all-events", Plain([] { TovelAPI::clearAllEvents(); })},
        {"offline", Plain([] { platform::Device::current().setFact("NetworkReachable", false); })},
        {"online", Plain([] { platform::Device::current().setFact("NetworkReachable", true); })},
        {"abort", Plain([] {
           std::cout << std::flush;
           ::kill(::getpid(), SIGKILL);
         })},
        {"set-api-key",
         [](const Words& words) {
           RequireArgs(words, 1, 3);
           if (words.size() == 2) {
             TovelAPI::setAPIKey(words[1]);
           } else if (words.size() == 3) {
             TovelAPI::setAPIKey(words[1], ParseInteger(words[2]));
           } else {
             TovelAPI::setAPIKey(words[1], ParseInteger(words[2]), words[3]);
           }
         }},
        {"set-user-id",
         [](const Words& words) {
           RequireArgs(words, 1, 1);
           TovelAPI::setApplicationUserId(ParseInteger(words[1]));
         }},
        {"send-event",
         [](const Words& words) {
           RequireArgs(words, 1, 64);
           platform::Dictionary params;
           for (std::size_t i = 2; i < words.size(); ++i) {
             auto [key, value] = SplitPair(words[i]);
             params.setObject(value, key);
           }
           TovelAPI::sendEvent(words[1], words.size() > 2 ? std::optional(params) : std::nullopt);
         }},
        {"custom-event",
         [](const Words& words) {
           RequireArgs(words, 1, 7);
           std::map<std::string, platform::Value> slots = {{"l", {}},   {"v", {}},   {"st1", {}},
                                                           {"st2", {}}, {"st3", {}}, {"data", {}}};
           for (std::size_t i = 2; i < words.size(); ++i) {
             auto [key, value] = SplitPair(words[i]);
             auto slot = slots.find(key);
             if (slot == slots.end()) throw CommandError("custom-event: unknown slot " + key);
             slot->second = value;
           }
           TovelAnalyticsKit::analyticsHelper()->sendCustomEvent(words[1], slots["l"], slots["v"], slots["st1"],
                                                                 slots["st2"], slots["st3"], slots["data"]);
         }},
        {"device-info",
         [](const Words& words) {
           RequireArgs(words, 0, 1);
           TovelAPI::sendDeviceInformationWithData(words.size() == 2 ? std::optional(words[1]) : std::nullopt);
         }},
        {"push-token",
         [](const Words& words) {
           RequireArgs(words, 1, 1);
           const auto bytes = ParseHex(words[1]);
           TovelAPI::didRegisterForRemoteNotificationsWithDeviceToken(platform::Data(bytes.begin(), bytes.end()));
         }},
        {"advance",
         [](const Words& words) {
           RequireArgs(words, 1, 1);
           const double seconds = ParseSeconds(words[1]);
           if (platform::clock::IsVirtual()) {
             platform::RunLoop::main().advance(seconds);
           } else {
             platform::RunLoop::main().runFor(seconds);
           }
         }},
        {"suspend",
         [](const Words& words) {
           RequireArgs(words, 1, 1);
           if (!platform::clock::IsVirtual()) throw CommandError("suspend: needs PLATFORM_CLOCK=virtual");
           platform::clock::SetVirtualNow(platform::clock::Now() + ParseSeconds(words[1]));
         }},
        {"run-until-idle",
         [](const Words& words) {
           RequireArgs(words, 0, 1);
           const double timeout = words.size() == 2 ? ParseSeconds(words[1]) : 20;
           // The restore of stored requests merges in the background; a delivery
           // pass that came before it runs at the merge.
           RunMainUntil(
               words[0],
               [] {
                 return TovelAPI::sharedInstance()->networkManager()->requestQueue()->isCheckedPersistedRequests() &&
                        InFlight() == 0 && TransportIdle();
               },
               timeout);
           // The rows of what went out are deleted on the store's queue: wait for it.
           TovelAPI::sharedInstance()->persistanceAdaptor()->syncDeleteObjectsInArray({});
         }},
        {"wait-reports",
         [](const Words& words) {
           RequireArgs(words, 2, 3);
           const std::string log = words[1];
           const std::int64_t count = ParseInteger(words[2]);
           const double timeout = words.size() == 4 ? ParseSeconds(words[3]) : 20;
           RunMainUntil(words[0], [&] { return static_cast<std::int64_t>(LogLines(log)) >= count; }, timeout);
         }},
    },
    {
        {"sender-id", [] { return TovelAPI::senderId(); }},
        {"session-id", [] { return TovelAPI::sessionId(); }},
        {"is-new-installation", [] { return std::optional<std::string>(TovelAPI::isNewInstallation() ? "YES" : "NO"); }},
        {"user-id", [] { return std::optional(std::to_string(TovelAPI::sharedInstance()->appStateStore()->userId())); }},
        {"run-mode", [] { return std::optional(std::to_string(TovelAPI::runMode())); }},
        {"library-version", [] { return std::optional<std::string>(TovelAPI::libraryVersion()); }},
        {"device-id", [] { return TovelAPIDevice::deviceIdentifierInKeyChain(); }},
        {"shared-device-id", [] { return TovelAPIDevice::sharedDeviceIdentifierInKeyChain(); }},
        {"vendor-id", [] { return TovelAPIDevice::identifierForVendor(); }},
        {"advertising-id", [] { return DeviceInformationHelper().advertisingIdentifier(); }},
        {"queued",
         [] {
           return std::optional(
               std::to_string(TovelAPI::sharedInstance()->networkManager()->requestQueue()->array().size()));
         }},
        {"in-flight", [] { return std::optional(std::to_string(InFlight())); }},
    });

}  // namespace
