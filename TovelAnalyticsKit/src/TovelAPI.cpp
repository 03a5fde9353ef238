#include <TovelAnalyticsKit/TovelAPI.h>

#include <TovelAnalyticsKit/TovelAnalyticsKit.h>

#include <platform/foundation/application.h>
#include <platform/foundation/notification.h>
#include <platform/foundation/runloop.h>
#include <platform/foundation/user_defaults.h>
#include <platform/foundation/uuid.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "TovelAPIInternal.h"

const double TovelAnalyticsKitVersionNumber = 1.0;
const unsigned char TovelAnalyticsKitVersionString[] = "@(#)PROGRAM:TovelAnalyticsKit  PROJECT:TovelAnalyticsKit-1.0\n";

std::optional<platform::Date> _dateToBecomeActive;
std::optional<platform::Date> _dateToCheckLastHeartbeat;
std::optional<platform::Date> _dateToEnterBackground;
double _timeIntervalInBackground = 0;

namespace {

// The session state last set; only the stop report reads it.
std::int64_t currentTovelAPISESAppState = 1;
// The custom data that every device report of the process carries.
std::optional<std::string> device_info_custom_data;

constexpr char kSessionStartDateKey[] = "TovelSessionStartDate";
constexpr char kSessionLastHeartbeatDateKey[] = "TovelSessionLastHeartBeatDate";
constexpr char kSessionEnterBackgroundKey[] = "TovelSessionEnterBackground";
constexpr char kSessionTimeInBackgroundKey[] = "TovelSessionTimeInBackground";
constexpr char kSessionIdKey[] = "TovelSessionId";
// Set while the first-run report is owed: from just before the first-run
// question is asked on a new installation until the report is in the request
// file. The first-run mark and the report's row are two writes to two files;
// a launch killed between them leaves this set, and the next launch makes
// the report unless the file holds it already.
constexpr char kFirstRunReportOwedKey[] = "TovelFirstRunReportOwed";

constexpr double kHeartbeatInterval = 5.0;
constexpr std::int64_t kHeartbeatReportEvery = 6;
constexpr double kBackgroundLimit = 180.0;

constexpr std::int64_t kStateStart = 1;
constexpr std::int64_t kStateBackground = 2;
constexpr std::int64_t kStateForeground = 3;
constexpr std::int64_t kStateStop = 4;

// The report step: the factory fixes everything the request carries now; the
// manager queues and stores it. A refused record (no API key) reaches the
// delegate as a failed request and is lost.
void Report(std::uint64_t endpoint, const std::shared_ptr<platform::Object>& record) {
  const auto api = TovelAPI::sharedInstance();
  api->networkManager()->sendRequest(api->requestFactory()->createRequestForEndpoint(endpoint, record));
}

bool IsFirstRunRequest(const TovelAPIRequest& request) {
  const std::optional<std::string>& path = request.path();
  return path && path->ends_with("/apa");
}

// Makes the first-run report; once its save has run it is owed no longer.
// (It goes out in its place in the queue as any report does; it could be
// delivered before it is stored only when the store lags behind by more than
// a delivery tick.)
void SendFirstRunReport() {
  const auto api = TovelAPI::sharedInstance();
  auto request = api->requestFactory()->createRequestForEndpoint(TovelAPIEndpointAPA, TovelAPIAPAEvent::event());
  api->networkManager()->sendRequest(request);
  if (!request) return;
  const auto store = api->persistanceAdaptor();
  if (!store) {
    api->userDefaults()->removeObjectForKey(kFirstRunReportOwedKey);
    return;
  }
  // The db queue runs this right after the save that the enqueue handed
  // over, and before any delete of its row: the note never outlives the row.
  // A report that the file could not take (or that was answered before its
  // save ran, and so is never written) is owed no longer either: it lives in
  // memory like any report of this launch, and a note left behind would make
  // every later launch send it again. (The user defaults may be written from
  // any thread.)
  store->dispatchAsyncInQueue(
      [defaults = api->userDefaults()] { defaults->removeObjectForKey(kFirstRunReportOwedKey); });
}

// The report owed by an earlier launch: made again only when the restored
// requests do not hold it.
void SendOwedFirstRunReport() {
  const auto api = TovelAPI::sharedInstance();
  const auto whenRestored = [] {
    const auto self = TovelAPI::sharedInstance();
    for (const auto& request : self->networkManager()->requestQueue()->array()) {
      if (request && IsFirstRunRequest(*request)) {
        self->userDefaults()->removeObjectForKey(kFirstRunReportOwedKey);
        return;
      }
    }
    SendFirstRunReport();
  };
  const auto store = api->persistanceAdaptor();
  if (!store || !api->networkManager()->requestQueue()) {
    if (api->networkManager()->requestQueue()) whenRestored();
    return;
  }
  // The restore's fetch was handed to the db queue when the request queue was
  // made, and it hands its merge to the callback queue; a task behind both
  // finds the restored requests in the queue.
  store->dispatchAsyncInQueue([store, whenRestored] {
    store->dispatchAsyncInCallbackQueue([whenRestored] { platform::RunLoop::main().post(whenRestored); });
  });
}

// The first-run report of startSession.
void ReportFirstRun() {
  const auto api = TovelAPI::sharedInstance();
  auto& defaults = *api->userDefaults();
  const bool owed = !defaults.objectForKey(kFirstRunReportOwedKey).isNothing();
  const bool noted = !owed && !api->appStateStore()->isFirstRunQuestionAnswered();
  if (noted) defaults.setObject(platform::Value(true), kFirstRunReportOwedKey);
  // The first ask uses up the first-run flag; an installation that carries a
  // sender id of the kit's earlier storage is not new.
  const bool isNew = TovelAPI::isNewInstallation();
  const bool fromEarlierStorage = !TovelAPIExtensions::isEmpty(platform::Value(api->appStateStore()->legacySenderId()));
  if (fromEarlierStorage || (!owed && !isNew)) {
    if (owed || noted) defaults.removeObjectForKey(kFirstRunReportOwedKey);
  } else if (owed) {
    SendOwedFirstRunReport();
  } else {
    SendFirstRunReport();
  }
}

void SendSessionState(std::int64_t state) {
  currentTovelAPISESAppState = state;
  Report(TovelAPIEndpointSES, TovelAPISESEvent::eventWithAppState(state));
}

std::optional<platform::Date> StoredDate(std::optional<platform::Date>& value, TovelAPIKeyValueStore& store,
                                         const char* key) {
  if (!value) {
    const platform::Value stored = store.objectForKey(key);
    if (const platform::Date* date = stored.asDate()) value = *date;
  }
  return value;
}

void StoreDate(std::optional<platform::Date>& value, TovelAPIKeyValueStore& store, const char* key,
               const std::optional<platform::Date>& date) {
  value = date;
  store.setObject(date ? platform::Value(*date) : platform::Value(), key);
}

}  // namespace

