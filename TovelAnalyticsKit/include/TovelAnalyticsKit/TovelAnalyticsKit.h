// TovelAnalyticsKit: the analytics library of the game's app. A host includes
// this one header.
//
// The kit measures play sessions and reports them, with the host's own events,
// to the maker's analytics service. Its facade is TovelAPI (class-level
// operations on one process-wide object, created when the library loads);
// TovelAnalyticsKit hands out helper objects over the same facade.
//
// Names: the kit's operations keep the keyword names of its original
// interface. A C++ member takes the first keyword as its name and the later
// keywords as parameter names (setAPIKey:runMode:senderId: is
// setAPIKey(APIKey, runMode, senderId)). Where two operations of one class
// would be overloads that C++ cannot tell apart, the later keywords are
// appended:
//
//   createErrorWithCode:description:   TovelAPIErrorBuilder::createErrorWithCodeDescription
//   createErrorWithCode:object:        TovelAPIErrorBuilder::createErrorWithCodeObject
//   createErrorWithCode:userInfo:      TovelAPIErrorBuilder::createErrorWithCodeUserInfo
//   the facade object's logger field   TovelAPI::currentLogger / setCurrentLogger
//                                      (TovelAPI::logger / setLogger are the class-level operations)
//   initWithStore:, initWithAPIKey:    constructors taking that argument
//   initWithEventType:, initWithDevice:, initWithAppState:,
//   initWithEventName:params:, init    constructors of the event records and
//                                      the device record
//   initWithDictionary:                the class-level initWithDictionary() of
//                                      each model class
//   setValue:forKey:, valueForKey:,    TovelAPIBaseModel::setValueForKey,
//   validateValue:forKey:              valueForKey, validateValue
//   initWithAppStateStore:             the TovelAPIHTTPRequestFactory constructor
//   initWithPersistanceAdaptor:, init  TovelAPIRequestQueue::initWithPersistanceAdaptor,
//                                      TovelAPIRequestQueue::init (the queue must be
//                                      owned by a shared_ptr)
//   init of TovelAPISQLiteAdaptor      TovelAPISQLiteAdaptor::create()
//   checkedPersistedRequests           TovelAPIRequestQueue::didCheckedPersistedRequests /
//                                      setCheckedPersistedRequests
//   initWithNetworkAdaptor:persistanceAdaptor:
//                                      TovelAPINetworkManager::initWithNetworkAdaptor (the
//                                      manager must be owned by a shared_ptr)
//   request:didReceiveResponse:withError:
//                                      TovelAPINetworkManagerDelegate::request, optional:
//                                      respondsToRequestDidReceiveResponseWithError()
//                                      answers whether a delegate implements it
//   sendCustomEvent:l:v:st1:st2:st3:data:
//                                      AnalyticsHelper::sendCustomEvent(name, l, v, st1, st2, st3, data)
//   startTovelAPI:forMode:             AnalyticsHelper::startTovelAPI(APIKey, forMode)
//   the notification handlers          TovelAPI::applicationDidBecomeActive(notification) and
//                                      the others take a pointer to the notification (nothing
//                                      when called directly)
//   the extension group TovelAPILifeCycleTracker of UIViewController, its load
//                                      TovelAPILifeCycleTracker::load() (run once as the
//                                      library loads; its hooks and saved implementations are
//                                      private members of the same names)
//   viewDidLoad, viewWillAppear: ...   platform::UIViewController::viewDidLoad(),
//                                      viewWillAppear(animated) and the others
//
// The extension operations that the kit adds to the platform's text, UUID,
// date and dictionary classes are the static members of TovelAPIExtensions.
#pragma once

#include <TovelAnalyticsKit/AnalyticsHelper.h>
#include <TovelAnalyticsKit/TovelAPI.h>
#include <TovelAnalyticsKit/TovelAPIAppStateStore.h>
#include <TovelAnalyticsKit/TovelAPIBaseModel.h>
#include <TovelAnalyticsKit/TovelAPIDevice.h>
#include <TovelAnalyticsKit/TovelAPIErrorBuilder.h>
#include <TovelAnalyticsKit/TovelAPIEvent.h>
#include <TovelAnalyticsKit/TovelAPIExport.h>
#include <TovelAnalyticsKit/TovelAPIExtensions.h>
#include <TovelAnalyticsKit/TovelAPIKeyValueStore.h>
#include <TovelAnalyticsKit/TovelAPILifeCycleTracker.h>
#include <TovelAnalyticsKit/TovelAPILogger.h>
#include <TovelAnalyticsKit/TovelAPINetworkAdaptor.h>
#include <TovelAnalyticsKit/TovelAPINetworkManager.h>
#include <TovelAnalyticsKit/TovelAPIPersistanceAdaptor.h>
#include <TovelAnalyticsKit/TovelAPIRequest.h>
#include <TovelAnalyticsKit/TovelAPIRequestFactory.h>
#include <TovelAnalyticsKit/TovelAPIRequestQueue.h>
#include <TovelAnalyticsKit/TovelAPISQLiteAdaptor.h>

// The library's version number (1.0) and version string.
TOVEL_API_EXPORT extern const double TovelAnalyticsKitVersionNumber;
TOVEL_API_EXPORT extern const unsigned char TovelAnalyticsKitVersionString[];
