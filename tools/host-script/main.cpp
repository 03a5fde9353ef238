// host-script: a scriptable host of the analytics kit, for tests and for
// trying the kit by hand. One run is one launch of the app whose folders the
// environment names (PLATFORM_APP_CONTAINER, PLATFORM_BUNDLE,
// PLATFORM_DEVICE_HOME).
//
//   host-script [FILE]
//
// Reads commands from FILE (or standard input), one per line, words separated
// by blanks; a word in double quotes may hold blanks or be empty (""); "#"
// starts a comment. The commands run in order on the main thread; what they
// print goes to standard output as name=value lines. Exits 0 when every
// command ran, and 1 with a one-line message on standard error at the first
// command that cannot run.
//
// Commands:
//   set-api-key KEY [RUN_MODE [SENDER_ID]]   TovelAPI::setAPIKey
//   set-user-id N | reset-user-id            the application user id
//   print WHAT                               sender-id, session-id, is-new-installation,
//                                            user-id, run-mode, library-version,
//                                            device-id (the keychain device identifier,
//                                            app item first), shared-device-id (shared
//                                            item first), vendor-id, advertising-id
//                                            queued (requests in the kit's queue), in-flight
//   enable-debug | disable-debug             the kit's logging
//   start-session | stop-session             sessions
//   send-event NAME [KEY=VALUE ...]          a host event; values are texts
//   custom-event NAME [SLOT=VALUE ...]       AnalyticsHelper::sendCustomEvent; slots l, v,
//                                            st1, st2, st3, data (others are refused)
//   device-info [DATA]                       a device report, with custom data when given
//   push-token HEX                           the push token's bytes ("" for none)
//   resign-active | become-active | terminate
//                                            the application notifications
//   enable-network | disable-network | clear-all-events
//                                            the kit's switches
//   offline | online                         the device's network becomes unreachable /
//                                            reachable
//   advance SECONDS                          with PLATFORM_CLOCK=virtual, moves the clock on,
//                                            firing what falls due; otherwise runs the main
//                                            loop that long
//   suspend SECONDS                          with PLATFORM_CLOCK=virtual, moves the clock on
//                                            without running anything, as for an app that the
//                                            system suspended: what fell due runs at the next
//                                            advance (a repeating timer fires once)
//   run-until-idle [TIMEOUT]                 runs the main loop until the stored requests are
//                                            restored and no request is in flight or waiting
//                                            for the HTTP client (at most TIMEOUT
//                                            real seconds, default 20; fails after it), then
//                                            until the request file has taken in every save
//                                            and delete handed to it
//   wait-reports LOG COUNT [TIMEOUT]         runs the main loop until the analytics service's
//                                            report log LOG holds COUNT reports (default
//                                            timeout 20 s; fails after it)
//   abort                                    ends the process at once with SIGKILL
#include <TovelAnalyticsKit/TovelAnalyticsKit.h>

#include <platform/foundation/application.h>
#include <platform/foundation/clock.h>
#include <platform/foundation/device.h>
#include <platform/foundation/runloop.h>

#include <signal.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Words = std::vector<std::string>;

Words SplitWords(const std::string& line) {
  Words words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : line) {
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      quoted = inWord = true;
    } else if (c == '#') {
      break;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) throw CommandError("unterminated quote");
  if (inWord) words.push_back(word);
  return words;
}

double ParseSeconds(const std::string& text) {
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || !(value >= 0) || value > 1e9) throw CommandError("not a number of seconds: " + text);
  return value;
}

platform::Data ParseHex(const std::string& text) {
  if (text.size() % 2 != 0) throw CommandError("odd number of hexadecimal digits: " + text);
  platform::Data bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (error != std::errc() || end != text.data() + i + 2) throw CommandError("not hexadecimal: " + text);
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

std::pair<std::string, std::string> SplitPair(const std::string& word) {
  const auto equals = word.find('=');
  if (equals == std::string::npos || equals == 0) throw CommandError("expected KEY=VALUE: " + word);
  return {word.substr(0, equals), word.substr(equals + 1)};
}

std::int64_t ParseInteger(const std::string& text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) throw CommandError("not an integer: " + text);
  return value;
}

