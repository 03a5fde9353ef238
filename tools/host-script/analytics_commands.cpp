// The analytics kit's commands of host-script (see main.cpp for the list).
#include <TovelAnalyticsKit/TovelAnalyticsKit.h>

#include <platform/foundation/application.h>
#include <platform/foundation/clock.h>
#include <platform/foundation/device.h>
#include <platform/foundation/runloop.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "script.h"

namespace {

using namespace host_script;

using Steady = std::chrono::steady_clock;

TovelAPINetworkManager& Manager() { return *TovelAPI::sharedInstance()->networkManager(); }

std::size_t CountRequests(std::int64_t state) {
  const auto requests = Manager().requestQueue()->array();
  return static_cast<std::size_t>(
      std::count_if(requests.begin(), requests.end(), [state](const auto& request) { return request->state() == state; }));
}

std::size_t InFlight() { return CountRequests(TovelAPIRequestStateInFlight); }

// Whether work on another thread can still change what goes out: the
// restore of the stored requests, or the HTTP client's thread with a call
// running or free to start, or a completion on its way to the main thread.
bool OtherThreadsAtWork() {
  auto& manager = Manager();
  if (!manager.requestQueue()->isCheckedPersistedRequests()) return true;
  if (auto http = std::dynamic_pointer_cast<TovelAPIHTTPNetworkAdaptor>(manager.networkAdaptor())) {
    return http->requestManager()->isBusy();
  }
  return manager.networkAdaptor()->requestCount() > 0;
}

// Whether nothing more can go out without the clock moving: nothing is under
// way on another thread, no delivery pass is due (a tick holds the client's
// queue back until its pass releases it), and no queued request can be
// started (none is idle, delivery is off, or the network is unreachable).
// Requests left in flight by the failure rules wait for a cancel or the next
// launch, so they count as unable to go out.
bool NothingMoreCanGoOut() {
  auto& manager = Manager();
  if (OtherThreadsAtWork() || !manager.networkAdaptor()->isExecutingRequests()) return false;
  if (!manager.periodicRequestConsumerTimer() || !platform::Device::current().networkReachable()) return true;
  return CountRequests(TovelAPIRequestStateIdle) == 0;
}

// Runs the main loop until nothing more can go out without the clock moving.
// Under the virtual clock, whenever nothing else can happen, the clock moves
// on to the next timer (the tick, the pass after it, a re-arm timer), so
// delivery takes its course as it would in real time. Throws after `timeout`
// real seconds.
void RunUntilIdle(const std::string& what, double timeout) {
  auto& loop = platform::RunLoop::main();
  const bool virtualClock = platform::clock::IsVirtual();
  const Steady::time_point deadline =
      Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(timeout));
  for (;;) {
    // Judged before the loop runs what is due, so that a completion handed
    // over meanwhile is run, and judged again, before the answer counts.
    const bool idle = NothingMoreCanGoOut();
    const bool othersAtWork = OtherThreadsAtWork();
    if (loop.runOnce()) continue;
    if (idle) return;
    const double left = std::chrono::duration<double>(deadline - Steady::now()).count();
    if (left <= 0) {
      std::ostringstream message;
      message << what << ": timed out after " << timeout << " s with " << Manager().requestQueue()->array().size()
              << " requests queued, " << CountRequests(TovelAPIRequestStateIdle) << " idle and " << InFlight()
              << " in flight" << (othersAtWork ? ", the HTTP client or the store still at work" : "");
      throw CommandError(message.str());
    }
    if (virtualClock && !othersAtWork) {
      if (const auto next = loop.nextFireDate()) {
        loop.advance(*next - platform::clock::Now());
        continue;
      }
      // Nothing scheduled and nothing under way: only the time-out can end this.
      loop.runUntil([] { return false; }, std::min(left, 0.05));
      continue;
    }
    // Waits for another thread's work or, under a real clock, for the timers.
    loop.runUntil([&] { return NothingMoreCanGoOut() || (virtualClock && !OtherThreadsAtWork()); }, left);
  }
}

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
           RunUntilIdle(words[0], words.size() == 2 ? ParseSeconds(words[1]) : 20);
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
