/*
 * Turns the JSON product configuration and the property list of transactions and purchases into
 * plain structs, and writes the second one back. The two readers treat bad input differently: the
 * configuration reader leaves out a bad product, adds a line to the problem list and goes on,
 * while the queue decoder gives up the whole file at its first failure. Reader and Decoder each
 * hold the state of a single call, so calls share nothing that changes. Nothing here opens a file:
 * callers pass the bytes, and the configuration's file name serves only as a prefix for messages.
 */
#include <platform/storekit/store_files.h>

#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include <platform/foundation/plist.h>

namespace platform {
namespace {

using json = nlohmann::json;

// A missing key, a value that is not a string and a parent that is not an object all give nullopt,
// so callers need not check the shape first. A price written as the JSON number 0.99 therefore
// counts as absent.
std::optional<std::string> TextAt(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The localization for the storefront's locale, else the first one.
const json* Localization(const json& product, const std::string& locale) {
  // The result points into the parsed document and is valid only as long as that document lives.
  auto localizations = product.find("localizations");
  if (localizations == product.end() || !localizations->is_array() || localizations->empty()) return nullptr;
  for (const json& localization : *localizations) {
    // An entry without a locale compares as nullopt and so does not match.
    if (TextAt(localization, "locale") == locale) return &localization;
  }
  // The check above has ruled out an empty list, on which front() would be undefined.
  return &localizations->front();
}

// State for reading one configuration. The set of seen identifiers spans the lists, so a
// subscription with the identifier of an earlier product is a duplicate too. fileName is a
// reference, so the caller's string must outlive the reader.
struct Reader {
  const std::string& fileName;
  std::vector<std::string>* problems;
  StoreKitConfiguration configuration;
  std::set<std::string> seen;

  void problem(const std::string& text) {
    if (problems) problems->push_back(fileName + ": " + text);
  }

  void readProducts(const json& list, const char* listName) {
    if (!list.is_array()) {
      // Member gives null for an absent key, so a missing list passes silently and one of another
      // kind is reported.
      if (!list.is_null()) problem(std::string("\"") + listName + "\" is not a list; no products are read from it");
      return;
    }
    std::size_t index = 0;
    for (const json& entry : list) {
      // Counted before the checks can skip an entry, so positions in messages match the file: the
      // second entry is "products[1]" even when the first was left out. Each subscription group is
      // a call of its own and starts again at 0.
      ++index;
      const std::string where = std::string(listName) + "[" + std::to_string(index - 1) + "]";
      auto identifier = TextAt(entry, "productID");
      if (!identifier || identifier->empty()) {
        problem("the product " + where + " has no productID; it is left out");
        continue;
      }
      auto priceText = TextAt(entry, "displayPrice");
      auto price = priceText ? DecimalNumber::decimalNumberWithString(*priceText) : std::nullopt;
      if (!price) {
        problem("the product " + *identifier + " (" + where + ") has " +
                (priceText ? "the price \"" + *priceText + "\", which is not a decimal number"
                           : std::string("no displayPrice as decimal text")) +
                "; it is left out");
        continue;
      }
      // Checked after the price, so an entry left out for its price does not claim its identifier,
      // and a later entry with a good price can still load.
      if (!seen.insert(*identifier).second) {
        problem("the product " + *identifier + " (" + where + ") is listed before; the second one is left out");
        continue;
      }
      StoreKitProduct product;
      product.productIdentifier = *identifier;
      product.type = TextAt(entry, "type").value_or("");
      product.price = *price;
      if (const json* localization = Localization(entry, configuration.locale)) {
        product.localizedTitle = TextAt(*localization, "displayName");
        product.localizedDescription = TextAt(*localization, "description");
      }
      configuration.products.push_back(std::move(product));
    }
  }
};

// Returns a shared null rather than a pointer, so lookups can be chained through absent parents:
// without "settings", each setting below it simply reads as null. The reference points into the
// object passed in, so that must not be a temporary.
const json& Member(const json& object, const char* key) {
  static const json null;
  if (!object.is_object()) return null;
  auto found = object.find(key);
  return found == object.end() ? null : *found;
}

}  // namespace

// Malformed JSON is reported, not thrown, and gives a default configuration. problems may be null,
// in which case the messages are dropped.
StoreKitConfiguration ReadStoreKitConfiguration(std::string_view text, const std::string& fileName,
                                                std::vector<std::string>* problems) {
  Reader reader{fileName, problems, {}, {}};
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::exception& error) {
    reader.problem(std::string("not valid JSON (") + error.what() + "); the store has no products");
    return {};
  }
  if (!root.is_object()) {
    reader.problem("not a StoreKit configuration (its top level is not an object); the store has no products");
    return {};
  }
  const json& settings = Member(root, "settings");
  // The settings must be read before the product lists, because readProducts picks each
  // localization by this locale. An empty locale keeps the default.
  if (auto locale = TextAt(settings, "_locale"); locale && !locale->empty()) reader.configuration.locale = *locale;
  reader.configuration.storefront = TextAt(settings, "_storefront");
  const json& fail = Member(settings, "_failTransactionsEnabled");
  // Only a JSON true turns this on; 1 or "true" reads as false.
  reader.configuration.failTransactionsEnabled = fail.is_boolean() && fail.get<bool>();

