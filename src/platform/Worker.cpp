#include "platform/Worker.h"

#include <utility>

namespace platform {

Worker::Worker(std::function<bool()> work, std::function<void()> over) {
  try {
    thread_ = std::jthread([this, work = std::move(work), over] {
      try {
        result_ = work();
      } catch (...) {
        result_ = false;
      }
      try {
        over();
      } catch (...) {
        // Unwoken, the waiter goes on serving the lock: it stays locked.
      }
    });
  } catch (...) {
    // A thread that cannot start is a check that failed; the waiter is still
    // woken, so the lock goes on.
    over();
  }
}

bool Worker::result() {
  if (thread_.joinable()) {
    thread_.join();
  }
  return result_;
}

}  // namespace platform
