/*
 * Turns the words of one script line into a call through a table of named handlers. Static
 * Registration objects fill that table before main starts, and Run looks names up in it
 * afterwards. The argument readers and Run report bad input by throwing CommandError, which ends
 * the script at that line.
 */
#include "script.h"

#include <platform/foundation/runloop.h>

#include <charconv>
#include <cstdlib>
#include <iostream>

namespace host_script {
namespace {

struct Table {
  std::map<std::string, Command> commands;
  std::map<std::string, Printable> printables;
};

// Built on first use, so a Registration in another source file can add to it whatever order the
// static objects are constructed in.
Table& TheTable() {
  static Table table;
  return table;
}

template <class Map>
void AddAll(Map& into, Map from, const char* kind) {
  for (auto& [name, entry] : from) {
    if (!into.emplace(name, std::move(entry)).second) {
      std::cerr << "host-script: the " << kind << " " << name << " is registered twice\n";
      // Registration happens before main, where no handler could catch an exception, so a
      // duplicate name ends the process here.
      std::abort();
    }
  }
}

}  // namespace

// Quotes only switch blank and # handling off and on, so they may open inside a word: st1="a b"
// becomes the single word st1=a b.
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
      // Setting inWord here, before any character arrives, is what lets "" count as an empty word.
      quoted = inWord = true;
    } else if (c == '#' && !inWord) {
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
  // The negated comparison also rejects NaN, and the upper bound rejects infinity; a trailing unit
  // as in 5s fails because only one of two characters was used.
  if (used != text.size() || !(value >= 0) || value > 1e9) throw CommandError("not a number of seconds: " + text);
  return value;
}

std::vector<std::uint8_t> ParseHex(const std::string& text) {
  if (text.size() % 2 != 0) throw CommandError("odd number of hexadecimal digits: " + text);
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    // Checking end catches a pair such as 1g, where parsing succeeds after one digit. 0aff gives
    // the bytes 10 and 255.
    if (error != std::errc() || end != text.data() + i + 2) throw CommandError("not hexadecimal: " + text);
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

std::pair<std::string, std::string> SplitPair(const std::string& word) {
  const auto equals = word.find('=');
  if (equals == std::string::npos || equals == 0) throw CommandError("expected KEY=VALUE: " + word);
  // Splits at the first equals sign, so data=a=b gives data and a=b; the value may be empty.
  return {word.substr(0, equals), word.substr(equals + 1)};
}

std::int64_t ParseInteger(const std::string& text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) throw CommandError("not an integer: " + text);
  return value;
}

void RequireArgs(const Words& words, std::size_t least, std::size_t most) {
  // Needs at least the command word, since the unsigned subtraction would wrap on an empty list.
  const std::size_t given = words.size() - 1;
  if (given < least || given > most) throw CommandError(words[0] + ": wrong number of arguments");
}

std::string EscapeLineBreaks(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

void Print(const std::string& name, const std::optional<std::string>& value) {
  // The flush keeps lines already printed even if the process is then killed.
  std::cout << name << '=' << EscapeLineBreaks(value.value_or("")) << '\n' << std::flush;
}

void RunMainUntil(const std::string& what, const std::function<bool()>& condition, double timeout) {
  if (!platform::RunLoop::main().runUntil(condition, timeout)) throw CommandError(what + ": timed out");
}

Registration::Registration(std::map<std::string, Command> commands, std::map<std::string, Printable> printables) {
  AddAll(TheTable().commands, std::move(commands), "command");
  AddAll(TheTable().printables, std::move(printables), "print value");
}

// The words must not be empty; print is matched before the table is searched.
void Run(const Words& words) {
  const std::string& command = words[0];
  if (command == "print") {
    RequireArgs(words, 1, 1);
    auto found = TheTable().printables.find(words[1]);
    if (found == TheTable().printables.end()) throw CommandError("print: unknown value " + words[1]);
    Print(words[1], found->second());
    return;
  }
  auto found = TheTable().commands.find(command);
  if (found == TheTable().commands.end()) throw CommandError("unknown command: " + command);
  found->second(words);
}

}  // namespace host_script
