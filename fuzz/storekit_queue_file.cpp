// The store's own file of unfinished transactions: any bytes either decode
// or are refused with a reason, never crash; what decodes is written again
// in both property-list formats and reads back the same.
#include <cstdint>
#include <string>

#include <platform/foundation/plist.h>
#include <platform/storekit/store_files.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto file = platform::DecodeStoreKitQueueFile(bytes, &error);
  if (!file) {
    FUZZ_CHECK(!error.empty(), "a refused file has a reason");
    return 0;
  }
  for (auto format : {platform::PropertyListFormat::XML, platform::PropertyListFormat::Binary}) {
    const auto written = platform::PropertyListData(platform::EncodeStoreKitQueueFile(*file), format);
    FUZZ_CHECK(written.has_value(), "a decoded file can be written again");
    FUZZ_CHECK(platform::DecodeStoreKitQueueFile(*written) == file, "a written file reads back the same");
  }
  return 0;
}
