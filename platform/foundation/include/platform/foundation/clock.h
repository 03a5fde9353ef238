// The process clock: every date a kit makes and every timer's fire date come
// from it.
//
// Production reads the system clock. PLATFORM_CLOCK_RATE=N makes it run N
// times faster than real time (from the moment of the first read), which the
// demo uses. PLATFORM_CLOCK=virtual makes it virtual: it starts at the real
// time of launch, or at PLATFORM_CLOCK_START (seconds since 1970) when that
// is set, and moves only when advanced. Tests may install a virtual
// clock in-process with UseVirtualClock() before they start timers.
//
//   platform::clock::UseVirtualClock(1700000000);
//   platform::RunLoop::main().advance(180);   // fires due timers in order
//
// Reading the clock is safe from any thread. The virtual clock is moved by the
// run loop's advance() (see runloop.h), which fires due timers in fire-date
// order, each seeing the clock at its own fire date.
#pragma once

#include <cstdint>

namespace platform::clock {

// Seconds since 1970 by the process clock.
double Now();

// Whether the clock is virtual.
bool IsVirtual();
// Makes the process clock virtual, starting at the given date (seconds since
// 1970). Call before any timer is scheduled; calling again resets the date.
void UseVirtualClock(double startSecondsSince1970);
// Moves the virtual clock to the given date; it never moves backwards. Only
// the run loop's advance() should call this, so that timers fire in order.
void SetVirtualNow(double secondsSince1970);
// Returns the process clock to real time: the system clock, or the faster
// clock that PLATFORM_CLOCK_RATE asks for. For tests that need real time in a
// process where others installed a virtual clock.
void UseRealClock();

// How many times faster than real time the clock runs (1 for the system
// clock; 0 for the virtual clock, which does not move with real time).
double Rate();
// Real seconds until the process clock reaches the date; 0 when it has, and
// a negative number for a virtual clock (which only advance() moves).
double RealSecondsUntil(double secondsSince1970);

}  // namespace platform::clock
