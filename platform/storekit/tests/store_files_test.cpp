// The two files the store reads: the game's StoreKit configuration file and
// the store's own file of unfinished transactions.
#include <gtest/gtest.h>

#include <platform/foundation/plist.h>
#include <platform/storekit/store_files.h>

namespace {

using platform::ReadStoreKitConfiguration;

// Keeps the catalogue's order, so comparing the result checks the order as well as the contents.
std::vector<std::string> Identifiers(const platform::StoreKitConfiguration& configuration) {
  std::vector<std::string> identifiers;
  for (const auto& product : configuration.products) identifiers.push_back(product.productIdentifier);
  return identifiers;
}

// One file with a product in each kind of list. The keys "_unused" and "somethingNew" are there to
// show that unknown content is passed over without a problem line.
TEST(StoreKitConfigurationFile, ReadsProductsOfEveryListWithTheStorefrontsLocalization) {
  const std::string file = R"({
    "products": [
      {"productID": "gems", "type": "Consumable", "displayPrice": "0.99",
       "localizations": [{"locale": "en_US", "displayName": "Gems", "description": "Shiny"},
                         {"locale": "ja_JP", "displayName": "ジェム", "description": "光る"}]},
      {"productID": "noads", "type": "NonConsumable", "displayPrice": "1000",
       "localizations": [{"locale": "en_US", "displayName": "No Ads"}]}
    ],
    "nonRenewingSubscriptions": [{"productID": "season", "type": "NonRenewingSubscription", "displayPrice": "2.50",
                                  "localizations": []}],
    "subscriptionGroups": [{"name": "vip", "subscriptions": [
      {"productID": "vip.month", "type": "RecurringSubscription", "displayPrice": "9.99", "localizations": []}]}],
    "settings": {"_locale": "ja_JP", "_storefront": "JPN", "_failTransactionsEnabled": true, "_unused": 1},
    "version": {"major": 3, "minor": 0},
    "somethingNew": [1, 2, 3]
  })";
  std::vector<std::string> problems;
  const auto configuration = ReadStoreKitConfiguration(file, "Products.storekit", &problems);
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  // The order is that of the reader's calls: products, non-renewing subscriptions, then the
  // subscriptions of the groups.
  EXPECT_EQ(Identifiers(configuration), (std::vector<std::string>{"gems", "noads", "season", "vip.month"}));
  EXPECT_EQ(configuration.locale, "ja_JP");
  EXPECT_EQ(configuration.storefront, "JPN");
  EXPECT_TRUE(configuration.failTransactionsEnabled);
  EXPECT_EQ(configuration.products[0].localizedTitle, "ジェム");  // the storefront's localization
  EXPECT_EQ(configuration.products[0].localizedDescription, "光る");
  EXPECT_EQ(configuration.products[1].localizedTitle, "No Ads");  // else the first one
  // The list of localizations is empty here, so there is no first one to fall back on and the
  // title stays unset.
  EXPECT_FALSE(configuration.products[2].localizedTitle.has_value());
  EXPECT_EQ(configuration.products[0].price.stringValue(), "0.99");
  EXPECT_EQ(configuration.products[1].price.stringValue(), "1000");
  // The price is kept as a number, not as the file's text: "2.50" comes back without its trailing
  // zero.
  EXPECT_EQ(configuration.products[2].price.stringValue(), "2.5");
  EXPECT_EQ(configuration.products[1].type, "NonConsumable");
}

