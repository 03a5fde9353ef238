// The percent encoder and the query string (platform/net http_client.h), read
// back with the analytics service's decoder, as the service reads what the
// kit sends. An escape holds only the kept characters and "%XX" with
// upper-case digits, and decodes back to its input; a parameter dictionary's
// query text splits into exactly the pairs of its values, each field and
// value decoding back to its text, with the top-level keys in the platform's
// text order.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <platform/foundation/utf8.h>
#include <platform/net/http_client.h>

#include "../tools/analytics-service/src/report.h"
#include "fuzz_support.h"

namespace {

using Pair = std::pair<std::string, std::optional<std::string>>;

bool Kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/' || c == '?';
}
bool UpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void CheckEscape(const std::string& text) {
  const std::string escaped = platform::PercentEscapedQueryText(text);
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '%') {
      FUZZ_CHECK(i + 2 < escaped.size() && UpperHex(escaped[i + 1]) && UpperHex(escaped[i + 2]),
                 "every escape is % and two upper-case hexadecimal digits: " + escaped);
      i += 2;
    } else {
      FUZZ_CHECK(Kept(static_cast<unsigned char>(escaped[i])), "only the kept characters stand unescaped: " + escaped);
    }
  }
  FUZZ_CHECK(analytics_service::PercentDecode(escaped) == text, "an escape decodes back to its input: " + escaped);
}

// The pairs a value gives under a field, in any order: what the query must
// hold, worked out without the query code.
void ExpectedPairs(const std::string& field, const platform::Value& value, std::vector<Pair>& pairs) {
  if (const auto* dictionary = value.asDictionary()) {
    for (const auto& [key, inner] : *dictionary) ExpectedPairs(field + "[" + key.description() + "]", inner, pairs);
  } else if (const auto* array = value.asArray()) {
    for (const auto& element : *array) ExpectedPairs(field + "[]", element, pairs);
  } else if (const auto* set = value.asSet()) {
    for (const auto& element : *set) ExpectedPairs(field + "[]", element, pairs);
  } else if (value.isNull()) {
    pairs.emplace_back(field, std::nullopt);
  } else {
    pairs.emplace_back(field, value.description());
  }
}

std::vector<Pair> DecodedPairs(const std::string& query) {
  std::vector<Pair> pairs;
  if (query.empty()) return pairs;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (equals == std::string::npos) {
      pairs.emplace_back(analytics_service::PercentDecode(pair), std::nullopt);
    } else {
      pairs.emplace_back(analytics_service::PercentDecode(pair.substr(0, equals)),
                         analytics_service::PercentDecode(pair.substr(equals + 1)));
    }
    if (end == query.size()) return pairs;
    start = end + 1;
  }
}

std::u16string UTF16(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += length;
  }
  return out;
}

void CheckQuery(const platform::Dictionary& parameters) {
  const std::string query = platform::QueryStringFromParameters(parameters);
  std::vector<Pair> expected;
  for (const auto& [key, value] : parameters) ExpectedPairs(key.description(), value, expected);
  std::vector<Pair> decoded = DecodedPairs(query);
  // One lone pair with an empty field and no value is written as nothing.
  if (query.empty() && expected.size() == 1 && expected[0] == Pair("", std::nullopt)) expected.clear();

  // The top-level keys come in ascending UTF-16 order (checked where every
  // key is well-formed UTF-8, whose order the conversion above knows).
  bool wellFormed = true;
  for (const auto& [key, value] : parameters) wellFormed = wellFormed && platform::IsValidUTF8(key.description());
  if (wellFormed) {
    std::vector<std::u16string> tops;
    for (const auto& [field, value] : decoded) tops.push_back(UTF16(field.substr(0, field.find('['))));
    // A key holding "[" cannot be told from its nesting; leave the order of
    // such queries alone.
    bool bracketed = false;
    for (const auto& [key, value] : parameters) bracketed = bracketed || key.description().find('[') != std::string::npos;
    if (!bracketed) FUZZ_CHECK(std::is_sorted(tops.begin(), tops.end()), "the pairs come in key order: " + query);
  }
  std::sort(expected.begin(), expected.end());
  std::sort(decoded.begin(), decoded.end());
  FUZZ_CHECK(decoded == expected, "the query holds exactly the pairs of the parameters: " + query);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  if (input.byte() % 2 == 0) {
    CheckEscape(input.rest());
    return 0;
  }
  const platform::Value made = fuzz::MakeValue(input, 3, {.null = true, .dates = true, .sets = true, .numberKeys = true});
  platform::Dictionary parameters;
  if (const auto* dictionary = made.asDictionary()) parameters = *dictionary;
  else parameters.setObject(made, platform::Value(input.text(8)));
  CheckQuery(parameters);
  return 0;
}
