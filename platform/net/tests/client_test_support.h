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
  // A completion for one more call; `calls` counts every time it runs.
  HTTPClient::Completion next() {
    const std::size_t index = results_.size();
    results_.emplace_back();
    return [this, index](std::optional<Data> body, std::shared_ptr<Error> error) {
      CallResult& r = results_[index];
      ++calls_;
      r.done = true;
      r.onMainThread = RunLoop::isMainThread();
      r.body = std::move(body);
      r.error = std::move(error);
      order_.push_back(index);
    };
  }
  // Runs the main loop until `count` completions have arrived (bounded).
  bool waitFor(std::size_t count, double realTimeout = 30) {
    return RunLoop::main().runUntil([&] { return calls_ >= count; }, realTimeout);
  }
  const CallResult& operator[](std::size_t index) const { return results_[index]; }
  std::size_t size() const { return results_.size(); }
  std::size_t calls() const { return calls_; }
  // The indexes of the calls in the order their completions ran.
  const std::vector<std::size_t>& order() const { return order_; }

 private:
  std::vector<CallResult> results_;
  std::vector<std::size_t> order_;
  std::size_t calls_ = 0;
};

}  // namespace platform::net_test
