// The records the kit hands to the game: their encoded strings, each taken
// apart as a game would (split on "|", "&" and "#", CR LF dropped, Base64
// decoded), their descriptions and their log records.
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include <platform/foundation/base64.h>
#include <platform/foundation/bundle.h>

#include "billing_test_support.h"

namespace {

using billing_test::DecodeField;
using billing_test::DecodeFields;
using billing_test::DecodeTransactions;
using billing_test::Split;
using Strings = std::vector<std::string>;

// Builds a store transaction whose state follows from `error`: failed when one is given, purchased
// otherwise. The date is fixed so that descriptions can be compared as whole strings: 1714558830
// is 19844 days and 37230 seconds after the epoch, which prints as 2024-05-01 10:20:30 +0000.
std::shared_ptr<platform::SKPaymentTransaction> Transaction(const std::string& identifier, const std::string& product,
                                                            std::optional<std::string> payload = std::nullopt,
                                                            std::shared_ptr<platform::Error> error = nullptr) {
  auto payment = std::make_shared<platform::SKMutablePayment>();
  payment->setProductIdentifier(product);
  // The payload travels as the payment's application username, and the purchase result's payload()
  // gives it back. An absent payload and an empty one stay distinct all the way into the encoded
  // record.
  payment->setApplicationUsername(std::move(payload));
  // make_shared takes its arguments by reference, so `error` is moved from inside the call, after
  // the state has been chosen from it.
  return std::make_shared<platform::SKPaymentTransaction>(
      identifier, payment, error ? platform::SKPaymentTransactionStateFailed : platform::SKPaymentTransactionStatePurchased,
      platform::Date{1'714'558'830.0}, std::move(error));
}

// The price must be a valid decimal text, because the parsed number is dereferenced unchecked. It
// is passed as text rather than as a double so that "0.99" comes out as exactly "0.99".
std::shared_ptr<platform::SKProduct> Product(const std::string& identifier, const std::string& title,
                                             const std::string& price, const std::string& locale) {
  return std::make_shared<platform::SKProduct>(identifier, title, "about " + title,
                                               *platform::DecimalNumber::decimalNumberWithString(price),
                                               platform::Locale(locale));
}

std::string ReceiptPath() { return *platform::Bundle::main().appStoreReceiptURL(); }

// The receipt is one file on disk that the purchase results read by themselves, so it is state
// shared by all tests using this fixture. Removing it on both sides makes each of them start
// without a receipt, even after an interrupted run. Removing a path that does not exist is not an
// error.
class ReceiptFile : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(ReceiptPath()); }
  void TearDown() override { std::filesystem::remove(ReceiptPath()); }
};

// --- Fields -----------------------------------------------------------------------------

TEST(BillingFieldEncoding, CutsLongTextsIntoLinesOf64AndKeepsUtf8) {
  // Three bytes become four Base64 characters, so a line of 64 characters holds 48 bytes. 49 bytes
  // make 68 characters, cut as 64 + 4; 97 bytes make 132, cut as 64 + 64 + 4. The UTF-8 text
  // counts by bytes, not letters: 67 bytes make 92 characters, hence two lines. The empty text
  // counts as one line because splitting it yields one empty piece.
  struct Case {
    std::string text;
    std::size_t lines;
  } cases[] = {
      {"", 1},
      {std::string(48, 'a'), 1},  // 64 characters of Base64: no line break
      {std::string(49, 'a'), 2},
      {std::string(96, 'b'), 2},
      {std::string(97, 'b'), 3},
      {"Édelsteine für 0,99 € — 宝石 " + std::string(30, 'x'), 2},  // over 48 UTF-8 bytes
  };
  for (const auto& c : cases) {
    const std::string field = TovelBillingKitUtil::encode({c.text});
    // The break stands between lines and not after the last one; a trailing CR LF would add an
    // empty piece and fail the 48-byte case.
    const auto lines = Split(field, "\r\n");
    EXPECT_EQ(lines.size(), c.lines) << c.text;
    // Every line but the last must be full. Writing the bound as i + 1 < size avoids subtracting
    // from an unsigned size.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 64u) << c.text;
    EXPECT_LE(lines.back().size(), 64u);
    EXPECT_EQ(DecodeField(field), c.text);
    // The three delimiters lie outside the Base64 alphabet, which is what lets a game split the
    // string first and decode the pieces afterwards.
    EXPECT_EQ(field.find_first_of("|&#"), std::string::npos);
  }
  EXPECT_EQ(TovelBillingKitUtil::encode({}), "");
}

TEST(BillingFieldEncoding, AbsentAndNonTextValuesBecomeTheNullText) {
  // Of these six values only the text gets through. Numbers and booleans are not converted, so a
  // caller that wants one in a record has to turn it into text first, as boolString does for
  // flags.
  const std::string encoded =
      TovelBillingKitUtil::encode({platform::Value(), platform::Value::null(), 42, true, platform::Array{"x"}, "x"});
  EXPECT_EQ(DecodeFields(encoded), (Strings{"__null__", "__null__", "__null__", "__null__", "__null__", "x"}));
  // safeItem itself yields a null value for an absent one; the "__null__" text appears in the
  // encoded field.
  EXPECT_TRUE(TovelBillingKitUtil::safeItem(platform::Value()).isNull());
  // asString() is tested before it is dereferenced, so a lost text shows up as a mismatch with ""
  // instead of ending the test program.
  EXPECT_EQ(TovelBillingKitUtil::safeItem("text").asString() ? *TovelBillingKitUtil::safeItem("text").asString() : "",
            "text");
}

TEST(BillingFieldEncoding, ConstantsVersionAndSmallTexts) {
  // Games parse the strings with these exact texts, so changing one of the delimiters or error
  // texts breaks the reading side.
  EXPECT_STREQ(kNullString, "__null__");
  EXPECT_STREQ(kDeliminator, "|");
  EXPECT_STREQ(kListDeliminator, "&");
  EXPECT_STREQ(kRetryDeliminator, "#");
  EXPECT_STREQ(kSignature, "");
  EXPECT_STREQ(kUnknownError, "0");
  EXPECT_STREQ(kUserCancelled, "1");
  EXPECT_STREQ(kBillingNotAvailable, "2");
  EXPECT_EQ(TovelBillingKitVersionNumber, 1.0);
  EXPECT_STREQ(reinterpret_cast<const char*>(TovelBillingKitVersionString),
               "@(#)PROGRAM:TovelBillingKit  PROJECT:TovelBillingKit-1\n");
  EXPECT_EQ(TovelBillingKitUtil::boolString(true), "true");
  EXPECT_EQ(TovelBillingKitUtil::boolString(false), "false");
  // The store's codes and the texts sent to the game are numbered differently: code 2 gives "1"
  // (kUserCancelled) and code 4 gives "2" (kBillingNotAvailable). The rest of the codes here,
  // including 1, negative ones and the largest 64-bit value, fall back to "0" (kUnknownError).
  for (auto [code, text] : std::vector<std::pair<std::int64_t, std::string>>{
           {2, "1"}, {4, "2"}, {0, "0"}, {1, "0"}, {5, "0"}, {-2, "0"}, {3, "0"}, {INT64_MAX, "0"}}) {
    EXPECT_EQ(TovelBillingKitUtil::errorCodeString(code), text) << code;
  }
}

TEST(BillingLocaleLookups, CurrencyCountryAndLanguage) {
  // A currency keyword in the identifier overrides the currency and leaves the country alone, so
  // "en_US@currency=EUR" gives EUR with US. "fr" names no region, so both currency and country are
  // absent rather than empty.
  struct Case {
    std::string locale;
    std::optional<std::string> currency, country, language;
  } cases[] = {
      {"en_US", "USD", "US", "en"},
      {"ja_JP", "JPY", "JP", "ja"},
      {"de_DE", "EUR", "DE", "de"},
      {"en_US@currency=EUR", "EUR", "US", "en"},
      {"fr", std::nullopt, std::nullopt, "fr"},
  };
  for (const auto& c : cases) {
    const platform::Locale locale(c.locale);
    EXPECT_EQ(TovelBillingKitUtil::currencyCodeForLocale(locale), c.currency) << c.locale;
    EXPECT_EQ(TovelBillingKitUtil::countryCodeForLocale(locale), c.country) << c.locale;
    EXPECT_EQ(TovelBillingKitUtil::languageCodeForLocale(locale), c.language) << c.locale;
  }
}

// The one formatter is shared: lookups made at once must each read their own
// locale's code.
TEST(BillingLocaleLookups, ConcurrentCurrencyLookupsReadTheirOwnLocale) {
  const std::pair<const char*, const char*> locales[] = {{"en_US", "USD"}, {"ja_JP", "JPY"}, {"de_DE", "EUR"},
                                                         {"en_GB", "GBP"}};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (const auto& [locale, code] : locales) {
    // The two pointers are copied into the closure because the loop's bindings end with each pass;
    // they point to string literals, which outlive the threads. `wrong` is shared by reference and
    // therefore atomic.
    threads.emplace_back([&wrong, locale = locale, code = code] {
      const platform::Locale l(locale);
      // Many repeats make the threads' lookups overlap. A single lookup each could finish before
      // the next thread starts and show nothing about sharing.
      for (int i = 0; i < 2000; ++i) {
        if (TovelBillingKitUtil::currencyCodeForLocale(l) != code) ++wrong;
      }
    });
  }
  // All threads must be joined before the count is read, and before `wrong` goes out of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// --- Results and log records --------------------------------------------------------------

TEST(BillingResult, InitialisationResultStringDescriptionAndLogRecord) {
  auto result = TovelBillingKitResult::init(true, 0, "Tovel Billing Kit initialized successfully.");
  // The encoded string carries the flag and the message but not the code, which appears in the
  // description alone.
  EXPECT_EQ(DecodeFields(result->encodedStringRepresentation()),
            (Strings{"true", "Tovel Billing Kit initialized successfully."}));
  const std::string description =
      "Result - (success:true) - (code:0) - (message:Tovel Billing Kit initialized successfully.)";
  EXPECT_EQ(result->description(), description);
  auto log = result->logRepresentation();
  EXPECT_EQ(log->message(), description);
  EXPECT_FALSE(log->purchaseInProgress());
}

TEST(BillingResult, AbsentMessageAndNegativeCode) {
  // An absent message is written in two ways: "__null__" in the string for the game and "(null)"
  // in the description. Code that looks for one form will not find the other.
  auto result = TovelBillingKitResult::init(false, -7, std::nullopt);
  EXPECT_EQ(DecodeFields(result->encodedStringRepresentation()), (Strings{"false", "__null__"}));
  EXPECT_EQ(result->description(), "Result - (success:false) - (code:-7) - (message:(null))");
}

TEST(BillingLog, StringAndDescription) {
  struct Case {
    std::optional<std::string> message;
    bool purchase;
    Strings fields;
    std::string description;
  } cases[] = {
      {"Fetch products started.", false, {"Fetch products started.", "false"},
       " - (iap:false) - (message:Fetch products started.)"},
      {"", true, {"", "true"}, " - (iap:true) - (message:)"},
      {std::nullopt, true, {"__null__", "true"}, " - (iap:true) - (message:(null))"},
  };
  for (const auto& c : cases) {
    auto log = TovelBillingKitLog::log(c.message, c.purchase);
    const std::string encoded = log->encodedStringRepresentation();
    EXPECT_EQ(DecodeFields(encoded), c.fields);
    EXPECT_EQ(log->description(), c.description);
    // An empty message still takes its place as an empty field, so the string starts with the
    // delimiter. That keeps the purchase flag second and tells an empty message from an absent
    // one, which is sent as "__null__".
    if (c.message && c.message->empty()) {
      EXPECT_EQ(encoded.front(), '|');
    }
  }
}

TEST(BillingQueryResult, ProductsGiveAGroupOfFourFieldsEach) {
  // Making the result from a product list alone implies success with code 0 and the standard
  // message.
  auto result = TovelBillingKitIAPQueryResult::init(
      {Product("com.example.gems", "Gems", "0.99", "en_US"), Product("com.example.pass", "Pass", "1000", "ja_JP")});
  EXPECT_TRUE(result->success());
  EXPECT_EQ(result->code(), 0);
  // After the flag come four fields per product, so n products give 1 + 4n fields: 9 for these
  // two. Groups are joined by the same "|" as fields, so a reader has to step through them by
  // four.
  EXPECT_EQ(DecodeFields(result->encodedStringRepresentation()),
            (Strings{"true", "p", "USD", "com.example.gems", "0.99", "p", "JPY", "com.example.pass", "1000"}));
  EXPECT_EQ(result->description(),
            "Result - (success:true) - (code:0) - (message:Products fetched successfully.)"
            " com.example.gems-Gems-Gems-0.99-USD com.example.pass-Pass-Pass-1000-JPY");
  EXPECT_FALSE(result->logRepresentation()->purchaseInProgress());
}

// A failed query sends nothing but "false"; its code and message stay on the kit's side, in the
// description. A success without products sends the same "true" whether it was made from a flag or
// from an empty list.
TEST(BillingQueryResult, FailuresAndEmptySuccessesCarryTheirFlagAlone) {
  struct Case {
    std::shared_ptr<TovelBillingKitIAPQueryResult> result;
    Strings fields;
  } cases[] = {
      {TovelBillingKitIAPQueryResult::init(false, 5, "No products found."), {"false"}},
      {TovelBillingKitIAPQueryResult::init(false, 1, std::nullopt), {"false"}},
      {TovelBillingKitIAPQueryResult::init(true, 0, "ok"), {"true"}},
      {TovelBillingKitIAPQueryResult::init(TovelBillingKitIAPQueryResult::Products{}), {"true"}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeFields(c.result->encodedStringRepresentation()), c.fields);
  // A product whose locale has no currency: the field carries the null text.
  auto noCurrency = TovelBillingKitIAPQueryResult::init({Product("a", "A", "1.5", "fr")});
  // The missing currency still fills its place. Dropping the field would shift the identifier and
  // price and break the stepping by four.
  EXPECT_EQ(DecodeFields(noCurrency->encodedStringRepresentation()), (Strings{"true", "p", "__null__", "a", "1.5"}));
  EXPECT_EQ(noCurrency->products()->size(), 1u);
}

// --- Purchase results ---------------------------------------------------------------------------

TEST_F(ReceiptFile, SuccessWithoutPayloadOrReceipt) {
  auto result = TovelBillingKitIAPPurchaseResult::initWithSuccessfulTransactions({Transaction("1000", "gems")}, false);
  const std::string encoded = result->encodedStringRepresentation();
  auto decoded = DecodeTransactions(encoded);
  ASSERT_EQ(decoded.records.size(), 1u);
  // A purchase record has five fields: transaction identifier, product, payload, receipt and a
  // last one that is empty here. With no receipt file, the receipt field holds the null text.
  EXPECT_EQ(decoded.records[0], (Strings{"1000", "gems", "__null__", "__null__", ""}));
  EXPECT_EQ(decoded.retry, "false");
  // The empty fifth field leaves its "|" in front of the "#". The retry flag after the "#" is
  // plain text, not Base64, unlike the fields before it.
  EXPECT_EQ(encoded.substr(encoded.size() - 7), "|#false");
  EXPECT_EQ(result->message(), "Product(s) purchased successfully.");
  EXPECT_FALSE(result->payload().has_value());
  EXPECT_FALSE(result->receipt().has_value());

  // The string is built from the current state at each call, so a flag changed after construction
  // shows in the next string.
  result->setRetry(true);
  EXPECT_EQ(DecodeTransactions(result->encodedStringRepresentation()).retry, "true");
  EXPECT_NE(result->description().find(" - (retry:true)"), std::string::npos);
}

TEST_F(ReceiptFile, ThreeTransactionsShareOneReceiptField) {
  // The byte 0xff cannot occur in UTF-8, so this receipt survives only if the file is handled as
  // raw bytes and not as text.
  const std::string bytes("bplist00\x01\x02\xff receipt bytes", 24);
  test_support::WriteFile(ReceiptPath(), bytes);
  auto result = TovelBillingKitIAPPurchaseResult::initWithSuccessfulTransactions(
      {Transaction("1", "gems", "player-7"), Transaction("2", "pass"), Transaction("3", "gems", "")}, true);
  const std::string encoded = result->encodedStringRepresentation();
  // Three records are joined by two "&", with none at the end. Counting them in the raw string
  // works because Base64 contains no "&".
  EXPECT_EQ(std::count(encoded.begin(), encoded.end(), '&'), 2);
  auto decoded = DecodeTransactions(encoded);
  // The retry flag belongs to the whole string and is written once, after the last record, not
  // once per transaction.
  EXPECT_EQ(decoded.retryDelimiters, 1u);
  EXPECT_EQ(decoded.retry, "true");
  ASSERT_EQ(decoded.records.size(), 3u);
  const Strings ids{"1", "2", "3"}, products{"gems", "pass", "gems"}, payloads{"player-7", "__null__", ""};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(decoded.records[i][0], ids[i]);
    EXPECT_EQ(decoded.records[i][1], products[i]);
    EXPECT_EQ(decoded.records[i][2], payloads[i]);
    // The receipt field holds the file's Base64, encoded once more.
    const auto file = platform::Base64Decode(decoded.records[i][3]);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(std::string(file->begin(), file->end()), bytes);
    EXPECT_EQ(decoded.records[i][4], "");
  }
  // receipt() is encoded once, while the record's field is encoded twice. A game that decodes the
  // field gets this Base64 text and must decode again to reach the bytes.
  EXPECT_EQ(result->receipt(), platform::Base64Encode(bytes));
}

TEST_F(ReceiptFile, ReceiptIsReadAnewAtEveryCall) {
  // The result is made while no receipt exists, so whatever it reports later must come from
  // reading the file at that moment and not at construction.
  auto result = TovelBillingKitIAPPurchaseResult::initWithSuccessfulTransactions({Transaction("9", "gems")}, false);
  EXPECT_NE(result->description().find(" - (receipt:(null))"), std::string::npos);
  test_support::WriteFile(ReceiptPath(), "first");
  EXPECT_EQ(DecodeTransactions(result->encodedStringRepresentation()).records[0][3], platform::Base64Encode("first"));
  test_support::WriteFile(ReceiptPath(), "second");
  EXPECT_NE(result->logRepresentation()->message()->find("(receipt:" + platform::Base64Encode("second") + ")"),
            std::string::npos);
  // A folder in the file's place cannot be read: absent, not a crash.
  std::filesystem::remove(ReceiptPath());
  // The file had to be removed first, since a folder cannot be created over it. The folder stays
  // empty, so a plain remove can delete it again.
  std::filesystem::create_directories(ReceiptPath());
  EXPECT_FALSE(result->receipt().has_value());
  std::filesystem::remove(ReceiptPath());
}

TEST_F(ReceiptFile, EmptySuccessListGivesTheEmptyText) {
  // Without transactions even the retry flag is dropped: true is passed, yet the result is an
  // empty text with no "#". A reader has to accept that as a possible string.
  EXPECT_EQ(TovelBillingKitIAPPurchaseResult::initWithSuccessfulTransactions({}, true)->encodedStringRepresentation(), "");
  EXPECT_EQ(TovelBillingKitUtil::encodeTransactions(std::nullopt, "r", false), "");
}

TEST_F(ReceiptFile, FailureStrings) {
  // A failure is laid out differently from a success: error text, message, product and retry flag,
  // four encoded fields. The first is the translated code, so 4 becomes "2", 5 becomes "0" and 2
  // becomes "1". The explicit std::optional<std::string> picks the overload that takes a product
  // identifier instead of a transaction.
  struct Case {
    std::shared_ptr<TovelBillingKitIAPPurchaseResult> result;
    Strings fields;
  } cases[] = {
      {TovelBillingKitIAPPurchaseResult::initWithErrorCode(4, "This device is not able or allowed to make payments.",
                                                           std::optional<std::string>("gems")),
       {"2", "This device is not able or allowed to make payments.", "gems", "false"}},
      {TovelBillingKitIAPPurchaseResult::initWithErrorCode(5, "Null or empty product identifier.",
                                                           std::optional<std::string>("")),
       {"0", "Null or empty product identifier.", "", "false"}},
      {TovelBillingKitIAPPurchaseResult::initWithErrorCode(
           2, "The payment was cancelled.",
           Transaction("77", "pass", "p1", platform::SKErrorWithCode(platform::SKErrorPaymentCancelled)), true),
       {"1", "The payment was cancelled.", "pass", "true"}},
      {TovelBillingKitIAPPurchaseResult::init(false, 1, "Exception (X) y"), {"0", "Exception (X) y", "__null__", "false"}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeFields(c.result->encodedStringRepresentation()), c.fields);
  // Given a transaction, the result takes product and payload from its payment; given just a
  // product identifier, it has no payload.
  EXPECT_EQ(cases[2].result->payload(), "p1");
  EXPECT_EQ(cases[2].result->product(), "pass");
  EXPECT_FALSE(cases[0].result->payload().has_value());
}

TEST_F(ReceiptFile, Descriptions) {
  test_support::WriteFile(ReceiptPath(), "R");
  const std::string receipt = platform::Base64Encode("R");
  auto success = TovelBillingKitIAPPurchaseResult::initWithSuccessfulTransactions(
      {Transaction("11", "gems", "player-7"), Transaction("12", "pass")}, false);
  // Each purchase gets a zero-based index, and the retry flag and receipt, though common to all,
  // are repeated for each. The receipt appears here encoded once, as receipt() returns it.
  EXPECT_EQ(success->description(),
            "Result - (success:true) - (code:0) - (message:Product(s) purchased successfully.)"
            " - Purchase Index:0 => - (product:gems) - (retry:false) - (transaction:11)"
            " - (date:2024-05-01 10:20:30 +0000) - (payload:player-7) - (receipt:" + receipt + ")"
            " - Purchase Index:1 => - (product:pass) - (retry:false) - (transaction:12)"
            " - (date:2024-05-01 10:20:30 +0000) - (payload:(null)) - (receipt:" + receipt + ")");
  // Purchase results mark their log record as part of a purchase, whereas initialisation and query
  // results leave that flag false.
  EXPECT_TRUE(success->logRepresentation()->purchaseInProgress());
  EXPECT_EQ(success->logRepresentation()->message(), success->description());

  auto failed = TovelBillingKitIAPPurchaseResult::initWithErrorCode(
      2, "The payment was cancelled.",
      Transaction("13", "gems", std::nullopt, platform::SKErrorWithCode(platform::SKErrorPaymentCancelled)), false);
  // A failure with a transaction lists the same details as a purchase, but without an index.
  EXPECT_EQ(failed->description(),
            "Result - (success:false) - (code:2) - (message:The payment was cancelled.) - (product:gems)"
            " - (retry:false) - (transaction:13) - (date:2024-05-01 10:20:30 +0000) - (payload:(null))"
            " - (receipt:" + receipt + ")");
  auto noTransaction = TovelBillingKitIAPPurchaseResult::initWithErrorCode(5, "No products found.",
                                                                           std::optional<std::string>(std::nullopt));
  // Without a transaction the text ends after the product. The receipt is left out too, although
  // the file exists at this point.
  EXPECT_EQ(noTransaction->description(),
            "Result - (success:false) - (code:5) - (message:No products found.) - (product:(null))");
}

}  // namespace
