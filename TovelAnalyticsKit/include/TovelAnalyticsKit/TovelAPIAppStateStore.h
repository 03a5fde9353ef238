// The analytics kit's configuration and identity state.
//
// TovelAPIAppStateStore keeps what the host hands in (API key, run mode, the
// host's sender id) and the current session id in memory, and derives the two
// values that must outlive the process: the sender id, which names this
// installation for one API key, and whether this is a new installation. The
// user id is kept across launches. Persistent values go through a
// TovelAPIKeyValueStore:
//
//   "TovelSenderId.<API key>"   the sender id of that key (decimal text)
//   "TovelIsNewInstallation"    present once the first-run question was answered
//   "TovelAPIUserId"            the host's user id, when not 0
//
// TovelAPILegacyHelper reads what an earlier analytics SDK left on the device
// (the property list "PersistentValues" in Application Support), so that its
// sender id and first-run mark are taken over. The kit never writes that file.
//
// Neither class locks: they are used on the main thread, like the facade.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <platform/foundation/value.h>

#include <TovelAnalyticsKit/TovelAPIExport.h>
#include <TovelAnalyticsKit/TovelAPIKeyValueStore.h>

class TOVEL_API_EXPORT TovelAPILegacyHelper : public platform::Object {
 public:
  // Keeps the key as given and reads the legacy file once.
  explicit TovelAPILegacyHelper(const std::optional<std::string>& initWithAPIKey);

  // The earlier SDK's first-run flag: "KT_FIRST_SDK_RUN_KEY" read as a
  // boolean; NO without legacy values.
  bool isNewInstallationFromLegacySDK() const;
  // The value of the first key (in the file's own order) that contains
  // "com.legacysdk.lib.SENDER_ID."; found once and then kept. Nothing without
  // legacy values, with an empty API key, or when no key matches.
  std::optional<std::string> senderIdFromLegacySDK();
  void setSenderIdFromLegacySDK(const std::optional<std::string>& senderId);

  const std::optional<platform::Dictionary>& persistanceValuesFromLegacySDK() const;
  void setPersistanceValuesFromLegacySDK(const std::optional<platform::Dictionary>& values);
  const std::optional<std::string>& APIKey() const;
  void setAPIKey(const std::optional<std::string>& APIKey);

  std::string className() const override { return "TovelAPILegacyHelper"; }

 private:
  std::optional<platform::Dictionary> persistanceValues_;
  std::optional<std::string> APIKey_;
  std::optional<std::string> senderIdFromLegacySDK_;
};

class TOVEL_API_EXPORT TovelAPIAppStateStore : public platform::Object {
 public:
  // Without a key-value store nothing is read or kept across calls.
  TovelAPIAppStateStore();
  explicit TovelAPIAppStateStore(std::shared_ptr<TovelAPIKeyValueStore> initWithStore);

  // Keeps the key, then makes a new legacy reader for it.
  void setAPIKey(const std::optional<std::string>& APIKey);
  const std::optional<std::string>& APIKey() const { return APIKey_; }

  void setRunMode(std::int64_t runMode) { runMode_ = runMode; }
  std::int64_t runMode() const { return runMode_; }

  void setSessionId(const std::optional<std::string>& sessionId) { sessionId_ = sessionId; }
  const std::optional<std::string>& sessionId() const { return sessionId_; }

  // Kept in memory only; the sender id that reports carry is always derived.
  void setSenderId(const std::optional<std::string>& senderId) { hostSenderId_ = senderId; }
  // The sender id of the current API key: the stored one, else the legacy
  // one, else a new random one; stored on first derivation. Nothing while the
  // API key is empty.
  std::optional<std::string> senderId();
  // A new random sender id for the current API key (the legacy one is not
  // consulted). Does nothing while the API key is empty.
  void resetSenderId();

  // 0 means none; a user id set in an earlier launch is taken up on the first
  // read.
  void setUserId(std::int64_t userId);
  std::int64_t userId();

  // YES at most once per installation, to whoever asks first, and only when
  // the earlier SDK had not recorded its first run.
  bool isNewInstallation();
  // Whether the first-run question has been answered on this installation,
  // without answering it.
  bool isFirstRunQuestionAnswered();
  // Nothing while the API key is empty; else the legacy reader's sender id.
  std::optional<std::string> legacySenderId();

  const std::shared_ptr<TovelAPIKeyValueStore>& store() const { return store_; }
  void setStore(std::shared_ptr<TovelAPIKeyValueStore> store) { store_ = std::move(store); }
  const std::shared_ptr<TovelAPILegacyHelper>& legacyHelper() const { return legacyHelper_; }
  void setLegacyHelper(std::shared_ptr<TovelAPILegacyHelper> helper) { legacyHelper_ = std::move(helper); }

  std::string className() const override { return "TovelAPIAppStateStore"; }

 private:
  std::int64_t userId_ = 0;
  std::optional<std::string> APIKey_;
  std::optional<std::string> hostSenderId_;
  std::optional<std::string> sessionId_;
  std::int64_t runMode_ = 0;
  std::shared_ptr<TovelAPIKeyValueStore> store_;
  std::shared_ptr<TovelAPILegacyHelper> legacyHelper_;
};
