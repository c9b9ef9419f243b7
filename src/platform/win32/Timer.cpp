/*
 * Runs a handler at a fixed interval through a window timer. The constructor registers the handler
 * and gets its id; nothing ticks until enable().
 */
#include "platform/Timer.h"

#include <memory>

#include "platform/win32/FormWidget.h"

namespace platform {

class Timer::Ticker {
 public:
  Ticker(HWND window, UINT_PTR id, UINT intervalMs)
      : window_(window), id_(id), intervalMs_(intervalMs) {}

  void start() {
    // Another SetTimer with this id would restart the interval. After a failed one, running_ stays
    // false, so the next call tries again.
    if (!running_) {
      running_ = SetTimer(window_, id_, intervalMs_, nullptr) != 0;
    }
  }

 private:
  HWND window_;  // the timer goes with it
  UINT_PTR id_;
  UINT intervalMs_;
  bool running_ = false;
};

Timer::Timer(Form& form, int intervalMs, std::function<void()> onTick) {
  FormWidget& widget = FormWidget::of(form);
  auto ticker = std::make_shared<Ticker>(
      widget.handle(),
      widget.addTimer([&form, onTick = std::move(onTick)] { form.handle(onTick); }),
      static_cast<UINT>(intervalMs));
  // Taken before the move, which leaves ticker empty.
  timer_ = ticker.get();
  widget.keep(std::move(ticker));
}

void Timer::enable() { timer_->start(); }

}  // namespace platform
