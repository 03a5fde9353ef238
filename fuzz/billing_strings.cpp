// The billing kit's encoded strings, taken apart as a game does (split on
// "#", "&" and "|", CR LF dropped, each field Base64-decoded): every record
// made from any texts, codes and flags decodes back to its own values, an
// absent value to "__null__", and no field line is longer than 64 characters.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <platform/foundation/base64.h>
#include <TovelBillingKit/TovelBillingKit.h>

#include "fuzz_support.h"

namespace {

// Keeps empty parts, so the result holds one part more than there are delimiters: "a|" gives "a"
// and "", and an empty text gives one empty part. The checks below rely on this to count fields
// and to see an empty last field.
std::vector<std::string> Split(const std::string& text, char delimiter) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == delimiter) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// Undoes the line wrapping while checking it, then decodes what is left. A field of 120 bytes is
// 160 Base64 characters, so it must arrive as lines of 64, 64 and 32.
std::string DecodeField(const std::string& field) {
  std::string joined;
  std::size_t lineLength = 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\r') {
      // The bounds test comes first so that a CR ending the field fails the check instead of
      // reading past it. A break after a shorter line, or at the very start, fails too.
      FUZZ_CHECK(i + 1 < field.size() && field[i + 1] == '\n' && lineLength == 64, "a line break follows 64 characters");
      ++i;
      lineLength = 0;
      continue;
    }
    // The count goes up inside the check, which evaluates its condition once; a 65th character
    // without a break ends the run.
    FUZZ_CHECK(++lineLength <= 64, "a field line holds at most 64 characters");
    joined += field[i];
  }
  const auto bytes = platform::Base64Decode(joined);
  FUZZ_CHECK(bytes.has_value(), "a field is Base64: " + field);
  return std::string(bytes->begin(), bytes->end());
}

// Splitting must come before decoding: a "|" inside a text is still Base64 at this point and
// cannot be mistaken for a delimiter.
std::vector<std::string> DecodeFields(const std::string& encoded) {
  std::vector<std::string> fields;
  for (const auto& field : Split(encoded, '|')) fields.push_back(DecodeField(field));
  return fields;
}

// Absent when the chosen byte is a multiple of 5, which includes input that has run out. A present
// text may be empty or hold any bytes, delimiters included.
std::optional<std::string> MaybeText(fuzz::Input& input) {
  if (input.choice(5) == 0) return std::nullopt;
  return input.text(120);
}

std::string Expected(const std::optional<std::string>& text) { return text.value_or("__null__"); }

std::shared_ptr<platform::SKPaymentTransaction> MakeTransaction(fuzz::Input& input) {
  auto payment = std::make_shared<platform::SKMutablePayment>();
  payment->setProductIdentifier(MaybeText(input));
  payment->setApplicationUsername(MaybeText(input));
  return std::make_shared<platform::SKPaymentTransaction>(MaybeText(input), payment,
                                                          platform::SKPaymentTransactionStatePurchased,
                                                          platform::Date{input.number()});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);

  const bool success = input.byte() & 1;
  const std::int64_t code = input.integer();
  const auto message = MaybeText(input);
  const auto result = TovelBillingKitResult::init(success, code, message);
  // Comparing whole vectors also checks the number of fields. The code is not among them.
  FUZZ_CHECK(DecodeFields(result->encodedStringRepresentation()) ==
                 (std::vector<std::string>{success ? "true" : "false", Expected(message)}),
             "a result decodes to its flag and message");
  const auto log = TovelBillingKitLog::log(message, success);
  FUZZ_CHECK(DecodeFields(log->encodedStringRepresentation()) ==
                 (std::vector<std::string>{Expected(message), success ? "true" : "false"}),
             "a log record decodes to its message and flag");

  const auto product = MaybeText(input);
  const auto failure = TovelBillingKitIAPPurchaseResult::initWithErrorCode(code, message, product);
  // The expected code text comes from the kit's own errorCodeString, so this checks where it is
  // placed, not which text a code maps to.
  FUZZ_CHECK(DecodeFields(failure->encodedStringRepresentation()) ==
                 (std::vector<std::string>{TovelBillingKitUtil::errorCodeString(code), Expected(message),
                                           Expected(product), "false"}),
             "a purchase failure decodes to its code text, message, product and flag");

  std::vector<std::shared_ptr<platform::SKPaymentTransaction>> transactions(input.choice(4));
  for (auto& transaction : transactions) transaction = MakeTransaction(input);
  const auto receipt = MaybeText(input);
  const bool retry = input.byte() & 1;
  const std::string encoded = TovelBillingKitUtil::encodeTransactions(transactions, receipt, retry);
  // Handled apart because splitting an empty text gives one part, which would fail the two-part
  // check below.
  if (transactions.empty()) {
    FUZZ_CHECK(encoded.empty(), "no transactions give the empty text");
    return 0;
  }
  const auto parts = Split(encoded, '#');
  FUZZ_CHECK(parts.size() == 2 && parts[1] == (retry ? "true" : "false"), "one \"#\" and the plain flag end the string");
  const auto records = Split(parts[0], '&');
  // Must hold before the loop, which uses a record's index to pick its transaction.
  FUZZ_CHECK(records.size() == transactions.size(), "one record per transaction");
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& t = transactions[i];
    // The one receipt is repeated in every record. The empty signature means a record ends in "|",
    // which Split turns into a fifth, empty field.
    FUZZ_CHECK(DecodeFields(records[i]) ==
                   (std::vector<std::string>{Expected(t->transactionIdentifier()),
                                             Expected(t->payment()->productIdentifier()),
                                             Expected(t->payment()->applicationUsername()), Expected(receipt), ""}),
               "a record decodes to its transaction's values, the receipt and the empty signature");
  }
  return 0;
}
