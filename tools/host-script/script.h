// The script side of host-script: reading a line into words, the argument
// readers every command uses, printing name=value lines, and the table of
// commands that each kit's command file fills at start-up.
//
// A kit's commands live in a file of their own (analytics_commands.cpp, …)
// that registers them with a static HostScriptCommands object:
//
//   const host_script::Registration kBilling({
//       {"billing-init", [](const host_script::Words& words) { ... }},
//   }, {{"store-transactions", [] { return std::optional<std::string>("..."); }}});
//
// Threads: everything here runs on the main thread, one command after the
// other.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace host_script {

struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Words = std::vector<std::string>;

// Splits a line into words: blanks separate them, a word in double quotes may
// hold blanks or be empty (""), and a "#" that begins a word starts a comment
// (within a word it is a character: K#7 is one word). Throws CommandError for
// an unterminated quote.
Words SplitWords(const std::string& line);

double ParseSeconds(const std::string& text);
std::int64_t ParseInteger(const std::string& text);
std::vector<std::uint8_t> ParseHex(const std::string& text);
std::pair<std::string, std::string> SplitPair(const std::string& word);
void RequireArgs(const Words& words, std::size_t least, std::size_t most);

// The printed form of a value: a CR or LF inside it is written as the two
// characters \r or \n, so that each printed value stays one line.
std::string EscapeLineBreaks(const std::string& value);

// Prints "name=value" (nothing becomes "") on its own line and flushes.
void Print(const std::string& name, const std::optional<std::string>& value);

// Runs the main loop until `condition` holds; throws "WHAT: timed out" after
// `timeout` real seconds.
void RunMainUntil(const std::string& what, const std::function<bool()>& condition, double timeout);

using Command = std::function<void(const Words& words)>;
using Printable = std::function<std::optional<std::string>()>;

// Adds commands and `print` values to the table; a name given twice is a
// fault of the program and ends it at start-up.
struct Registration {
  Registration(std::map<std::string, Command> commands, std::map<std::string, Printable> printables = {});
};

// Runs one line's words: the command named by the first word. Throws
// CommandError for an unknown command or one that cannot run.
void Run(const Words& words);

}  // namespace host_script
