// Autorelease pools (NSAutoreleasePool, @autoreleasepool): storage handed out
// without an owner, kept alive until the pool it was handed to is drained.
//
// Every thread has a stack of pools. Handing an object to "the current pool"
// puts it into the innermost one; draining a pool releases what it holds. A
// run loop gives every turn a pool of its own (each posted task, timer or
// delayed call runs inside one), drained when the turn ends; an AutoreleasePool
// object makes a nested pool for code that runs off the run loop, drained when
// it goes out of scope. What is handed over outside any of these goes to the
// thread's outermost pool, drained when the thread ends.
//
//   const char* name = platform::AutoreleasePool::autoreleasedUTF8String(user.name);
//   Show(name);   // valid until the end of this run-loop turn
//
//   {
//     platform::AutoreleasePool pool;          // on a worker thread
//     Read(platform::AutoreleasePool::autoreleasedUTF8String(text));
//   }                                          // released here
//
// A pointer handed out this way stays valid while its pool lives, even when
// whatever it was copied from is destroyed sooner; a caller that keeps it
// longer copies it.
//
// Threads: the pools belong to their thread. Everything here works on the
// calling thread's own stack and may be called from any thread; a pool object
// must be destroyed on the thread that made it, in the reverse order of
// making (as scopes are).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace platform {

class AutoreleasePool {
 public:
  // Pushes a new innermost pool on the calling thread.
  AutoreleasePool();
  // Drains the pool (and any pool made inside it that is still there) and
  // pops it.
  ~AutoreleasePool();
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;

  // Keeps the object alive until the calling thread's innermost pool is
  // drained. A null object is ignored.
  static void addObject(std::shared_ptr<const void> object);
  // A NUL-terminated copy of the text, kept by the calling thread's innermost
  // pool (the platform's UTF8String).
  static const char* autoreleasedUTF8String(std::string_view text);
  // How many objects the calling thread's innermost pool holds (for tests and
  // diagnostics).
  static std::size_t currentPoolCount();

 private:
  std::size_t depth_;  // the stack's size once this pool is on it
};

}  // namespace platform
