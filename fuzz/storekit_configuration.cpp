// The game's StoreKit configuration file as the store reads it: any bytes
// give a catalogue (possibly empty) without a crash; each product loaded has
// an identifier of its own and a price whose text reads back as the same
// number; each problem names the file.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <platform/storekit/store_files.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> problems;
  const auto configuration = platform::ReadStoreKitConfiguration(bytes, "Products.storekit", &problems);
  std::set<std::string> identifiers;
  for (const auto& product : configuration.products) {
    FUZZ_CHECK(!product.productIdentifier.empty(), "a loaded product has an identifier");
    FUZZ_CHECK(identifiers.insert(product.productIdentifier).second, "each identifier is loaded once");
    const std::string price = product.price.stringValue();
    const auto again = platform::DecimalNumber::decimalNumberWithString(price);
    FUZZ_CHECK(again && *again == product.price, "a price's text reads back as the same number: " + price);
  }
  for (const auto& problem : problems) {
    FUZZ_CHECK(problem.rfind("Products.storekit: ", 0) == 0, "a problem names the file: " + problem);
  }
  FUZZ_CHECK(!configuration.locale.empty(), "there is always a storefront locale");
  return 0;
}