std::shared_ptr<TovelAPI> TovelAPI::sharedInstance() {
  // Created once, safely against concurrent first calls, and never cleared or
  // replaced: the kit's collaborators live as long as the process.
  static std::once_flag once;
  static std::shared_ptr<TovelAPI>* instance = nullptr;
  std::call_once(once, [] {
    auto api = std::make_shared<TovelAPI>();
    // The manager holds its delegate weakly, so the object can only hand
    // itself over once it is owned.
    api->networkManager()->setDelegate(api);
    instance = new std::shared_ptr<TovelAPI>(std::move(api));
  });
  return *instance;
}

TovelAPI::TovelAPI() {
  logger_ = std::make_shared<TovelAPIDDLogger>();
  auto networkAdaptor = std::make_shared<TovelAPIHTTPNetworkAdaptor>();
  persistanceAdaptor_ = TovelAPISQLiteAdaptor::create();
  networkManager_ = TovelAPINetworkManager::initWithNetworkAdaptor(std::move(networkAdaptor), persistanceAdaptor_);
  userDefaults_ = std::make_shared<TovelAPIUserDefaults>();
  appStateStore_ = std::make_shared<TovelAPIAppStateStore>(userDefaults_);
  requestFactory_ = std::make_shared<TovelAPIHTTPRequestFactory>(appStateStore_);
  networkEnabled_ = true;
}

