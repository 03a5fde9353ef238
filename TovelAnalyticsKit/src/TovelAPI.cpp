#include <TovelAnalyticsKit/TovelAPI.h>

#include <TovelAnalyticsKit/TovelAnalyticsKit.h>

#include <mutex>

#include "TovelAPIInternal.h"

const double TovelAnalyticsKitVersionNumber = 1.0;
const unsigned char TovelAnalyticsKitVersionString[] = "@(#)PROGRAM:TovelAnalyticsKit  PROJECT:TovelAnalyticsKit-1.0\n";

std::shared_ptr<TovelAPI> TovelAPI::sharedInstance() {
  // Created once, safely against concurrent first calls, and never cleared or
  // replaced: the kit's collaborators live as long as the process.
  static std::once_flag once;
  static std::shared_ptr<TovelAPI>* instance = nullptr;
  std::call_once(once, [] { instance = new std::shared_ptr<TovelAPI>(std::make_shared<TovelAPI>()); });
  return *instance;
}

TovelAPI::TovelAPI() {
  logger_ = std::make_shared<TovelAPIDDLogger>();
  userDefaults_ = std::make_shared<TovelAPIUserDefaults>();
  appStateStore_ = std::make_shared<TovelAPIAppStateStore>(userDefaults_);
  networkEnabled_ = true;
}

TovelAPI::~TovelAPI() = default;

std::shared_ptr<TovelAPILoggerInterface> TovelAPI::currentLogger() const {
  std::lock_guard lock(loggerMutex_);
  return logger_;
}

void TovelAPI::setCurrentLogger(std::shared_ptr<TovelAPILoggerInterface> logger) {
  std::lock_guard lock(loggerMutex_);
  logger_ = std::move(logger);
}

// --- Configuration -----------------------------------------------------------

void TovelAPI::setAPIKey(const std::optional<std::string>& APIKey) { setAPIKey(APIKey, 0); }

void TovelAPI::setAPIKey(const std::optional<std::string>& APIKey, std::int64_t runMode) {
  setAPIKey(APIKey, runMode, std::nullopt);
}

void TovelAPI::setAPIKey(const std::optional<std::string>& APIKey, std::int64_t runMode,
                         const std::optional<std::string>& senderId) {
  const auto& store = sharedInstance()->appStateStore();
  store->setAPIKey(APIKey);
  store->setRunMode(runMode);
  store->setSenderId(senderId);
}

std::int64_t TovelAPI::runMode() { return sharedInstance()->appStateStore()->runMode(); }

std::optional<std::string> TovelAPI::APIKey() { return sharedInstance()->appStateStore()->APIKey(); }

std::optional<std::string> TovelAPI::senderId() { return sharedInstance()->appStateStore()->senderId(); }

std::optional<std::string> TovelAPI::sessionId() { return sharedInstance()->appStateStore()->sessionId(); }

bool TovelAPI::isNewInstallation() { return sharedInstance()->appStateStore()->isNewInstallation(); }

void TovelAPI::setApplicationUserId(std::int64_t userId) { sharedInstance()->appStateStore()->setUserId(userId); }

void TovelAPI::resetApplicationUserId() { sharedInstance()->appStateStore()->setUserId(0); }

std::string TovelAPI::libraryVersion() { return kTovelAPILibraryVersion; }

// --- Logger --------------------------------------------------------------------

std::shared_ptr<TovelAPILoggerInterface> TovelAPI::logger() { return sharedInstance()->currentLogger(); }

void TovelAPI::setLogger(const std::shared_ptr<platform::Object>& logger) {
  if (auto conforming = std::dynamic_pointer_cast<TovelAPILoggerInterface>(logger)) {
    sharedInstance()->setCurrentLogger(std::move(conforming));
  }
}

void TovelAPI::enableDebug() {
  if (auto current = logger()) current->setEnabled(true);
}

void TovelAPI::disableDebug() {
  if (auto current = logger()) current->setEnabled(false);
}

// --- Library load ----------------------------------------------------------------

namespace {
// The facade and its collaborators exist before the host's first call.
struct LoadHook {
  LoadHook() { TovelAPI::sharedInstance(); }
} loadHook;
}  // namespace
