// The property-list reader and writer, binary and XML (platform/foundation
// plist.h). The input is read as a property list of either format; whatever
// the reader accepts is written in both formats and must read back the same
// value, and a second round trip keeps what the first gave exactly. The
// same holds for a value made from the input and written first. The reader
// decides an integer's kind by its value, so signed and unsigned ones match
// by value; the XML form keeps dates to the whole second, and libplist
// writes -0 there as 0.0.
#include <cstdint>
#include <string>

#include <platform/foundation/plist.h>

#include "fuzz_support.h"

namespace {

using platform::PropertyListFormat;

// Writes the value in the format and reads it back: the value must survive.
void CheckRoundTrip(const platform::Value& value, PropertyListFormat format) {
  const bool xml = format == PropertyListFormat::XML;
  std::string error;
  const auto written = platform::PropertyListData(value, format, &error);
  FUZZ_CHECK(written.has_value() == platform::IsPropertyListValue(value),
             "the writer takes exactly the values the formats can hold: " + error);
  if (!written) return;
  const auto read = platform::PropertyListFromData(*written, &error);
  FUZZ_CHECK(read.has_value(), "what the writer wrote reads back: " + error);
  FUZZ_CHECK(fuzz::Same(*read, value, {.integersByValue = true, .dateTolerance = xml ? 1.0 : 0.0, .signOfZero = !xml}),
             "the value read back is the one written: " + value.description() + " read back as " + read->description());
  // Once through the writer a value is settled: a second round keeps it
  // exactly, kinds and all.
  const auto again = platform::PropertyListData(*read, format, &error);
  FUZZ_CHECK(again.has_value(), "what was read back can be written again: " + error);
  const auto readAgain = platform::PropertyListFromData(*again, &error);
  FUZZ_CHECK(readAgain && fuzz::Same(*readAgain, *read), "a second round trip changes nothing: " + error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto value = platform::PropertyListFromData(bytes)) {
    CheckRoundTrip(*value, PropertyListFormat::Binary);
    CheckRoundTrip(*value, PropertyListFormat::XML);
  }
  // The writer's side: a value of every kind the formats hold.
  fuzz::Input input(data, size);
  const platform::Value made = fuzz::MakeValue(input, 4, {.dates = true, .data = true});
  CheckRoundTrip(made, input.byte() % 2 ? PropertyListFormat::XML : PropertyListFormat::Binary);
  return 0;
}