TovelAPI::~TovelAPI() {
  applicationWillTerminate(nullptr);
  // The observers' handlers refer to this object.
  unregisterForApplicationLifeCycleNotifications();
  if (heartbeatTimer_) heartbeatTimer_->invalidate();
}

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

// --- Sessions ------------------------------------------------------------------

void TovelAPI::startSession() {
  const auto api = sharedInstance();
  if (TovelAPIExtensions::isEmpty(platform::Value(api->appStateStore()->APIKey()))) {
    // Built only to be described in the log; never thrown.
    const auto exception = TovelAPIErrorBuilder::createExceptionWithCode(-99998);
    TovelAPILogError(StringWithFormat("Caught exception: %@", {platform::Value(exception)}));
    return;
  }
  api->registerForApplicationLifeCycleNotifications();
  if (api->networkEnabled()) api->networkManager()->start();
  if (api->dateToEnterBackground() || api->dateToBecomeActive()) {
    // A session is still open: left by this process or stored by an earlier
    // one. It is closed with its own id.
    const platform::Value storedId = api->userDefaults()->objectForKey(kSessionIdKey);
    const std::string* text = storedId.asString();
    sendSESStopEventForSession(text ? std::optional<std::string>(*text) : std::nullopt);
  }
  resetSession();
  startHeartbeat();
  api->setDateToBecomeActive(platform::Date::now());
  sendDeviceInformationWithData(std::nullopt);
  SendSessionState(kStateStart);
  ReportFirstRun();
}

void TovelAPI::stopSession() {
  sendSESStopEventForSession(std::nullopt);
  stopHeartbeat();
  const auto api = sharedInstance();
  api->networkManager()->stop();
  api->unregisterForApplicationLifeCycleNotifications();
}

void TovelAPI::resetSession() {
  const auto api = sharedInstance();
  api->setDateToBecomeActive(std::nullopt);
  api->setDateToEnterBackground(std::nullopt);
  api->setTimeIntervalInBackground(0);
  const std::string sessionId = TovelAPIExtensions::lowercaseUUIDString(platform::UUID::random());
  api->appStateStore()->setSessionId(sessionId);
  api->userDefaults()->setObject(sessionId, kSessionIdKey);
}

void TovelAPI::sendSESStopEventForSession(const std::optional<std::string>& sessionId) {
  if (currentTovelAPISESAppState == kStateStop) return;
  currentTovelAPISESAppState = kStateStop;
  const auto api = sharedInstance();
  const platform::Date now = platform::Date::now();
  const platform::Date start = api->dateToBecomeActive().value_or(now);
  const platform::Date last = api->dateToCheckLastHeartbeat().value_or(now);
  double background = api->timeIntervalInBackground();
  // An open background stay counts once, at most up to the limit.
  if (const auto enteredBackground = api->dateToEnterBackground()) {
    background += std::min(now.timeIntervalSinceDate(*enteredBackground), kBackgroundLimit);
  }
  auto record = TovelAPISESEvent::eventWithAppState(kStateStop);
  record->setSessionTime(last.timeIntervalSinceDate(start));
  record->setScreenTime(record->sessionTime() - background);
  record->setSessionId(sessionId);
  Report(TovelAPIEndpointSES, record);
  resetSession();
}

void TovelAPI::startHeartbeat() {
  const auto api = sharedInstance();
  if (api->heartbeatTimer()) return;
  std::weak_ptr<TovelAPI> weak = api;
  api->setHeartbeatTimer(platform::Timer::scheduledTimer(kHeartbeatInterval, true, [weak](platform::Timer&) {
    if (auto self = weak.lock()) self->checkToSendHeartbeat();
  }));
  api->sendHeartbeat();
  api->setDateToCheckLastHeartbeat(platform::Date::now());
}