  const json& version = Member(root, "version");
  // The version may be an object or a bare number: {"major": 3, "minor": 0} and 3 both give 3
  // here.
  const json& major = version.is_object() ? Member(version, "major") : version;
  // An absent version passes without a message. Any other value than the integers 3 and 4, such as
  // 3.0 or "4", adds a line, and reading still goes on.
  if (!version.is_null() && !(major.is_number_integer() && (major.get<std::int64_t>() == 3 || major.get<std::int64_t>() == 4))) {
    reader.problem("a configuration version other than 3 or 4; reading it as version 4");
  }

  // The order of these calls sets the order of the catalogue and decides which of two products
  // with one identifier stays.
  reader.readProducts(Member(root, "products"), "products");
  reader.readProducts(Member(root, "nonRenewingSubscriptions"), "nonRenewingSubscriptions");
  const json& groups = Member(root, "subscriptionGroups");
  if (groups.is_array()) {
    for (const json& group : groups) reader.readProducts(Member(group, "subscriptions"), "subscriptions");
  }
  // A member of a local object is not moved implicitly on return, so without std::move the product
  // list would be copied.
  return std::move(reader.configuration);
}

// --- The transaction file ----------------------------------------------------------

namespace {

// The decoder accepts this value alone, so raising it makes files already written undecodable
// unless the decoder learns to read both.
constexpr std::int64_t kQueueFileVersion = 1;

// Optional values are written only when set; the absence of the key is what the decoder reads back
// as nullopt.
Dictionary TransactionEntry(const StoreKitStoredTransaction& t) {
  Dictionary entry{{"transactionIdentifier", t.transactionIdentifier},
                   {"productIdentifier", t.productIdentifier},
                   {"quantity", t.quantity},
                   {"state", t.state},
                   {"date", t.date}};
  if (t.applicationUsername) entry.setObject(*t.applicationUsername, "applicationUsername");
  if (t.errorCode) entry.setObject(*t.errorCode, "errorCode");
  if (t.errorDescription) entry.setObject(*t.errorDescription, "errorDescription");
  return entry;
}

// The getters do not stop the caller: on failure they set failed and return an empty or zero
// value. A caller can read a whole entry and check once, but must check before using the result.
struct Decoder {
  std::string* error;
  bool failed = false;

