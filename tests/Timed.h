#pragma once

#include <chrono>

// How long work() took, here and now: what a wait for the same work elsewhere is sized from.
template <typename Work>
std::chrono::milliseconds timed(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}
