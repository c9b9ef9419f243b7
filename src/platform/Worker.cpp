#include "platform/Worker.h"

#include <utility>

namespace platform {

Worker::Worker(std::function<bool()> work, std::function<void()> over)
    : thread_([this, work = std::move(work), over = std::move(over)] {
        try {
          result_ = work();
        } catch (...) {
          result_ = false;
        }
        over();
      }) {}

bool Worker::result() {
  if (thread_.joinable()) {
    thread_.join();
  }
  return result_;
}

}  // namespace platform
