// Autorelease pools: one stack per thread, the outermost entry made with the
// stack and never popped. A pool is a list of owners; draining it releases
// them in the reverse order of handing over, as the platform does, and goes on
// until the pool stays empty, since a released object may hand further
// objects to the same pool while it goes.
#include <platform/foundation/autorelease_pool.h>

#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Pool = std::vector<std::shared_ptr<const void>>;

void Drain(std::vector<Pool>& stack, std::size_t index) {
  while (index < stack.size() && !stack[index].empty()) {
    Pool objects;
    objects.swap(stack[index]);
    while (!objects.empty()) objects.pop_back();
  }
}

struct PoolStack {
  std::vector<Pool> pools{Pool{}};
  // The thread's end drains what is left in its outermost pool.
  ~PoolStack() {
    while (pools.size() > 1) {
      Drain(pools, pools.size() - 1);
      pools.pop_back();
    }
    Drain(pools, 0);
  }
};

std::vector<Pool>& Stack() {
  thread_local PoolStack stack;
  return stack.pools;
}

}  // namespace

AutoreleasePool::AutoreleasePool() {
  auto& stack = Stack();
  stack.emplace_back();
  depth_ = stack.size();
}

AutoreleasePool::~AutoreleasePool() {
  auto& stack = Stack();
  // Pools made inside this one and left on the stack go with it.
  while (stack.size() >= depth_) {
    Drain(stack, stack.size() - 1);
    stack.pop_back();
  }
}

void AutoreleasePool::addObject(std::shared_ptr<const void> object) {
  if (object) Stack().back().push_back(std::move(object));
}

const char* AutoreleasePool::autoreleasedUTF8String(std::string_view text) {
  auto copy = std::make_shared<const std::string>(text);
  const char* bytes = copy->c_str();
  addObject(std::move(copy));
  return bytes;
}

std::size_t AutoreleasePool::currentPoolCount() { return Stack().back().size(); }

}  // namespace platform
