// The "%@" formatter (platform/foundation format.h, which the analytics
// kit's StringWithFormat calls). A format from the input, with arguments of
// every kind, must format without fault and within the bounds that widths
// and precisions are cut to; and a format built from pieces whose outcome is
// known (plain text with "%%", "%@" and its positional and padded forms,
// "%d") gives exactly that outcome.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <platform/foundation/format.h>

#include "fuzz_support.h"

namespace {

std::size_t Characters(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

void CheckAnyFormat(fuzz::Input& input) {
  std::vector<platform::Value> args;
  for (unsigned n = input.choice(6); n > 0; --n) args.push_back(fuzz::MakeValue(input, 1, {.null = true, .dates = true, .data = true}));
  if (input.byte() % 4 == 0) args.push_back(platform::Value());
  const std::string format = input.rest();
  const std::string out = platform::FormatArgs(format, args);
  // No directive prints more than a field of 65536 characters plus its
  // argument's own text, so the output stays in proportion to the input.
  std::size_t bound = format.size();
  for (const auto& arg : args) bound += arg.description().size();
  const std::size_t directives = std::count(format.begin(), format.end(), '%');
  FUZZ_CHECK(out.size() <= bound + directives * (65536 + 1100), "the output stays bounded");
}

void CheckKnownFormat(fuzz::Input& input) {
  std::string format, expected;
  std::vector<platform::Value> args;
  while (!input.empty()) {
    switch (input.choice(5)) {
      case 0: {  // plain text, its percent signs doubled
        const std::string text = input.text(16);
        for (char c : text) {
          format += c;
          if (c == '%') format += '%';
        }
        expected += text;
        break;
      }
      case 1: {  // "%@" with any value
        args.push_back(fuzz::MakeValue(input, 2, {.null = true, .dates = true, .data = true, .sets = true}));
        format += "%@";
        expected += args.back().description();
        break;
      }
      case 2: {  // "%@" padded left or right to a width
        const std::string text = input.text(8);
        const unsigned width = input.choice(24);
        const bool left = input.byte() % 2;
        args.push_back(platform::Value(text));
        format += std::string("%") + (left ? "-" : "") + std::to_string(width) + "@";
        const std::size_t length = Characters(text);
        const std::string pad(width > length ? width - length : 0, ' ');
        expected += left ? text + pad : pad + text;
        break;
      }
      case 3: {  // "%d" and "%lld" with a whole number
        const std::int64_t n = input.integer();
        args.push_back(platform::Value(n));
        format += input.byte() % 2 ? "%d" : "%lld";
        expected += std::to_string(n);
        break;
      }
      default: {  // the last argument again, by its position
        if (args.empty()) break;
        format += "%" + std::to_string(args.size()) + "$@";
        expected += args.back().description();
        break;
      }
    }
  }
  const std::string out = platform::FormatArgs(format, args);
  FUZZ_CHECK(out == expected, "\"" + format + "\" gives \"" + out + "\", not \"" + expected + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  if (input.byte() % 2) CheckAnyFormat(input);
  else CheckKnownFormat(input);
  return 0;
}
