/*
 * Builds the waiting delete and the limited fetch from a store's plain delete and fetch, for
 * stores that don't override them.
 */
#include <TovelAnalyticsKit/TovelAPIPersistanceAdaptor.h>

TovelAPIPersistanceAdaptor::~TovelAPIPersistanceAdaptor() = default;

void TovelAPIPersistanceAdaptor::deleteObjectAndWait(std::shared_ptr<TovelAPIPersistanceObject> object) {
  deleteObject(std::move(object));
}

void TovelAPIPersistanceAdaptor::fetchObjectsWithLimit(std::size_t limit, LimitedFetchCompletion completion) {
  if (!completion) return;
  fetchObjectsWithCompletionBlock([limit, completion = std::move(completion)](const TovelAPIPersistedObjects& objects) {
    if (!objects || objects->size() <= limit) {
      completion(objects, {});
      return;
    }
    // The size check above keeps the split inside the list: with limit 1000 and 1200 objects, the
    // second list gets the last 200.
    const auto split = objects->begin() + static_cast<std::ptrdiff_t>(limit);
    completion(TovelAPIPersistanceObjectList(objects->begin(), split), TovelAPIPersistanceObjectList(split, objects->end()));
  });
}

TovelAPISQLAdaptor::~TovelAPISQLAdaptor() = default;
