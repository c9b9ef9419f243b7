#pragma once

#include <QtGui/qwindowdefs.h>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Form.h"

class QWidget;

namespace platform {

class WindowFrame;
namespace x11 {
class OtherScreens;
struct WindowNews;
}  // namespace x11

// What a window that covers the screen needs to keep it covered. The window
// and a black cover on every further monitor bypass the window manager, so
// that no workspace, layer or frame of its own decides where they go: the
// lock places, stacks and focuses them itself. It takes the keyboard and the
// pointer on the root window before anything shows, puts its windows in the
// Composite overlay where there is one, and answers the server's
// news at once, before the event loop waits again: another window mapped or
// raised, one of the lock's windows unmapped, destroyed, moved, resized or
// taken into another window, the focus taken, the screens changed. A slow beat takes the grabs
// again, in case one was lost with no news, and now and then checks the stack. Each repair and
// each grab missing goes to the log (Log.h). Key and button events that another client sent
// count for nothing, and keys that the grab brings to the root go where the lock's keys go.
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

  // Whether a lock of this kind is held (LockHeld() counts the compositor's too).
  static bool Held();
  // For a program about to end at once: the keys go back to where they were
  // before the lock took them, as no window manager sees the lock go.
  static void GiveBackFocus();

  // Whether the keyboard's and the pointer's grabs were both taken when last asked for. Until
  // they are, the window shows anyway and covers the screen, but what is typed may go to the
  // program that holds the keyboard.
  [[nodiscard]] bool holdsInput() const { return holdsInput_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  struct Place {
    QWidget* window;
    QRect geometry;  // in the server's pixels
    bool inLayer;    // else on the root
  };

  void followScreens();  // after the screens changed
  void layOut();
  // The one place the input is taken, and a failure told: before the window first shows,
  // waiting up to `patience` for another client to let go; on each beat; and every few
  // milliseconds while a grab is missing.
  void grab(std::chrono::milliseconds patience);
  void beat();
  void hold();
  bool readNews(const QByteArray& eventType, void* message);  // true to drop the event
  void answerNews();  // what the server told since the loop last waited
  void remake();      // after another client destroyed the window
  void noteFrameNews(WindowFrame& frame, const x11::WindowNews& news);
  void putBack(const Place& place);  // into the window it belongs in
  [[nodiscard]] QWidget* keys() const;
  [[nodiscard]] const Place* placeOf(WId window) const;

  QWidget& window_;
  std::function<void(Input)> onInput_;
  std::function<void()> onLayoutChanged_;
  std::vector<std::unique_ptr<QWidget>> covers_;
  std::vector<Place> places_;                        // where the window and each cover belong
  std::unique_ptr<x11::OtherScreens> otherScreens_;  // while the window shows
  QTimer beat_;
  QTimer retry_;
  int beats_ = 0;
  bool saidNotLocked_ = false;
  bool holdsInput_ = false;
  // News to answer before the event loop waits again.
  bool restack_ = false;
  bool refocus_ = false;
  std::vector<WId> adopted_;  // the lock's windows another client took from the root
  bool replace_ = false;
  bool reshape_ = false;
  bool remap_ = false;
  bool remake_ = false;
  bool remaking_ = false;
  bool relayOut_ = false;
  bool relayer_ = false;  // the overlay was unmapped or cut
  bool holdOtherScreens_ = false;
  // Of a prompt's or a message's frame: unmapped, taken from the root, or lost with its
  // client's window (closed then, as its close button does: a key on the saver opens a prompt).
  bool remapFrames_ = false;
  std::vector<QPointer<WindowFrame>> framesAdopted_;
  std::vector<QPointer<WindowFrame>> framesLost_;
  std::vector<QPointer<WindowFrame>> framesMisplaced_;  // moved, resized or cut to a shape
};

}  // namespace platform