void Print(const std::string& name, const std::optional<std::string>& value) {
  std::cout << name << '=' << value.value_or("") << '\n' << std::flush;
}

void RequireArgs(const Words& words, std::size_t least, std::size_t most) {
  const std::size_t given = words.size() - 1;
  if (given < least || given > most) throw CommandError(words[0] + ": wrong number of arguments");
}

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

void RunMainUntil(const std::string& what, const std::function<bool()>& condition, double timeout) {
  if (!platform::RunLoop::main().runUntil(condition, timeout)) throw CommandError(what + ": timed out");
}

const std::map<std::string, std::function<std::optional<std::string>()>>& Printables() {
  static const std::map<std::string, std::function<std::optional<std::string>()>> printables = {
      {"sender-id", [] { return TovelAPI::senderId(); }},
      {"session-id", [] { return TovelAPI::sessionId(); }},
      {"is-new-installation", [] { return std::string(TovelAPI::isNewInstallation() ? "YES" : "NO"); }},
      {"user-id", [] { return std::to_string(TovelAPI::sharedInstance()->appStateStore()->userId()); }},
      {"run-mode", [] { return std::to_string(TovelAPI::runMode()); }},
      {"library-version", [] { return TovelAPI::libraryVersion(); }},
      {"device-id", [] { return TovelAPIDevice::deviceIdentifierInKeyChain(); }},
      {"shared-device-id", [] { return TovelAPIDevice::sharedDeviceIdentifierInKeyChain(); }},
      {"vendor-id", [] { return TovelAPIDevice::identifierForVendor(); }},
      {"advertising-id", [] { return DeviceInformationHelper().advertisingIdentifier(); }},
      {"queued", [] { return std::to_string(TovelAPI::sharedInstance()->networkManager()->requestQueue()->array().size()); }},
      {"in-flight", [] { return std::to_string(InFlight()); }},
  };
  return printables;
}

// The commands that take no arguments.
const std::map<std::string, std::function<void()>>& PlainCommands() {
  static const std::map<std::string, std::function<void()>> commands = {
      {"reset-user-id", [] { TovelAPI::resetApplicationUserId(); }},
      {"enable-debug", [] { TovelAPI::enableDebug(); }},
      {"disable-debug", [] { TovelAPI::disableDebug(); }},
      {"start-session", [] { TovelAPI::startSession(); }},
      {"stop-session", [] { TovelAPI::stopSession(); }},
      {"resign-active", [] { platform::Application::shared().resignActive(); }},
      {"become-active", [] { platform::Application::shared().becomeActive(); }},
      {"terminate", [] { platform::Application::shared().terminate(); }},
      {"enable-network", [] { TovelAPI::enableNetwork(); }},
      {"disable-network", [] { TovelAPI::disableNetwork(); }},
      {"clear-all-events", [] { TovelAPI::clearAllEvents(); }},
      {"offline", [] { platform::Device::current().setFact("NetworkReachable", false); }},
      {"online", [] { platform::Device::current().setFact("NetworkReachable", true); }},
      {"abort",
       [] {
         std::cout << std::flush;
         ::kill(::getpid(), SIGKILL);
       }},
  };
  return commands;
}

