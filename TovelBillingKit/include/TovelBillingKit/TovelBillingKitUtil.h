// TovelBillingKitUtil: the rules of the billing kit's encoded strings, and a
// few locale lookups for the game.
//
// A field is the Base64 encoding (RFC 4648, "=" padding) of a text's UTF-8
// bytes, cut into lines of 64 characters joined by CR LF (no line break after
// the last line); a value that is not a text (an absent one included) is
// encoded as the text kNullString. Fields are joined with kDeliminator. A
// successful purchase carries one record of five fields per transaction
// (identifier, product, payload, receipt, kSignature), the records joined
// with kListDeliminator, then kRetryDeliminator and the plain text "true" or
// "false". None of "|", "&" and "#" occurs in Base64, so the game splits on
// them, drops the CR LF pairs inside a field and decodes it
// (platform::Base64Decode skips line breaks):
//
//   for (const auto& field : Split(result->encodedStringRepresentation(), kDeliminator)) {
//     auto bytes = platform::Base64Decode(field);   // kNullString: absent
//   }
//
// No instances. Threads: every operation may be called from any thread; the
// currency lookup shares one formatter under a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <platform/foundation/locale.h>
#include <platform/foundation/value.h>
#include <platform/storekit/payment_queue.h>

#include <TovelBillingKit/TovelBillingKitExport.h>

// The texts that the encoder uses, for the game to take the strings apart.
TOVEL_BILLING_KIT_EXPORT extern const char* const kNullString;        // "__null__": an absent field, before encoding
TOVEL_BILLING_KIT_EXPORT extern const char* const kDeliminator;       // "|": between fields
TOVEL_BILLING_KIT_EXPORT extern const char* const kListDeliminator;   // "&": between transaction records
TOVEL_BILLING_KIT_EXPORT extern const char* const kRetryDeliminator;  // "#": before the retry flag
TOVEL_BILLING_KIT_EXPORT extern const char* const kSignature;         // "": a transaction record's fifth field
// The error-code texts of a failed purchase.
TOVEL_BILLING_KIT_EXPORT extern const char* const kUnknownError;         // "0": every other store error
TOVEL_BILLING_KIT_EXPORT extern const char* const kUserCancelled;        // "1": the payment was cancelled (2)
TOVEL_BILLING_KIT_EXPORT extern const char* const kBillingNotAvailable;  // "2": payments are not allowed (4)

class TOVEL_BILLING_KIT_EXPORT TovelBillingKitUtil {
 public:
  TovelBillingKitUtil() = delete;

  // The fields of the values, in order, joined with "|"; "" for no values.
  static std::string encode(const platform::Array& values);
  // The transaction string: "" for no transactions.
  static std::string encodeTransactions(const std::optional<std::vector<std::shared_ptr<platform::SKPaymentTransaction>>>& transactions,
                                        const std::optional<std::string>& receipt, bool retry);
  // "true" or "false".
  static std::string boolString(bool value);
  // The value itself, or the null marker when it is absent.
  static platform::Value safeItem(const platform::Value& value);
  // "1" for the store's code 2 (cancelled), "2" for 4 (not allowed), else "0".
  static std::string errorCodeString(std::int64_t code);
  // The ISO 4217 code of the locale's currency, or nothing.
  static std::optional<std::string> currencyCodeForLocale(const platform::Locale& locale);
  static std::optional<std::string> countryCodeForLocale(const platform::Locale& locale);
  static std::optional<std::string> languageCodeForLocale(const platform::Locale& locale);
};
