/*
 * Passes the host's calls on to the process-wide TovelAPI facade and hands out two shared helper
 * objects. Session, queue and identity state stays in the facade, so dropping the helpers leaves a
 * running session untouched. A custom event's loose arguments are first packed into one
 * dictionary.
 */
#include <TovelAnalyticsKit/AnalyticsHelper.h>

#include <TovelAnalyticsKit/TovelAPI.h>

void AnalyticsHelper::startTovelAPI(const std::optional<std::string>& APIKey, std::uint64_t forMode) {
  TovelAPI::disableDebug();
  // Must come before startSession, which only logs an error and returns while the key is empty.
  TovelAPI::setAPIKey(APIKey, static_cast<std::int64_t>(forMode));
  TovelAPI::startSession();
}

void AnalyticsHelper::didRegisterForRemoteNotificationsWithDeviceToken(
    const std::optional<platform::Data>& deviceToken) {
  TovelAPI::didRegisterForRemoteNotificationsWithDeviceToken(deviceToken);
}

// Given text is kept for the process's later device reports; without it the last text goes out
// again.
void AnalyticsHelper::sendDeviceInformation(const std::optional<std::string>& data) {
  TovelAPI::sendDeviceInformationWithData(data);
}

void AnalyticsHelper::sendCustomEvent(const std::optional<std::string>& eventName, const platform::Value& l,
                                      const platform::Value& v, const platform::Value& st1, const platform::Value& st2,
                                      const platform::Value& st3, const platform::Value& data) {
  platform::Dictionary params;
  const std::pair<const char*, const platform::Value*> slots[] = {
      {"st1", &st1}, {"st2", &st2}, {"st3", &st3}, {"v", &v}, {"l", &l}, {"data", &data}};
  for (const auto& [key, value] : slots) {
    // Nothing leaves no key: with only v = 5 given, params holds just "v".
    if (!value->isNothing()) params.setObject(*value, key);
  }
  TovelAPI::sendEvent(eventName, params);
}

void AnalyticsHelper::stop() { TovelAPI::stopSession(); }

std::optional<std::string> AnalyticsHelper::getAnalyticsUserId() { return TovelAPI::senderId(); }

void AnalyticsHelper::setApplicationUserId(std::int64_t userId) { TovelAPI::setApplicationUserId(userId); }

void AnalyticsHelper::resetApplicationUserId() { TovelAPI::resetApplicationUserId(); }

void AnalyticsHelper::setOnline() { TovelAPI::enableNetwork(); }

// A running heartbeat goes on making reports, and a later startSession keeps the network stopped
// until setOnline.
void AnalyticsHelper::setOffline() { TovelAPI::disableNetwork(); }

// Also remakes the request file and resets the sender id.
void AnalyticsHelper::clearData() { TovelAPI::clearAllEvents(); }

namespace {
// Used on the main thread only, like the facade.
std::shared_ptr<AnalyticsHelper> currentAnalyticsHelper;
std::shared_ptr<DeviceInformationHelper> currentDeviceInfoHelper;
}  // namespace

std::shared_ptr<AnalyticsHelper> TovelAnalyticsKit::analyticsHelper() {
  if (!currentAnalyticsHelper) currentAnalyticsHelper = std::make_shared<AnalyticsHelper>();
  return currentAnalyticsHelper;
}

std::shared_ptr<DeviceInformationHelper> TovelAnalyticsKit::deviceInfoHelper() {
  if (!currentDeviceInfoHelper) currentDeviceInfoHelper = std::make_shared<DeviceInformationHelper>();
  return currentDeviceInfoHelper;
}

// A helper the host still holds stays valid.
void TovelAnalyticsKit::revokeHelpers() {
  currentAnalyticsHelper.reset();
  currentDeviceInfoHelper.reset();
}
