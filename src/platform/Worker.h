#pragma once

#include <functional>
#include <thread>

namespace platform {

// Work run on a thread of its own while the thread that started it serves its
// event loop. `over` is called once the work has returned or thrown, to wake
// the thread that waits for it: on the work's thread, or at once on the
// caller's when no thread could be had (the user's thread limit, no memory).
class Worker {
 public:
  Worker(std::function<bool()> work, std::function<void()> over);

  // Waits for the work and gives its result: false when it threw or never
  // ran, as a failed run proves nothing.
  bool result();

 private:
  bool result_ = false;
  std::jthread thread_;
};

}  // namespace platform
