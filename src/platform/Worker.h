#pragma once

#include <functional>
#include <thread>

namespace platform {

// Work run on a thread of its own while the thread that started it serves its
// event loop. `over` is called on the work's thread once the work has
// returned or thrown, to wake the thread that waits for it.
class Worker {
 public:
  Worker(std::function<bool()> work, std::function<void()> over);

  // Waits for the work and gives its result: false when it threw, as a failed
  // run proves nothing.
  bool result();

 private:
  bool result_ = false;
  std::jthread thread_;  // last: it starts once the rest is made
};

}  // namespace platform