void Run(const Words& words) {
  const std::string& command = words[0];
  if (auto plain = PlainCommands().find(command); plain != PlainCommands().end()) {
    RequireArgs(words, 0, 0);
    plain->second();
  } else if (command == "set-api-key") {
    RequireArgs(words, 1, 3);
    if (words.size() == 2) {
      TovelAPI::setAPIKey(words[1]);
    } else if (words.size() == 3) {
      TovelAPI::setAPIKey(words[1], ParseInteger(words[2]));
    } else {
      TovelAPI::setAPIKey(words[1], ParseInteger(words[2]), words[3]);
    }
  } else if (command == "set-user-id") {
    RequireArgs(words, 1, 1);
    TovelAPI::setApplicationUserId(ParseInteger(words[1]));
  } else if (command == "print") {
    RequireArgs(words, 1, 1);
    auto found = Printables().find(words[1]);
    if (found == Printables().end()) throw CommandError("print: unknown value " + words[1]);
    Print(words[1], found->second());
  } else if (command == "send-event") {
    RequireArgs(words, 1, 64);
    platform::Dictionary params;
    for (std::size_t i = 2; i < words.size(); ++i) {
      auto [key, value] = SplitPair(words[i]);
      params.setObject(value, key);
    }
    TovelAPI::sendEvent(words[1], words.size() > 2 ? std::optional(params) : std::nullopt);
  } else if (command == "custom-event") {
    RequireArgs(words, 1, 7);
    std::map<std::string, platform::Value> slots = {{"l", {}}, {"v", {}}, {"st1", {}}, {"st2", {}}, {"st3", {}}, {"data", {}}};
    for (std::size_t i = 2; i < words.size(); ++i) {
      auto [key, value] = SplitPair(words[i]);
      auto slot = slots.find(key);
      if (slot == slots.end()) throw CommandError("custom-event: unknown slot " + key);
      slot->second = value;
    }
    TovelAnalyticsKit::analyticsHelper()->sendCustomEvent(words[1], slots["l"], slots["v"], slots["st1"], slots["st2"],
                                                          slots["st3"], slots["data"]);
  } else if (command == "device-info") {
    RequireArgs(words, 0, 1);
    TovelAPI::sendDeviceInformationWithData(words.size() == 2 ? std::optional(words[1]) : std::nullopt);
  } else if (command == "push-token") {
    RequireArgs(words, 1, 1);
    TovelAPI::didRegisterForRemoteNotificationsWithDeviceToken(ParseHex(words[1]));
  } else if (command == "advance") {
    RequireArgs(words, 1, 1);
    const double seconds = ParseSeconds(words[1]);
    if (platform::clock::IsVirtual()) {
      platform::RunLoop::main().advance(seconds);
    } else {
      platform::RunLoop::main().runFor(seconds);
    }
  } else if (command == "suspend") {
    RequireArgs(words, 1, 1);
    if (!platform::clock::IsVirtual()) throw CommandError("suspend: needs PLATFORM_CLOCK=virtual");
    platform::clock::SetVirtualNow(platform::clock::Now() + ParseSeconds(words[1]));
  } else if (command == "run-until-idle") {
    RequireArgs(words, 0, 1);
    const double timeout = words.size() == 2 ? ParseSeconds(words[1]) : 20;
    // The restore of stored requests merges in the background; a delivery
    // pass that came before it runs at the merge.
    RunMainUntil(
        command,
        [] {
          return TovelAPI::sharedInstance()->networkManager()->requestQueue()->isCheckedPersistedRequests() &&
                 InFlight() == 0 && TransportIdle();
        },
        timeout);
    // The rows of what went out are deleted on the store's queue: wait for it.
    TovelAPI::sharedInstance()->persistanceAdaptor()->syncDeleteObjectsInArray({});
  } else if (command == "wait-reports") {
    RequireArgs(words, 2, 3);
    const std::string log = words[1];
    const std::int64_t count = ParseInteger(words[2]);
    const double timeout = words.size() == 4 ? ParseSeconds(words[3]) : 20;
    RunMainUntil(command, [&] { return static_cast<std::int64_t>(LogLines(log)) >= count; }, timeout);
  } else {
    throw CommandError("unknown command: " + command);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: host-script [FILE]\n";
    return 2;
  }
  std::ifstream file;
  if (argc == 2) {
    file.open(argv[1]);
    if (!file) {
      std::cerr << "host-script: cannot read " << argv[1] << '\n';
      return 1;
    }
  }
  std::istream& in = argc == 2 ? file : std::cin;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    try {
      Words words = SplitWords(line);
      if (!words.empty()) Run(words);
    } catch (const std::exception& error) {
      std::cerr << "host-script: line " << lineNumber << ": " << error.what() << '\n';
      return 1;
    }
  }
  return 0;
}