void TovelAPI::stopHeartbeat() {
  const auto api = sharedInstance();
  api->setHeartbeatCount(0);
  // Kept until the end of the call: the tick that stops the heartbeat runs
  // inside this timer.
  const auto timer = api->heartbeatTimer();
  if (timer) timer->invalidate();
  api->setHeartbeatTimer(nullptr);
}

void TovelAPI::sendHeartbeat() {
  if (heartbeatCount_ % kHeartbeatReportEvery == 0) Report(TovelAPIEndpointPGR, TovelAPIPGREvent::event());
  ++heartbeatCount_;
}

void TovelAPI::checkToSendHeartbeat() {
  const platform::Date now = platform::Date::now();
  setDateToCheckLastHeartbeat(now);
  const auto enteredBackground = dateToEnterBackground();
  if (!enteredBackground || now.timeIntervalSinceDate(*enteredBackground) <= kBackgroundLimit) {
    sendHeartbeat();
    return;
  }
  sendSESStopEventForSession(std::nullopt);
  stopHeartbeat();
  setSessionStoppedBecauseOfMaxDuration(true);
}

// --- Session values ----------------------------------------------------------------

std::optional<platform::Date> TovelAPI::dateToBecomeActive() {
  return StoredDate(_dateToBecomeActive, *userDefaults_, kSessionStartDateKey);
}

void TovelAPI::setDateToBecomeActive(const std::optional<platform::Date>& date) {
  StoreDate(_dateToBecomeActive, *userDefaults_, kSessionStartDateKey, date);
}

std::optional<platform::Date> TovelAPI::dateToCheckLastHeartbeat() {
  return StoredDate(_dateToCheckLastHeartbeat, *userDefaults_, kSessionLastHeartbeatDateKey);
}

void TovelAPI::setDateToCheckLastHeartbeat(const std::optional<platform::Date>& date) {
  StoreDate(_dateToCheckLastHeartbeat, *userDefaults_, kSessionLastHeartbeatDateKey, date);
}

std::optional<platform::Date> TovelAPI::dateToEnterBackground() {
  return StoredDate(_dateToEnterBackground, *userDefaults_, kSessionEnterBackgroundKey);
}

void TovelAPI::setDateToEnterBackground(const std::optional<platform::Date>& date) {
  StoreDate(_dateToEnterBackground, *userDefaults_, kSessionEnterBackgroundKey, date);
}

double TovelAPI::timeIntervalInBackground() {
  if (_timeIntervalInBackground == 0) {
    _timeIntervalInBackground = userDefaults_->doubleForKey(kSessionTimeInBackgroundKey).value_or(0);
  }
  return _timeIntervalInBackground;
}

void TovelAPI::setTimeIntervalInBackground(double seconds) {
  _timeIntervalInBackground = seconds;
  userDefaults_->setDouble(seconds, kSessionTimeInBackgroundKey);
}

// --- Application life cycle -------------------------------------------------------------

void TovelAPI::registerForApplicationLifeCycleNotifications() {
  // Every call adds one more registration per name; the centre calls the
  // handler once per registration.
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(
      this, [this](const platform::Notification& n) { applicationDidBecomeActive(&n); },
      platform::UIApplicationDidBecomeActiveNotification);
  center.addObserver(
      this, [this](const platform::Notification& n) { applicationWillResignActive(&n); },
      platform::UIApplicationWillResignActiveNotification);
  center.addObserver(
      this, [this](const platform::Notification& n) { applicationWillTerminate(&n); },
      platform::UIApplicationWillTerminateNotification);
}

void TovelAPI::unregisterForApplicationLifeCycleNotifications() {
  auto& center = platform::NotificationCenter::defaultCenter();
  center.removeObserver(this, platform::UIApplicationDidBecomeActiveNotification);
  center.removeObserver(this, platform::UIApplicationWillResignActiveNotification);
  center.removeObserver(this, platform::UIApplicationWillTerminateNotification);
}

