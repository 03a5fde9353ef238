// The JSON reader and writer (platform/foundation json.h). Whatever the
// reader accepts is a valid JSON object, and written compact or pretty it
// reads back the same value (JSON keeps no number kind, so numbers compare by
// value). A value made from the input is written if and only if it is a
// valid JSON object, and then reads back the same.
#include <cstdint>
#include <string>

#include <platform/foundation/json.h>
#include <platform/foundation/utf8.h>

#include "fuzz_support.h"

namespace {

void CheckRoundTrip(const platform::Value& value) {
  for (auto options : {platform::JSONWriting::Compact, platform::JSONWriting::PrettyPrinted}) {
    std::string error;
    const auto written = platform::JSONDataWithObject(value, options, &error);
    FUZZ_CHECK(written.has_value() == platform::IsValidJSONObject(value),
               "the writer takes exactly the valid JSON objects: " + error);
    if (!written) return;
    const auto read = platform::JSONObjectWithData(*written, &error);
    FUZZ_CHECK(read.has_value(), "what the writer wrote reads back: " + error + " in " + *written);
    FUZZ_CHECK(fuzz::Same(*read, value, {.numbersByValue = true}), "the value read back is the one written: " + *written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto value = platform::JSONObjectWithData(bytes)) {
    FUZZ_CHECK(platform::IsValidJSONObject(*value), "what the reader gives can be written");
    CheckRoundTrip(*value);
  }
  fuzz::Input input(data, size);
  const bool numberKeys = input.byte() % 8 == 0;
  CheckRoundTrip(platform::Value(platform::Array{
      fuzz::MakeValue(input, 4, {.null = true, .numberKeys = numberKeys, .wellFormedTexts = true})}));
  // A text that is not well-formed UTF-8 is written, and so read back, with
  // U+FFFD in place of each byte that begins no well-formed sequence.
  const std::string text = input.rest();
  const auto written = platform::JSONDataWithObject(platform::Value(platform::Array{platform::Value(text)}));
  FUZZ_CHECK(written.has_value(), "any text can be written");
  const auto read = platform::JSONObjectWithData(*written);
  FUZZ_CHECK(read && fuzz::Same(*read, platform::Value(platform::Array{platform::Value(platform::RepairedUTF8(text))})),
             "a text reads back well-formed: " + *written);
  return 0;
}
