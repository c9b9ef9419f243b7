#pragma once

#include <functional>

namespace platform {

class Form;

// Ticks on the program's one thread, through the event loop, once enabled.
class Timer {
 public:
  Timer(Form& form, int intervalMs, std::function<void()> onTick);

  void enable();  // enabling a running timer leaves its rhythm alone

 private:
  class Ticker;  // the backend's timer, which the window owns
  Ticker* timer_;
};

}  // namespace platform
