// The host-script reader (tools/host-script script.h): SplitWords and the
// argument readers. A line splits into words or fails with CommandError and
// nothing else; a word never holds a double quote; and the words, written
// back with quotes where they need them, split into the same words. The
// argument readers take or refuse their texts with CommandError, and what
// ParseHex and SplitPair take gives their text back.
#include <cstdint>
#include <cstdio>
#include <string>

#include <script.h>

#include "fuzz_support.h"

namespace {

using host_script::CommandError;
using host_script::Words;

// A word as a script line would hold it.
std::string Quoted(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\r#") == std::string::npos) return word;
  return "\"" + word + "\"";
}

void CheckLine(const std::string& line) {
  Words words;
  try {
    words = host_script::SplitWords(line);
  } catch (const CommandError&) {
    return;
  }
  std::string written;
  for (const auto& word : words) {
    FUZZ_CHECK(word.find('"') == std::string::npos, "a word holds no double quote");
    if (!written.empty()) written += ' ';
    written += Quoted(word);
  }
  Words again;
  try {
    again = host_script::SplitWords(written);
  } catch (const CommandError& e) {
    FUZZ_CHECK(false, std::string("the written line splits: ") + e.what());
  }
  FUZZ_CHECK(again == words, "the written words split into the same words: " + written);
}

void CheckArguments(const std::string& text) {
  try {
    const auto bytes = host_script::ParseHex(text);
    std::string hex;
    for (std::uint8_t b : bytes) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    FUZZ_CHECK(hex == lower, "the bytes of a hexadecimal text give it back: " + text);
  } catch (const CommandError&) {
  }
  try {
    const auto [key, value] = host_script::SplitPair(text);
    FUZZ_CHECK(!key.empty() && key + "=" + value == text && key.find('=') == std::string::npos,
               "a pair splits at its first =: " + text);
  } catch (const CommandError&) {
  }
  try {
    const double seconds = host_script::ParseSeconds(text);
    FUZZ_CHECK(seconds >= 0 && seconds <= 1e9, "seconds stay in range: " + text);
  } catch (const CommandError&) {
  }
  try {
    (void)host_script::ParseInteger(text);
  } catch (const CommandError&) {
  }
  const std::string printed = host_script::EscapeLineBreaks(text);
  FUZZ_CHECK(printed.find_first_of("\r\n") == std::string::npos, "a printed value stays one line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckLine(text);
  CheckArguments(text);
  return 0;
}
