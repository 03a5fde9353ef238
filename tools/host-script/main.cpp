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
//   enable-debug | disable-debug             the kit's logging
#include <TovelAnalyticsKit/TovelAnalyticsKit.h>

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
  };
  return printables;
}

void Run(const Words& words) {
  const std::string& command = words[0];
  if (command == "set-api-key") {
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
  } else if (command == "reset-user-id") {
    RequireArgs(words, 0, 0);
    TovelAPI::resetApplicationUserId();
  } else if (command == "print") {
    RequireArgs(words, 1, 1);
    auto found = Printables().find(words[1]);
    if (found == Printables().end()) throw CommandError("print: unknown value " + words[1]);
    Print(words[1], found->second());
  } else if (command == "enable-debug") {
    RequireArgs(words, 0, 0);
    TovelAPI::enableDebug();
  } else if (command == "disable-debug") {
    RequireArgs(words, 0, 0);
    TovelAPI::disableDebug();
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