  void fail(const std::string& why) {
    // Keeps the first reason, since later failures may only follow from it.
    if (!failed && error) *error = why;
    failed = true;
  }
  std::string text(const Dictionary& d, const char* key, const std::string& where) {
    const Value* v = d.find(key);
    // An empty text fails like a missing one, so identifiers that pass are not empty.
    if (v && v->isString() && !v->asString()->empty()) return *v->asString();
    fail(where + ": no " + key);
    return {};
  }
  std::optional<std::string> optionalText(const Dictionary& d, const char* key, const std::string& where) {
    const Value* v = d.find(key);
    if (!v) return std::nullopt;
    if (!v->isString()) fail(where + ": " + key + " is not a text");
    return v->optionalString();
  }
  std::int64_t integer(const Dictionary& d, const char* key, const std::string& where) {
    const Value* v = d.find(key);
    if (v && v->kind() == Value::Kind::Int) return v->int64Value();
    fail(where + ": no whole number " + key);
    return 0;
  }
  double real(const Dictionary& d, const char* key, const std::string& where) {
    const Value* v = d.find(key);
    // Whole numbers are taken too, so a date stored as the integer 1714558831 still reads.
    if (v && (v->kind() == Value::Kind::Double || v->kind() == Value::Kind::Int)) return v->doubleValue();
    fail(where + ": no number " + key);
    return 0;
  }
  const Array* list(const Dictionary& d, const char* key) {
    const Value* v = d.find(key);
    if (v && v->isArray()) return v->asArray();
    fail(std::string("no list ") + key);
    return nullptr;
  }
};

}  // namespace

Value EncodeStoreKitQueueFile(const StoreKitQueueFile& file) {
  Array transactions, purchases;
  for (const auto& t : file.transactions) transactions.push_back(TransactionEntry(t));
  for (const auto& p : file.purchases) {
    purchases.push_back(Dictionary{{"transactionIdentifier", p.transactionIdentifier},
                                   {"productIdentifier", p.productIdentifier},
                                   {"date", p.date}});
  }
  return Dictionary{{"version", kQueueFileVersion},
                    {"nextTransactionNumber", file.nextTransactionNumber},
                    {"transactions", transactions},
                    {"purchases", purchases}};
}

// Writes to error only on failure, and error may be null.
std::optional<StoreKitQueueFile> DecodeStoreKitQueueFile(std::string_view bytes, std::string* error) {
  std::string why;
  auto root = PropertyListFromData(bytes, &why);
  if (!root || !root->isDictionary()) {
    if (error) *error = root ? "its root is not a dictionary" : why;
    return std::nullopt;
  }
  const Dictionary& d = *root->asDictionary();
  Decoder decoder{error};
  StoreKitQueueFile file;
  // A missing version yields 0 from integer(), so fail runs twice and the first reason, "no whole
  // number version", stays. Decoding does not return here; the failed flag keeps both loops below
  // from running.
  if (decoder.integer(d, "version", "the file") != kQueueFileVersion) decoder.fail("an unknown version");
  const Value* next = d.find("nextTransactionNumber");
  if (next && next->isInteger() && next->int64Value() >= 0) {
    file.nextTransactionNumber = next->uint64Value();
  } else {
    decoder.fail("no nextTransactionNumber");
  }
  // Covers transactions only: a purchase may carry the identifier of a transaction still in the
  // queue.
  std::set<std::string> identifiers;
  if (const Array* transactions = decoder.list(d, "transactions")) {
    for (std::size_t i = 0; i < transactions->size() && !decoder.failed; ++i) {
      const std::string where = "transaction " + std::to_string(i);
      const Dictionary* entry = (*transactions)[i].asDictionary();
      if (!entry) {
        decoder.fail(where + " is not a dictionary");
        break;
      }
      StoreKitStoredTransaction t;
      t.transactionIdentifier = decoder.text(*entry, "transactionIdentifier", where);
      t.productIdentifier = decoder.text(*entry, "productIdentifier", where);
      t.applicationUsername = decoder.optionalText(*entry, "applicationUsername", where);
      t.quantity = decoder.integer(*entry, "quantity", where);
      t.state = decoder.integer(*entry, "state", where);
      t.date = decoder.real(*entry, "date", where);
      // Looked up first because integer() treats a missing key as a failure, and this key is
      // optional.
      if (entry->find("errorCode")) t.errorCode = decoder.integer(*entry, "errorCode", where);
      t.errorDescription = decoder.optionalText(*entry, "errorDescription", where);
      if (t.state < 0 || t.state > 4) decoder.fail(where + ": an unknown state");
      // NaN and infinity are doubles like others to real(), so they need a check of their own.
      if (!std::isfinite(t.date)) decoder.fail(where + ": a date that is not a number");
      if (!identifiers.insert(t.transactionIdentifier).second) decoder.fail(where + ": its identifier is used twice");
      file.transactions.push_back(std::move(t));
    }
  }
  if (const Array* purchases = decoder.list(d, "purchases")) {
    for (std::size_t i = 0; i < purchases->size() && !decoder.failed; ++i) {
      const std::string where = "purchase " + std::to_string(i);
      const Dictionary* entry = (*purchases)[i].asDictionary();
      if (!entry) {
        decoder.fail(where + " is not a dictionary");
        break;
      }
      StoreKitStoredPurchase p;
      p.transactionIdentifier = decoder.text(*entry, "transactionIdentifier", where);
      p.productIdentifier = decoder.text(*entry, "productIdentifier", where);
      p.date = decoder.real(*entry, "date", where);
      if (!std::isfinite(p.date)) decoder.fail(where + ": a date that is not a number");
      file.purchases.push_back(std::move(p));
    }
  }
  // Entries read before the failure are discarded, so a caller never gets part of a queue.
  if (decoder.failed) return std::nullopt;
  return file;
}

}  // namespace platform
