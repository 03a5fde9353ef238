// Collects the completions of an HTTPClient's calls on the main run loop, in
// the order they arrive.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <platform/foundation/runloop.h>
#include <platform/net/http_client.h>

namespace platform::net_test {

struct CallResult {
  bool done = false;
  bool onMainThread = false;
  std::optional<Data> body;
  std::shared_ptr<Error> error;

  std::int64_t code() const { return error ? error->code() : 0; }
  std::string bodyText() const { return body ? std::string(body->begin(), body->end()) : std::string(); }
};

class Completions {
 public:
  // A completion for one more call; `calls` counts every time it runs. The
  // results live as long as any completion that may still run: a client
  // destroyed after a failed test posts its cancellations to a later test's
  // main loop.
  HTTPClient::Completion next() {
    const std::size_t index = state_->results.size();
    state_->results.emplace_back();
    return [state = state_, index](std::optional<Data> body, std::shared_ptr<Error> error) {
      CallResult& r = state->results[index];
      ++state->calls;
      r.done = true;
      r.onMainThread = RunLoop::isMainThread();
      r.body = std::move(body);
      r.error = std::move(error);
      state->order.push_back(index);
    };
  }
  // Runs the main loop until `count` completions have arrived (bounded).
  bool waitFor(std::size_t count, double realTimeout = 30) {
    return RunLoop::main().runUntil([&] { return state_->calls >= count; }, realTimeout);
  }
  const CallResult& operator[](std::size_t index) const { return state_->results[index]; }
  std::size_t size() const { return state_->results.size(); }
  std::size_t calls() const { return state_->calls; }
  // The indexes of the calls in the order their completions ran.
  const std::vector<std::size_t>& order() const { return state_->order; }

 private:
  struct State {
    std::vector<CallResult> results;
    std::vector<std::size_t> order;
    std::size_t calls = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform::net_test
