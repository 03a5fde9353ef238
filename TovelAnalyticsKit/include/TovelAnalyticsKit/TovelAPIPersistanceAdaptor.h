// The request store's roles.
//
// TovelAPIPersistanceAdaptor is what the request queue needs of a store:
// save, update and delete objects, and fetch every stored one. Each call
// hands the work to the store's own queue and returns at once; nothing is
// reported back except the fetch's list, which arrives on the store's
// callback queue. TovelAPISQLAdaptor adds the making and deleting of the
// store's file, which the facade uses at start-up and when the host clears
// all events.
//
//   store->saveObject(request);                  // returns at once
//   store->fetchObjectsWithCompletionBlock([](const TovelAPIPersistedObjects& objects) {
//     // on the callback queue; nothing when the query failed
//   });
//
// Implementations say from which threads they may be called.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <TovelAnalyticsKit/TovelAPIExport.h>
#include <TovelAnalyticsKit/TovelAPIRequest.h>

using TovelAPIPersistanceObjectList = std::vector<std::shared_ptr<TovelAPIPersistanceObject>>;
// A fetch's answer: the stored objects oldest first, or nothing when the
// store could not be read.
using TovelAPIPersistedObjects = std::optional<TovelAPIPersistanceObjectList>;

class TOVEL_API_EXPORT TovelAPIPersistanceAdaptor {
 public:
  using FetchCompletion = std::function<void(const TovelAPIPersistedObjects& objects)>;
  // The oldest `limit` stored objects (nothing when the store could not be
  // read), and the stored objects after them, each of which carries only its
  // row id.
  using LimitedFetchCompletion =
      std::function<void(const TovelAPIPersistedObjects& objects, const TovelAPIPersistanceObjectList& beyond)>;

  virtual ~TovelAPIPersistanceAdaptor();
  // Reads every stored object and hands the list to the completion.
  virtual void fetchObjectsWithCompletionBlock(FetchCompletion completion) = 0;
  // Stores an object that has no row id yet and gives it its row id.
  virtual void saveObject(std::shared_ptr<TovelAPIPersistanceObject> object) = 0;
  // Rewrites the stored form of an object that has a row id.
  virtual void updateObject(std::shared_ptr<TovelAPIPersistanceObject> object) = 0;
  // Deletes the row of one object.
  virtual void deleteObject(std::shared_ptr<TovelAPIPersistanceObject> object) = 0;
  // Deletes the row of one object and returns once it is deleted, or once the
  // store has given up. Not to be called on the store's own queue. The
  // default hands the object to deleteObject and returns at once.
  virtual void deleteObjectAndWait(std::shared_ptr<TovelAPIPersistanceObject> object);
  // Deletes the rows of several objects in one statement.
  virtual void deleteObjectsInArray(TovelAPIPersistanceObjectList objects) = 0;
  // A fetch for a reader that keeps only the oldest `limit` objects and
  // deletes the rest: the same rows are read and passed over, but a store may
  // skip building the objects beyond the limit in full. The default splits
  // the answer of fetchObjectsWithCompletionBlock.
  virtual void fetchObjectsWithLimit(std::size_t limit, LimitedFetchCompletion completion);
};

class TOVEL_API_EXPORT TovelAPISQLAdaptor : public TovelAPIPersistanceAdaptor {
 public:
  ~TovelAPISQLAdaptor() override;
  // Opens or makes the file of that name in the app's Documents folder, and
  // its table. An empty name selects the default file.
  virtual void createDatabaseAtPath(const std::optional<std::string>& path) = 0;
  // Closes the file and deletes it.
  virtual void dropDatabase() = 0;
};
