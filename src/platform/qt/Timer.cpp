/*
 * Runs a callback at an interval, through the form's handle(), on a QTimer parented to the form's
 * widget.
 */
#include "platform/Timer.h"

#include <QTimer>

#include "platform/qt/FormWidget.h"

namespace platform {

class Timer::Ticker : public QTimer {
 public:
  using QTimer::QTimer;
};

Timer::Timer(Form& form, int intervalMs, std::function<void()> onTick)
    : timer_(new Ticker(&FormWidget::of(form))) {
  timer_->setInterval(intervalMs);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_, &QTimer::timeout,
                   [&form, onTick = std::move(onTick)] { form.handle(onTick); });
}

void Timer::enable() {
  // Starting a running QTimer again would restart its interval and delay the tick.
  if (!timer_->isActive()) {
    timer_->start();
  }
}

}  // namespace platform
