// The kit's second host surface: plain objects for hosts that pass plain
// values (engine bindings and the like). TovelAnalyticsKit hands out one
// AnalyticsHelper and one DeviceInformationHelper; an AnalyticsHelper offers
// the facade's operations as operations of an object.
//
//   auto analytics = TovelAnalyticsKit::analyticsHelper();
//   analytics->startTovelAPI("my-api-key", 0);   // logging off, key, session
//   analytics->sendCustomEvent("shop_open", std::nullopt, 3, "coins", std::nullopt,
//                              std::nullopt, std::nullopt);
//   analytics->stop();
//
// Threading: the main thread, like the facade. The helpers keep nothing of
// their own: every operation calls TovelAPI at once and answers what it
// answers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <platform/foundation/value.h>

#include <TovelAnalyticsKit/TovelAPIDevice.h>
#include <TovelAnalyticsKit/TovelAPIExport.h>

class TOVEL_API_EXPORT AnalyticsHelper : public platform::Object {
 public:
  // Logging off, then TovelAPI::setAPIKey(key, mode) with the mode passed on
  // bit for bit as the signed run mode, then TovelAPI::startSession().
  void startTovelAPI(const std::optional<std::string>& APIKey, std::uint64_t forMode);
  void didRegisterForRemoteNotificationsWithDeviceToken(const std::optional<platform::Data>& deviceToken);
  void sendDeviceInformation(const std::optional<std::string>& data);
  // A host event whose parameters are the given values under the keys "st1",
  // "st2", "st3", "v", "l" and "data"; a value of nothing leaves its key out.
  // The "data" value goes out Base64-encoded, so it should be a text.
  void sendCustomEvent(const std::optional<std::string>& eventName, const platform::Value& l, const platform::Value& v,
                       const platform::Value& st1, const platform::Value& st2, const platform::Value& st3,
                       const platform::Value& data);
  // TovelAPI::stopSession().
  void stop();
  // The sender id (TovelAPI::senderId()), not the application user id.
  std::optional<std::string> getAnalyticsUserId();
  void setApplicationUserId(std::int64_t userId);
  void resetApplicationUserId();
  // TovelAPI::enableNetwork() / disableNetwork().
  void setOnline();
  void setOffline();
  // TovelAPI::clearAllEvents().
  void clearData();

  std::string className() const override { return "AnalyticsHelper"; }
};

// Hands out the current helpers, made on first use.
class TOVEL_API_EXPORT TovelAnalyticsKit : public platform::Object {
 public:
  static std::shared_ptr<AnalyticsHelper> analyticsHelper();
  static std::shared_ptr<DeviceInformationHelper> deviceInfoHelper();
  // Forgets both; the objects go once the host holds them no longer, and the
  // next ask makes new ones.
  static void revokeHelpers();

  std::string className() const override { return "TovelAnalyticsKit"; }
};
