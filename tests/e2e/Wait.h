#pragma once

#include <chrono>
#include <thread>

#include "Timed.h"

// How long an ordinary step (a server, a window manager or the program starting, a window
// showing, a key arriving, a check at the normal count, a program ending) may take before
// it counts as not happening. Not the time such a step takes: a passing wait returns as soon
// as its condition holds, so this costs only a failing case its time. The slowest of them
// is a check at the normal count, 600,000 rounds, which in the sanitizer build takes 0.7 s
// of a core (the interceptors slow OpenSSL five times), and twice that where the right
// password replaces a legacy one; on 2 cores that both suites share with other work, a
// case's programs get a seventh of a core or less: 10 s and more. A minute leaves room.
// A check at a higher count gets a wait sized from its own measured time (timed()).
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kPollInterval = std::chrono::milliseconds(20);

// True as soon as condition() holds, false if it never did within timeout.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

// True if condition() held at every poll for the whole duration: the way to check that
// something does not happen.
template <typename Condition>
bool holdsFor(Condition condition, std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!condition()) {
      return false;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return condition();
}
