/*
 * Replaces the platform log's observer while holding the log's own mutex; an empty function leaves
 * a null pointer in the slot, which removes the observer.
 */
#include <test_support/log_observer.h>

#include <memory>
#include <mutex>
#include <utility>

namespace platform {

void LogObserverTestPeer::set(std::function<void(const std::string& message)> observer) {
  std::shared_ptr<const LogObserver::Function> next;
  if (observer) next = std::make_shared<const LogObserver::Function>(std::move(observer));
  std::lock_guard<std::mutex> lock(LogObserver::mutex());
  LogObserver::slot() = std::move(next);
}

}  // namespace platform
