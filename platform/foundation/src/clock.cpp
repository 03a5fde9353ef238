// The process clock. The mode is chosen once from the environment, at first
// use; tests may switch it in-process. Every reader is lock-free, since the
// clock is read on every timer step and by every date a kit makes.
#include <platform/foundation/clock.h>

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform::clock {
namespace {

enum class Mode { System, Scaled, Virtual };

double ReadClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct ClockState {
  std::atomic<Mode> mode{Mode::System};
  std::atomic<double> virtualNow{0};
  // The scaled clock runs from the moment of the first read: its start by the
  // system clock, and the same instant by the monotonic clock, so that a
  // change of the system time does not make it jump.
  Mode environmentMode = Mode::System;
  double rate = 1;
  double startReal = 0;
  double startMonotonic = 0;

  ClockState() {
    startReal = ReadClock(CLOCK_REALTIME);
    startMonotonic = ReadClock(CLOCK_MONOTONIC);
    if (const char* rateText = std::getenv("PLATFORM_CLOCK_RATE")) {
      char* end = nullptr;
      double parsed = std::strtod(rateText, &end);
      // Anything but a finite positive number leaves the clock at real speed.
      if (end != rateText && *end == '\0' && std::isfinite(parsed) && parsed > 0 && parsed != 1) {
        rate = parsed;
        environmentMode = Mode::Scaled;
      }
    }
    const char* kind = std::getenv("PLATFORM_CLOCK");
    if (kind && std::strcmp(kind, "virtual") == 0) {
      // PLATFORM_CLOCK_START names where the virtual clock starts; anything
      // but a finite number leaves it at the real time of launch.
      double start = startReal;
      if (const char* startText = std::getenv("PLATFORM_CLOCK_START"); startText && *startText) {
        char* end = nullptr;
        const double parsed = std::strtod(startText, &end);
        if (*end == '\0' && std::isfinite(parsed)) start = parsed;
      }
      virtualNow.store(start);
      mode.store(Mode::Virtual);
    } else {
      mode.store(environmentMode);
    }
  }
};

ClockState& State() {
  static ClockState* state = new ClockState();  // never destroyed: read at exit too
  return *state;
}

}  // namespace

double Now() {
  ClockState& s = State();
  switch (s.mode.load(std::memory_order_acquire)) {
    case Mode::Virtual:
      return s.virtualNow.load(std::memory_order_acquire);
    case Mode::Scaled:
      return s.startReal + (ReadClock(CLOCK_MONOTONIC) - s.startMonotonic) * s.rate;
    case Mode::System:
      break;
  }
  return ReadClock(CLOCK_REALTIME);
}

bool IsVirtual() { return State().mode.load(std::memory_order_acquire) == Mode::Virtual; }

void UseVirtualClock(double startSecondsSince1970) {
  if (!std::isfinite(startSecondsSince1970)) return;
  ClockState& s = State();
  s.virtualNow.store(startSecondsSince1970, std::memory_order_release);
  s.mode.store(Mode::Virtual, std::memory_order_release);
}

void SetVirtualNow(double secondsSince1970) {
  if (!std::isfinite(secondsSince1970)) return;
  ClockState& s = State();
  if (s.mode.load(std::memory_order_acquire) != Mode::Virtual) return;
  double current = s.virtualNow.load(std::memory_order_acquire);
  while (secondsSince1970 > current &&
         !s.virtualNow.compare_exchange_weak(current, secondsSince1970, std::memory_order_acq_rel)) {
  }
}

void UseRealClock() {
  ClockState& s = State();
  s.mode.store(s.environmentMode, std::memory_order_release);
}

double Rate() {
  ClockState& s = State();
  switch (s.mode.load(std::memory_order_acquire)) {
    case Mode::Virtual:
      return 0;
    case Mode::Scaled:
      return s.rate;
    case Mode::System:
      break;
  }
  return 1;
}

double RealSecondsUntil(double secondsSince1970) {
  double rate = Rate();
  if (rate <= 0) return -1;
  double left = (secondsSince1970 - Now()) / rate;
  return left > 0 ? left : 0;  // NaN compares false and answers 0 too
}

}  // namespace platform::clock