// Each case gives a products value, the identifiers that must still load and words to look for in
// the messages. Good products beside bad ones show that an entry is skipped without ending the
// list.
TEST(StoreKitConfigurationFile, BadProductsAreLeftOutWithALineNamingFileAndProduct) {
  struct Case {
    std::string products;
    std::vector<std::string> loaded;
    std::vector<std::string> mentioned;  // words each problem line holds
  } cases[] = {
      {R"([{"displayPrice": "1"}, {"productID": "ok", "displayPrice": "1"}])", {"ok"}, {"products[0]", "productID"}},
      {R"([{"productID": "", "displayPrice": "1"}])", {}, {"products[0]"}},
      {R"([{"productID": "neg", "displayPrice": "-1"}, {"productID": "ok", "displayPrice": "1"}])", {"ok"},
       {"neg", "-1"}},
      {R"([{"productID": "num", "displayPrice": 0.99}])", {}, {"num", "displayPrice"}},
      {R"([{"productID": "exp", "displayPrice": "1e3"}])", {}, {"exp"}},
      {R"([{"productID": "comma", "displayPrice": "0,99"}])", {}, {"comma"}},
      {R"([{"productID": "twice", "displayPrice": "1"}, {"productID": "twice", "displayPrice": "2"}])", {"twice"},
       {"twice", "products[1]"}},
      {R"([7, "x", null])", {}, {"products[0]", "products[1]", "products[2]"}},
      {R"({"productID": "x"})", {}, {"not a list"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    // The products value is pasted in as raw JSON, which lets the last case put an object where
    // the list belongs.
    const auto configuration =
        ReadStoreKitConfiguration(R"({"products": )" + c.products + "}", "/games/Shop.storekit", &problems);
    EXPECT_EQ(Identifiers(configuration), c.loaded) << c.products;
    ASSERT_FALSE(problems.empty()) << c.products;
    std::string all;
    for (const auto& problem : problems) {
      // rfind with position 0 can match only at the start, so this checks that the line begins
      // with the file name as given, folder included.
      EXPECT_EQ(problem.rfind("/games/Shop.storekit: ", 0), 0u) << problem;
      all += problem + "\n";
    }
    // Looks through the joined lines, so the words may be spread over several messages, as with
    // the three entries of [7, "x", null].
    for (const auto& word : c.mentioned) EXPECT_NE(all.find(word), std::string::npos) << word << " in " << all;
  }
}

// Both early exits of the reader are covered: "[1, 2]" and "\"products\"" are valid JSON with the
// wrong top level, the others fail to parse. In the cut-off text a product has already begun, yet
// nothing of it is kept.
TEST(StoreKitConfigurationFile, AFileThatIsNoConfigurationGivesNoProductsAndOneLine) {
  for (const std::string text : {"", "{", "[1, 2]", "\"products\"", "{\"products\": [{\"productID\": \"a\"", "\xff\xfe"}) {
    std::vector<std::string> problems;
    const auto configuration = ReadStoreKitConfiguration(text, "Products.storekit", &problems);
    EXPECT_TRUE(configuration.products.empty()) << text;
    EXPECT_EQ(problems.size(), 1u) << text;
    // The early exits return a fresh configuration, so the default locale must be in place.
    EXPECT_EQ(configuration.locale, "en_US");
  }
}

TEST(StoreKitQueueFile, RoundTripsAndRefusesWhatIsOutOfShape) {
  platform::StoreKitQueueFile file;
  file.nextTransactionNumber = 1000000000000042;
  // Between them the two transactions have each optional field both set and unset: the first has a
  // user name and no error, the second the reverse. One date has a fraction and the other is
  // whole.
  file.transactions = {{"1000000000000040", "gems", "player-7", 1, 1, 1714558830.5, std::nullopt, std::nullopt},
                       {"1000000000000041", "noads", std::nullopt, 1, 2, 1714558831, 2, "The payment was cancelled."}};
  // Shares its identifier with the first transaction, which the decoder must not take for a
  // duplicate.
  file.purchases = {{"1000000000000040", "gems", 1714558830.5}};
  // Written as XML here and as binary further down, so decoding is checked for both formats.
  const std::string bytes = *platform::PropertyListData(platform::EncodeStoreKitQueueFile(file),
                                                        platform::PropertyListFormat::XML);
  EXPECT_EQ(platform::DecodeStoreKitQueueFile(bytes), file);

  // From bytes that are no property list, through half a file and a root of the wrong kind, to a
  // dictionary with an unknown version. Each must also leave a reason in error.
  const std::string damaged[] = {
      "",
      "not a property list",
      bytes.substr(0, bytes.size() / 2),
      R"(<plist version="1.0"><array/></plist>)",
      R"(<plist version="1.0"><dict><key>version</key><integer>9</integer></dict></plist>)",
  };
  for (const auto& text : damaged) {
    std::string error;
    EXPECT_FALSE(platform::DecodeStoreKitQueueFile(text, &error).has_value()) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  // One bad entry spoils the file: a state the store does not know, an
  // identifier used twice.
  for (auto change : {+[](platform::StoreKitQueueFile& f) { f.transactions[0].state = 9; },
                      +[](platform::StoreKitQueueFile& f) { f.transactions[1].transactionIdentifier = f.transactions[0].transactionIdentifier; },
                      +[](platform::StoreKitQueueFile& f) { f.transactions[0].productIdentifier = ""; }}) {
    // Every change starts from a new copy of the good file, so just one thing is wrong at a time.
    // The second change, for example, gives both transactions the identifier 1000000000000040.
    auto bad = file;
    change(bad);
    // No error string is passed, so this also runs the decoder's failures with a null error.
    EXPECT_FALSE(platform::DecodeStoreKitQueueFile(*platform::PropertyListData(platform::EncodeStoreKitQueueFile(bad),
                                                                               platform::PropertyListFormat::Binary))
                     .has_value());
  }
}

}  // namespace
