#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Form.h"

class QWidget;

namespace platform {

// What a window that covers the screen needs to keep it covered: a black
// cover on every further monitor, the keyboard and pointer grabs, and a place
// above every other program's windows. They are renewed on a short beat,
// since another client may hold a grab or raise a window at any time. The
// stack is looked at only on a beat after the server has told of a change to
// it, so that a quiet beat waits for no reply.
class ScreenLock : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  ScreenLock(QWidget& window, std::function<void(Input)> onInput,
             std::function<void()> onLayoutChanged);
  ~ScreenLock() override;
  ScreenLock(const ScreenLock&) = delete;
  ScreenLock& operator=(const ScreenLock&) = delete;
  ScreenLock(ScreenLock&&) = delete;
  ScreenLock& operator=(ScreenLock&&) = delete;

  // Whether a lock is held. The program's further windows then play their
  // part in it: they stay above other programs' windows, on every desktop,
  // and open no popup menu.
  static bool Held();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  void followScreens();  // after the screens changed
  void layOut();
  void hold();

  QWidget& window_;
  std::function<void(Input)> onInput_;
  std::function<void()> onLayoutChanged_;
  std::vector<std::unique_ptr<QWidget>> covers_;
  QTimer beat_;
  bool stackChanged_ = true;  // until the stack has been looked at
};

}  // namespace platform
