#include <TovelAnalyticsKit/TovelAPIAppStateStore.h>

#include <TovelAnalyticsKit/TovelAPIExtensions.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/plist.h>
#include <platform/foundation/uuid.h>

#include <cctype>
#include <limits>

namespace {

constexpr char kSenderIdKeyPrefix[] = "TovelSenderId.";
constexpr char kIsNewInstallationKey[] = "TovelIsNewInstallation";
constexpr char kUserIdKey[] = "TovelAPIUserId";
constexpr char kLegacyFileName[] = "PersistentValues";
constexpr char kLegacyFirstRunKey[] = "KT_FIRST_SDK_RUN_KEY";
constexpr char kLegacySenderIdFragment[] = "com.legacysdk.lib.SENDER_ID.";

// A sender id read back from storage. A text is answered as it stands; the
// earlier SDK may have kept a number, which is taken over as its decimal text.
std::optional<std::string> SenderIdText(const platform::Value& value) {
  if (TovelAPIExtensions::isEmpty(value)) return std::nullopt;
  if (const std::string* text = value.asString()) return *text;
  if (value.isNumber() && !value.isBool()) return value.description();
  return std::nullopt;
}

// The decimal text of the absolute value of a random UUID's low half. The top
// two bits of a version-4 UUID's low half are 1 and 0, so the half is
// negative; its absolute value is taken in 64-bit two's-complement arithmetic,
// in which -2^63 stays -2^63.
std::string NewRandomSenderId() {
  const std::int64_t low = TovelAPIExtensions::getLeastSignificantBits(platform::UUID::random());
  const std::uint64_t magnitude =
      low < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(low) : static_cast<std::uint64_t>(low);
  return std::to_string(static_cast<std::int64_t>(magnitude));
}

}  // namespace

// --- TovelAPILegacyHelper ----------------------------------------------------

TovelAPILegacyHelper::TovelAPILegacyHelper(const std::optional<std::string>& initWithAPIKey)
    : APIKey_(initWithAPIKey) {
  const auto folders = platform::SearchPathForDirectoriesInDomains(platform::SearchPathDirectory::ApplicationSupport,
                                                                   platform::SearchPathDomain::User, true);
  if (folders.empty() || folders.front().empty()) return;
  const std::string path =
      platform::AppendPathComponent(platform::ExpandTilde(folders.front()), kLegacyFileName);
  // Missing, unreadable or of another shape: there are no legacy values.
  if (!platform::FileExists(path)) return;
  auto values = platform::PropertyListFromFile(path);
  if (values && values->isDictionary()) persistanceValues_ = *values->asDictionary();
}

bool TovelAPILegacyHelper::isNewInstallationFromLegacySDK() const {
  if (!persistanceValues_) return false;
  const platform::Value flag = persistanceValues_->objectForKey(kLegacyFirstRunKey);
  if (flag.isNumber()) return flag.doubleValue() != 0;
  if (const std::string* text = flag.asString()) return platform::TextBoolValue(*text);
  return false;
}

std::optional<std::string> TovelAPILegacyHelper::senderIdFromLegacySDK() {
  if (senderIdFromLegacySDK_) return senderIdFromLegacySDK_;
  if (!persistanceValues_ || TovelAPIExtensions::isEmpty(platform::Value(APIKey_))) return std::nullopt;
  for (const auto& [key, value] : *persistanceValues_) {
    const std::string* name = key.asString();
    if (!name || name->find(kLegacySenderIdFragment) == std::string::npos) continue;
    // The first matching key decides, whatever the rest of its name says.
    senderIdFromLegacySDK_ = SenderIdText(value);
    return senderIdFromLegacySDK_;
  }
  return std::nullopt;
}

void TovelAPILegacyHelper::setSenderIdFromLegacySDK(const std::optional<std::string>& senderId) {
  senderIdFromLegacySDK_ = senderId;
}

const std::optional<platform::Dictionary>& TovelAPILegacyHelper::persistanceValuesFromLegacySDK() const {
  return persistanceValues_;
}

void TovelAPILegacyHelper::setPersistanceValuesFromLegacySDK(const std::optional<platform::Dictionary>& values) {
  persistanceValues_ = values;
}

const std::optional<std::string>& TovelAPILegacyHelper::APIKey() const { return APIKey_; }

void TovelAPILegacyHelper::setAPIKey(const std::optional<std::string>& APIKey) { APIKey_ = APIKey; }

// --- TovelAPIAppStateStore ---------------------------------------------------

TovelAPIAppStateStore::TovelAPIAppStateStore() : TovelAPIAppStateStore(nullptr) {}

TovelAPIAppStateStore::TovelAPIAppStateStore(std::shared_ptr<TovelAPIKeyValueStore> initWithStore)
    : store_(std::move(initWithStore)) {}

void TovelAPIAppStateStore::setAPIKey(const std::optional<std::string>& APIKey) {
  APIKey_ = APIKey;
  legacyHelper_ = std::make_shared<TovelAPILegacyHelper>(APIKey_);
}

std::optional<std::string> TovelAPIAppStateStore::senderId() {
  if (TovelAPIExtensions::isEmpty(platform::Value(APIKey_))) return std::nullopt;
  const std::string key = StringWithFormat("%@%@", {kSenderIdKeyPrefix, APIKey_});
  if (store_) {
    if (auto stored = SenderIdText(store_->objectForKey(key))) return stored;
  }
  std::optional<std::string> senderId = legacySenderId();
  if (TovelAPIExtensions::isEmpty(platform::Value(senderId))) senderId = NewRandomSenderId();
  if (store_) store_->setObject(platform::Value(senderId), key);
  return senderId;
}

void TovelAPIAppStateStore::resetSenderId() {
  if (TovelAPIExtensions::isEmpty(platform::Value(APIKey_))) return;
  const std::string key = StringWithFormat("%@%@", {kSenderIdKeyPrefix, APIKey_});
  if (store_) store_->setObject(platform::Value(NewRandomSenderId()), key);
}

void TovelAPIAppStateStore::setUserId(std::int64_t userId) {
  userId_ = userId;
  if (!store_) return;
  if (userId != 0) {
    store_->setObject(platform::Value(userId), kUserIdKey);
  } else {
    store_->removeObjectForKey(kUserIdKey);
  }
}

std::int64_t TovelAPIAppStateStore::userId() {
  if (userId_ != 0) return userId_;
  if (store_) {
    const platform::Value stored = store_->objectForKey(kUserIdKey);
    userId_ = stored.isNumber() ? stored.int64Value() : 0;
  }
  return userId_;
}

bool TovelAPIAppStateStore::isFirstRunQuestionAnswered() {
  return store_ && !store_->objectForKey(kIsNewInstallationKey).isNothing();
}

bool TovelAPIAppStateStore::isNewInstallation() {
  if (store_ && !store_->objectForKey(kIsNewInstallationKey).isNothing()) return false;
  const bool seenByLegacySDK = legacyHelper_ && legacyHelper_->isNewInstallationFromLegacySDK();
  if (store_) store_->setObject(platform::Value(false), kIsNewInstallationKey);
  return !seenByLegacySDK;
}

std::optional<std::string> TovelAPIAppStateStore::legacySenderId() {
  if (TovelAPIExtensions::isEmpty(platform::Value(APIKey_))) return std::nullopt;
  return legacyHelper_ ? legacyHelper_->senderIdFromLegacySDK() : std::nullopt;
}
