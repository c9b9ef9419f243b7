/*
 * Keeps one window over the primary monitor and black covers over the others, with the keyboard
 * and pointer held for it. Screen changes go through followScreens() to layOut(), which rebuilds
 * the covers and ends in hold(); the timer, window activations and the window's own Show event
 * reach hold() directly. The native filter only sets stackChanged_, which the next hold() with the
 * window visible clears before it restacks.
 */
#include "platform/ScreenLock.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include "platform/FormWidget.h"
#include "platform/InputWidget.h"
#include "platform/WindowFrame.h"
#include "platform/X11.h"

namespace platform {

namespace {
constexpr int kBeatMs = 250;
// A count rather than a flag, so that Held() stays true until the last of several locks is gone.
int locksHeld = 0;
}  // namespace

ScreenLock::ScreenLock(QWidget& window, std::function<void(Input)> onInput,
                       std::function<void()> onLayoutChanged)
    : window_(window), onInput_(std::move(onInput)), onLayoutChanged_(std::move(onLayoutChanged)) {
  auto* app = qGuiApp;
  connect(app, &QGuiApplication::screenAdded, this, &ScreenLock::followScreens);
  connect(app, &QGuiApplication::screenRemoved, this, &ScreenLock::followScreens);
  connect(app, &QGuiApplication::primaryScreenChanged, this, &ScreenLock::followScreens);
  for (QScreen* screen : QGuiApplication::screens()) {
    connect(screen, &QScreen::geometryChanged, this, &ScreenLock::followScreens);
  }
  // The loop above reaches only the screens present now; one plugged in later gets its geometry
  // connection here.
  connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &ScreenLock::followScreens);
  });
  connect(&beat_, &QTimer::timeout, this, &ScreenLock::hold);
  beat_.start(kBeatMs);
  // Every window's activation hands the keys to where they should go.
  qApp->installEventFilter(this);
  x11::WatchTopLevels();
  qApp->installNativeEventFilter(this);
  ++locksHeld;
  layOut();
}

ScreenLock::~ScreenLock() { --locksHeld; }

bool ScreenLock::Held() { return locksHeld > 0; }

bool ScreenLock::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::WindowActivate ||
      (watched == &window_ && event->type() == QEvent::Show)) {
    hold();
  } else if (watched == &window_ && event->type() == QEvent::Hide) {
    for (const auto& cover : covers_) {
      cover->hide();
    }
  }
  return QObject::eventFilter(watched, event);
}

bool ScreenLock::nativeEventFilter(const QByteArray& eventType, void* message,
                                   qintptr* /*result*/) {
  if (x11::ChangesTopLevels(eventType, message)) {
    stackChanged_ = true;
  }
  // False lets Qt go on handling the event: this filter only watches.
  return false;
}

void ScreenLock::followScreens() {
  layOut();
  onLayoutChanged_();
  // The new covers went on top: an open prompt or message goes back above them.
  WindowFrame::RaiseAll();
}

void ScreenLock::layOut() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  // With no primary screen the old geometry and covers stay until a later screen signal lays them
  // out again.
  if (primary == nullptr) {
    return;
  }
  window_.setGeometry(primary->geometry());
  // Covers are built anew, not matched to their old screens: three monitors give two covers, which
  // stay hidden until hold() shows them.
  covers_.clear();
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen == primary) {
      continue;
    }
    // Like the window it extends, a cover never takes the keys from a prompt.
    auto cover = std::make_unique<InputWidget>(onInput_, Qt::Window | Qt::FramelessWindowHint |
                                                             Qt::WindowDoesNotAcceptFocus |
                                                             Qt::WindowStaysOnTopHint);
    cover->setBackground(Rgb{});
    cover->setGeometry(screen->geometry());
    cover->setWindowState(Qt::WindowFullScreen);
    covers_.push_back(std::move(cover));
  }
  hold();
}

void ScreenLock::hold() {
  // Nothing is held for a hidden window; its Show event leads back here through eventFilter().
  if (!window_.isVisible()) {
    return;
  }
  for (const auto& cover : covers_) {
    if (!cover->isVisible()) {
      cover->show();
    }
  }
  // The keys go to the window that should have them: a message box, else the
  // window shown last.
  QWidget* keys = QApplication::activeModalWidget();
  if (keys == nullptr) {
    keys = Form::TopWidget();
  }
  x11::GrabInput(window_.winId(), keys != nullptr ? keys->winId() : window_.winId());
  if (!stackChanged_) {
    return;
  }
  // Cleared before the restacking, so that news which comes in afterwards sets it again for the
  // next beat.
  stackChanged_ = false;
  std::vector<WId> ours;
  for (const QWidget* top : QApplication::topLevelWidgets()) {
    // The covers are visible top-level widgets too, so they are in this list; window_ is left out
    // as the one the others go above.
    if (top->isVisible() && top != &window_) {
      ours.push_back(top->winId());
    }
  }
  x11::KeepOnTop(window_.winId(), ours);
}

}  // namespace platform
