// The notification centre. Registrations are kept in registration order; a
// post copies the matching ones and calls them without holding the lock, so
// handlers may add and remove registrations and post again. A registration
// carries a removed flag, checked just before each call, so that one removed
// during a post (or before its queue ran the delivery) is not called.
#include <platform/foundation/notification.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include <platform/foundation/dispatch.h>
#include <platform/foundation/log.h>

namespace platform {
namespace {

// Held by shared_ptr from the centre's list, from running posts, from queued deliveries and from
// tokens, so it outlives its removal from the list for as long as one of them still needs it.
struct Registration {
  const void* observer = nullptr;  // for addObserver(); nullptr for a token's registration
  bool byToken = false;
  std::string name;                // empty matches every name
  const void* sender = nullptr;    // nullptr matches every sender
  DispatchQueue* queue = nullptr;
  NotificationCenter::Handler handler;
  // Atomic because removeIf() sets it under the centre's mutex while posts and queued deliveries
  // read it without that mutex.
  std::atomic<bool> removed{false};

  // Both filters must pass: a registration for name "A" with a null sender takes "A" from anyone,
  // but never "B".
  bool matches(const Notification& n) const {
    return (name.empty() || name == n.name) && (sender == nullptr || sender == n.object);
  }
};

// Checks the flag again because a queued delivery may run long after the post that made it.
// Exceptions end here and are logged, so one failing handler does not keep the remaining observers
// of the post from being called.
void Deliver(const Registration& r, const Notification& n) {
  if (r.removed.load() || !r.handler) return;
  try {
    r.handler(n);
  } catch (const std::exception& e) {
    Log("NotificationCenter: an observer of " + n.name + " threw an exception: " + e.what());
  } catch (...) {
    Log("NotificationCenter: an observer of " + n.name + " threw an exception");
  }
}

}  // namespace

struct NotificationCenter::State {
  // Guards the list below; it is not recursive, so nothing that may call back into the centre can
  // run while it is held.
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<Registration>> registrations;

  void add(std::shared_ptr<Registration> r) {
    std::lock_guard<std::mutex> lock(mutex);
    registrations.push_back(std::move(r));
  }

  // The predicate runs under the lock and must not call the centre.
  template <class Pred>
  void removeIf(Pred pred) {
    // Declared before the lock guard and therefore destroyed after it: a capture's destructor may
    // itself remove an observer, which would deadlock if the mutex were still held.
    std::vector<std::shared_ptr<Registration>> dropped;  // handlers' captures go outside the lock
    std::lock_guard<std::mutex> lock(mutex);
    // Stable, so the survivors keep their registration order: removing B from A, B, C leaves A, C
    // in front and B at the end to be dropped.
    auto keep = std::stable_partition(registrations.begin(), registrations.end(),
                                      [&](const auto& r) { return !pred(*r); });
    for (auto it = keep; it != registrations.end(); ++it) {
      (*it)->removed.store(true);
      dropped.push_back(std::move(*it));
    }
    registrations.erase(keep, registrations.end());
  }
};

namespace {

class TokenImpl : public NotificationCenter::Token {
 public:
  TokenImpl(std::weak_ptr<void> center, std::shared_ptr<Registration> registration)
      : center(std::move(center)), registration(std::move(registration)) {}
  // Weak, so that a token does not keep a centre's state alive; once the state is gone this locks
  // to null and the token matches no centre.
  std::weak_ptr<void> center;
  std::shared_ptr<Registration> registration;
};

}  // namespace

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter();  // never destroyed: posted to at exit too
  return *center;
}

// Does not look for duplicates: an observer added twice is called twice per matching post. No
// queue is set, so the handler runs on the posting thread.
void NotificationCenter::addObserver(const void* observer, Handler handler, const std::string& name,
                                     const void* sender) {
  auto r = std::make_shared<Registration>();
  r->observer = observer;
  r->name = name;
  r->sender = sender;
  r->handler = std::move(handler);
  state_->add(std::move(r));
}

// An empty name or a null sender widens the removal. A given name must be equal, so removing "A"
// leaves a registration made for every name in place.
void NotificationCenter::removeObserver(const void* observer, const std::string& name, const void* sender) {
  if (!observer) return;
  state_->removeIf([&](const Registration& r) {
    return !r.byToken && r.observer == observer && (name.empty() || r.name == name) &&
           (sender == nullptr || r.sender == sender);
  });
}

void NotificationCenter::removeObserver(const void* observer) {
  if (!observer) return;
  state_->removeIf([&](const Registration& r) { return !r.byToken && r.observer == observer; });
}

std::shared_ptr<NotificationCenter::Token> NotificationCenter::addObserverForName(const std::string& name,
                                                                                  const void* sender,
                                                                                  DispatchQueue* queue,
                                                                                  Handler handler) {
  auto r = std::make_shared<Registration>();
  r->byToken = true;
  r->name = name;
  r->sender = sender;
  r->queue = queue;
  r->handler = std::move(handler);
  // Passes a copy of the pointer, since the token below must refer to the same registration.
  state_->add(r);
  return std::make_shared<TokenImpl>(state_, std::move(r));
}

void NotificationCenter::removeObserver(const std::shared_ptr<Token>& token) {
  // Gives null for a null token as well as for one of another class, and both are ignored.
  auto impl = std::dynamic_pointer_cast<TokenImpl>(token);
  if (!impl || !impl->registration) return;
  // A token of another centre is not ours to end.
  if (impl->center.lock().get() != state_.get()) return;
  const Registration* target = impl->registration.get();
  // Compares addresses, so that exactly this registration goes even if others have equal names and
  // senders. Removing it a second time finds nothing.
  state_->removeIf([&](const Registration& r) { return &r == target; });
}

void NotificationCenter::postNotificationName(const std::string& name, const void* sender, Value userInfo) {
  postNotification(Notification{name, sender, std::move(userInfo)});
}

void NotificationCenter::postNotification(const Notification& notification) {
  // A snapshot: a registration added by a handler during this post first hears the next one.
  std::vector<std::shared_ptr<Registration>> matching;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const auto& r : state_->registrations) {
      if (r->matches(notification)) matching.push_back(r);
    }
  }
  for (const auto& r : matching) {
    if (r->removed.load()) continue;
    if (r->queue) {
      // Captures the registration pointer and the notification by value, because the block may run
      // after this call has returned and the caller's notification is gone.
      r->queue->async([r, notification] { Deliver(*r, notification); });
    } else {
      Deliver(*r, notification);
    }
  }
}

// Matches the name exactly, unlike removal: an empty name counts only the registrations made for
// every name. Those held by tokens are left out.
std::size_t NotificationCenter::registrationCount(const void* observer, const std::string& name) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return static_cast<std::size_t>(std::count_if(
      state_->registrations.begin(), state_->registrations.end(),
      [&](const auto& r) { return !r->byToken && r->observer == observer && r->name == name; }));
}

}  // namespace platform
