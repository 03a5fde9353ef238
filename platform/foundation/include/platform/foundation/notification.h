// The notification centre (NSNotificationCenter).
//
// Registrations by observer: addObserver() adds one registration each time it
// is called, also for an observer, name and sender already registered, and a
// post calls the handler once per registration. removeObserver(observer, name)
// drops all of that observer's registrations for the name.
// Registrations by handler: addObserverForName() answers a token; the handler
// runs on the given queue's thread (posted to it) or, without one, on the
// posting thread.
// Posting calls the observers synchronously on the posting thread, in the
// order in which they registered. A registration removed during a post is not
// called afterwards; one added during a post is called from the next post on.
// A sender of nullptr in a registration matches every sender.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <platform/foundation/value.h>

namespace platform {

class DispatchQueue;

struct Notification {
  std::string name;
  const void* object = nullptr;  // the sender
  Value userInfo;
};

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  // Opaque registration of addObserverForName(); removing it ends the
  // registration.
  class Token {
   public:
    virtual ~Token() = default;
  };

  static NotificationCenter& defaultCenter();

  void addObserver(const void* observer, Handler handler, const std::string& name,
                   const void* sender = nullptr);
  // Drops every registration of the observer for the name (and sender, when
  // one is given).
  void removeObserver(const void* observer, const std::string& name, const void* sender = nullptr);
  // Drops every registration of the observer.
  void removeObserver(const void* observer);

  std::shared_ptr<Token> addObserverForName(const std::string& name, const void* sender,
                                            DispatchQueue* queue, Handler handler);
  void removeObserver(const std::shared_ptr<Token>& token);

  void postNotificationName(const std::string& name, const void* sender = nullptr, Value userInfo = {});
  void postNotification(const Notification& notification);

  // How many registrations the observer holds for the name (for tests and
  // diagnostics).
  std::size_t registrationCount(const void* observer, const std::string& name) const;

  NotificationCenter();
  ~NotificationCenter();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