void TovelAPI::applicationWillResignActive(const platform::Notification*) {
  setDateToEnterBackground(platform::Date::now());
  SendSessionState(kStateBackground);
}

void TovelAPI::applicationDidBecomeActive(const platform::Notification*) {
  if (networkEnabled()) networkManager()->start();
  startHeartbeat();
  if (const auto enteredBackground = dateToEnterBackground()) {
    SendSessionState(kStateForeground);
    const double elapsed = platform::Date::now().timeIntervalSinceDate(*enteredBackground);
    if (elapsed > kBackgroundLimit) {
      sendSESStopEventForSession(std::nullopt);
      setSessionStoppedBecauseOfMaxDuration(true);
    } else {
      setTimeIntervalInBackground(timeIntervalInBackground() + elapsed);
    }
    setDateToEnterBackground(std::nullopt);
  }
  if (sessionStoppedBecauseOfMaxDuration()) {
    setDateToBecomeActive(platform::Date::now());
    SendSessionState(kStateStart);
    sendDeviceInformationWithData(std::nullopt);
  }
  setSessionStoppedBecauseOfMaxDuration(false);
}

void TovelAPI::applicationWillTerminate(const platform::Notification*) {}

// --- Reports ----------------------------------------------------------------------------

void TovelAPI::sendEvent(const std::optional<std::string>& eventName) { sendEvent(eventName, std::nullopt); }

void TovelAPI::sendEvent(const std::optional<std::string>& eventName,
                         const std::optional<platform::Dictionary>& params) {
  Report(TovelAPIEndpointEVT, TovelAPICustomEvent::eventWithName(eventName, params));
}

void TovelAPI::sendDeviceInformationWithData(const std::optional<std::string>& data) {
  if (data) device_info_custom_data = data;
  auto device = TovelAPIDevice::device();
  device->setData(device_info_custom_data);
  Report(TovelAPIEndpointCPU, TovelAPICPUEvent::eventWithDevice(std::move(device)));
}

std::optional<std::string> TovelAPI::getDeviceIdentifier() { return TovelAPIDevice::deviceIdentifierInKeyChain(); }

void TovelAPI::didRegisterForRemoteNotificationsWithDeviceToken(const std::optional<platform::Data>& deviceToken) {
  const std::string token = hexadecimalStringFromData(deviceToken);
  auto& defaults = platform::UserDefaults::standard();
  const auto stored = defaults.stringForKey(TovelAPIDeviceInformationDeviceTokenKey);
  if (stored && *stored == token) return;
  defaults.setObject(token, TovelAPIDeviceInformationDeviceTokenKey);
  defaults.synchronize();
  sendDeviceInformationWithData(std::nullopt);
}

std::string TovelAPI::hexadecimalStringFromData(const std::optional<platform::Data>& data) {
  std::string text;
  if (!data) return text;
  text.reserve(data->size() * 2);
  char digits[3];
  for (std::uint8_t byte : *data) {
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(byte));
    text += digits;
  }
  return text;
}

void TovelAPI::clearAllEvents() {
  const auto api = sharedInstance();
  api->networkManager()->cancelRequests();
  api->persistanceAdaptor()->dropDatabase();
  api->persistanceAdaptor()->createDatabaseAtPath(std::nullopt);
  api->appStateStore()->resetSenderId();
}

void TovelAPI::enableNetwork() {
  const auto api = sharedInstance();
  api->setNetworkEnabled(true);
  api->networkManager()->start();
}

void TovelAPI::disableNetwork() {
  const auto api = sharedInstance();
  api->setNetworkEnabled(false);
  api->networkManager()->stop();
}

void TovelAPI::request(const std::shared_ptr<TovelAPIRequest>&, const platform::Value&,
                       const std::shared_ptr<platform::Error>&) {}

// --- Library load ----------------------------------------------------------------

namespace {
// The facade and its collaborators exist before the host's first call.
struct LoadHook {
  LoadHook() { TovelAPI::sharedInstance(); }
} loadHook;
}  // namespace
