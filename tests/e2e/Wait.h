#pragma once

#include <chrono>
#include <thread>

// Slow CI machines get generous time; a passing condition returns as soon as it holds.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(10);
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
