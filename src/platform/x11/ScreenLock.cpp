#include "platform/x11/ScreenLock.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/wayland/SessionLock.h"
#include "platform/x11/FormWidget.h"
#include "platform/x11/InputWidget.h"
#include "platform/x11/WindowFrame.h"
#include "platform/x11/X11.h"

namespace platform {

namespace {
// Only a safety net: the server's news is answered as it comes.
constexpr int kBeatMs = 250;
// Every so many beats the stack is checked too, for a change that came with
// no news; the check costs one round trip, so it is kept rare.
constexpr int kBeatsToStackCheck = 8;
// How long the window waits for grabs that another client holds before it
// shows anyway, and how often it asks meanwhile.
constexpr std::chrono::milliseconds kGrabWait{600};
constexpr std::chrono::milliseconds kGrabRetry{5};
constexpr Qt::WindowFlags kCoverFlags = Qt::Window | Qt::FramelessWindowHint |
                                        Qt::X11BypassWindowManagerHint |
                                        Qt::WindowDoesNotAcceptFocus;
int locksHeld = 0;
x11::Focus focusBefore;  // of the first lock

// Where a screen is in the server's pixels. Qt's geometry is in its own
// scaled units (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS), which keep the
// screen's corner but divide its size.
QRect InPixels(const QScreen& screen) {
  const QRect g = screen.geometry();
  return {g.topLeft(), (QSizeF(g.size()) * screen.devicePixelRatio()).toSize()};
}

bool IsOurs(WId window) {
  const QWidgetList tops = QApplication::topLevelWidgets();
  return std::any_of(tops.begin(), tops.end(),
                     [window](const QWidget* top) { return top->internalWinId() == window; });
}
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
  connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &ScreenLock::followScreens);
  });
  connect(&beat_, &QTimer::timeout, this, &ScreenLock::renewInput);
  beat_.start(kBeatMs);
  retry_.setInterval(kGrabRetry);
  connect(&retry_, &QTimer::timeout, this, &ScreenLock::retryInput);
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          &ScreenLock::answerNews);
  // Every window's activation hands the keys to where they should go.
  qApp->installEventFilter(this);
  x11::WatchTopLevels();
  qApp->installNativeEventFilter(this);
  if (locksHeld++ == 0) {
    focusBefore = x11::InputFocus();
  }
  layOut();
}

ScreenLock::~ScreenLock() { --locksHeld; }

bool ScreenLock::Held() { return locksHeld > 0 || wayland::SessionLock::Chosen() != nullptr; }

void ScreenLock::GiveBackFocus() {
  if (Held()) {
    x11::GiveFocus(focusBefore);
  }
}

bool ScreenLock::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::Show) {
    // Sent before the window is mapped: nothing shows until the keys are ours.
    takeInput();
    hold();
  } else if (event->type() == QEvent::WindowActivate) {
    hold();
  } else if (watched == &window_ && event->type() == QEvent::Resize) {
    // Once the server has put the window at a new screen's size.
    onLayoutChanged_();
  } else if (watched == &window_ && event->type() == QEvent::Hide) {
    for (const auto& cover : covers_) {
      cover->hide();
    }
  }
  return QObject::eventFilter(watched, event);
}

bool ScreenLock::nativeEventFilter(const QByteArray& eventType, void* message,
                                   qintptr* /*result*/) {
  using Kind = x11::WindowNews::Kind;
  const x11::WindowNews news = x11::Decode(eventType, message);
  const Place* place = placeOf(news.window);
  if (place == nullptr) {
    if (WindowFrame* frame = WindowFrame::Showing(news.window)) {
      noteFrameNews(*frame, news);
    }
  }
  switch (news.kind) {
    case Kind::None:
      break;
    case Kind::Stacked:
      restack_ = true;
      // One of ours just mapped may be the one to have the keys.
      refocus_ = refocus_ || IsOurs(news.window);
      break;
    case Kind::Adopted:
      // Another client put one of the lock's windows inside one of its own.
      restack_ = true;
      if (place != nullptr) {
        adopted_.push_back(news.window);
      }
      break;
    case Kind::Moved:
      restack_ = true;
      replace_ = replace_ || (place != nullptr &&
                              place->geometry != QRect(news.x, news.y, news.width, news.height));
      break;
    case Kind::Unmapped:
      remap_ = remap_ || place != nullptr;
      break;
    case Kind::Destroyed:
      remake_ = remake_ || (place != nullptr && place->window == &window_);
      relayOut_ = relayOut_ || place != nullptr;
      break;
    case Kind::FocusLost:
      refocus_ = true;
      break;
    case Kind::Reshaped:
      reshape_ = reshape_ || place != nullptr;
      break;
    case Kind::RootResized:
      relayOut_ = true;
      break;
  }
  return false;
}

void ScreenLock::noteFrameNews(WindowFrame& frame, const x11::WindowNews& news) {
  using Kind = x11::WindowNews::Kind;
  const bool isFrame = frame.internalWinId() == news.window;
  switch (news.kind) {
    case Kind::Unmapped:
      remapFrames_ = true;
      break;
    case Kind::Stacked:
    case Kind::Adopted:
      if (news.parent == 0) {
        break;  // mapped or raised, not reparented
      }
      if (isFrame && news.kind == Kind::Adopted) {
        framesAdopted_.emplace_back(&frame);
      } else if (!isFrame && !frame.holdsClientIn(news.parent)) {
        framesLost_.emplace_back(&frame);
      }
      break;
    case Kind::Destroyed:
      framesLost_.emplace_back(&frame);
      break;
    case Kind::Moved:
      if (isFrame && !frame.isHome(QRect(news.x, news.y, news.width, news.height))) {
        framesMisplaced_.emplace_back(&frame);
      }
      break;
    case Kind::Reshaped:
      if (isFrame) {
        framesMisplaced_.emplace_back(&frame);
      }
      break;
    default:
      break;
  }
}

void ScreenLock::answerNews() {
  if (!(restack_ || refocus_ || !adopted_.empty() || replace_ || reshape_ || remap_ || remake_ ||
        relayOut_ || remapFrames_ || !framesAdopted_.empty() || !framesLost_.empty() ||
        !framesMisplaced_.empty()) ||
      !window_.isVisible()) {
    return;
  }
  // Closing runs the form's own code: not here, but as soon as the loop turns.
  for (const QPointer<WindowFrame>& frame : framesLost_) {
    if (frame) {
      QTimer::singleShot(0, frame, &WindowFrame::closeClient);
    }
  }
  framesLost_.clear();
  for (const QPointer<WindowFrame>& frame : framesAdopted_) {
    if (frame) {
      frame->putOnRoot();
      remapFrames_ = true;  // one reparented while unmapped stays so
    }
  }
  framesAdopted_.clear();
  for (const QPointer<WindowFrame>& frame : framesMisplaced_) {
    if (frame) {
      frame->putBack();
    }
  }
  framesMisplaced_.clear();
  if (remapFrames_) {
    remapFrames_ = false;
    WindowFrame::MapAll();
    refocus_ = true;
    restack_ = true;
  }
  if (remake_) {
    remake_ = false;
    remake();
  }
  if (relayOut_) {
    relayOut_ = false;
    followScreens();
  }
  for (const WId window : adopted_) {
    if (const Place* place = placeOf(window)) {
      x11::PutOnRoot(window, place->geometry.x(), place->geometry.y());
      remap_ = true;  // one reparented while unmapped stays so
    }
  }
  adopted_.clear();
  if (remap_) {
    remap_ = false;
    for (const Place& place : places_) {
      if (place.window->isVisible()) {
        x11::Map(place.window->winId());
      }
    }
  }
  if (reshape_) {
    reshape_ = false;
    for (const Place& place : places_) {
      x11::Unshape(place.window->winId());
    }
  }
  if (replace_) {
    replace_ = false;
    for (const Place& place : places_) {
      const QRect& g = place.geometry;
      x11::Place(place.window->winId(), g.x(), g.y(), g.width(), g.height());
    }
  }
  if (refocus_) {
    refocus_ = false;
    x11::RenewInput(keys()->winId());
  }
  if (restack_) {
    restack_ = false;
    std::vector<WId> lock;
    for (const Place& place : places_) {
      lock.push_back(place.window->winId());
    }
    // The program's other windows go above the lock's, the one with the keys
    // on top: for a framed window, its frame.
    std::vector<WId> ours;
    QWidget* top = keys()->window();
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->isVisible() && widget != top && placeOf(widget->internalWinId()) == nullptr) {
        ours.push_back(widget->winId());
      }
    }
    if (top != &window_) {
      ours.push_back(top->winId());
    }
    x11::KeepOnTop(lock, ours);
  }
}

void ScreenLock::remake() {
  // Qt still holds the lost window's id: the widget lets it go and makes a
  // new one, black before it is mapped.
  const QColor colour = window_.palette().color(QPalette::Window);
  window_.windowHandle()->destroy();
  window_.hide();
  x11::SetBackground(window_.winId(), Rgb{static_cast<std::uint8_t>(colour.red()),
                                          static_cast<std::uint8_t>(colour.green()),
                                          static_cast<std::uint8_t>(colour.blue())});
  window_.show();
}

void ScreenLock::followScreens() {
  layOut();
  // Qt leaves a full-screen window at its old size when the screen's changes.
  replace_ = true;
  // The new covers went on top: an open prompt or message goes back above
  // them, and the keys stay with the one that had them.
  WindowFrame::RaiseAll();
  if (QApplication::activeModalWidget() == nullptr) {
    Form::ActivateTop();
  }
}

void ScreenLock::layOut() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) {
    return;
  }
  window_.setGeometry(primary->geometry());
  places_ = {{&window_, InPixels(*primary)}};
  covers_.clear();
  const auto cover = [this](const QRect& geometry, const QRect& pixels) {
    // Like the window it extends, a cover never takes the keys from a prompt.
    auto widget = std::make_unique<InputWidget>(onInput_, kCoverFlags);
    widget->setBackground(Rgb{});
    widget->setGeometry(geometry);
    places_.push_back({widget.get(), pixels});
    covers_.push_back(std::move(widget));
  };
  QRegion bare(QRect(QPoint(0, 0), x11::RootSize()));
  bare -= places_.front().geometry;
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) {
      cover(screen->geometry(), InPixels(*screen));
      bare -= InPixels(*screen);
    }
  }
  // The root can reach past every monitor (xrandr --fb), or between monitors
  // of different sizes, and what lies there still shows in a picture of the
  // screen.
  for (const QRect& strip : bare) {
    cover(QRect(strip.topLeft(), (QSizeF(strip.size()) / primary->devicePixelRatio()).toSize()),
          strip);
  }
  hold();
}

void ScreenLock::takeInput() {
  if (grabbed_) {
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kGrabWait;
  x11::Grabs grabs = x11::GrabInput(keys()->winId());
  while (!grabs.held() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kGrabRetry);
    grabs = x11::GrabInput(keys()->winId());
  }
  grabbed_ = grabs.held();
  if (!grabbed_) {
    sayNotLocked(grabs);
  }
}

void ScreenLock::retryInput() {
  grabbed_ = x11::GrabInput(keys()->winId()).held();
  if (grabbed_ || !window_.isVisible()) {
    retry_.stop();
  }
  saidNotLocked_ = saidNotLocked_ && !grabbed_;
}

void ScreenLock::sayNotLocked(const x11::Grabs& grabs) {
  if (saidNotLocked_) {
    return;  // once for each time the grabs are not held
  }
  saidNotLocked_ = true;
  std::fprintf(stderr, "Veltrin.scr: another program holds the %s; the screen is not locked yet\n",
               grabs.keyboard ? "pointer" : "keyboard");
}

void ScreenLock::renewInput() {
  if (!window_.isVisible()) {
    return;
  }
  if (grabbed_) {
    const x11::Grabs renewed = x11::Renewed();
    if (!renewed.held()) {
      // Lost since the last beat: said again, and asked for as often as at the start, but
      // without holding up the loop, which keeps the screen covered meanwhile.
      grabbed_ = false;
      sayNotLocked(renewed);
      retry_.start();
    }
  }
  if (grabbed_) {
    x11::RenewInput(keys()->winId());
  } else {
    grabbed_ = x11::GrabInput(keys()->winId()).held();
    saidNotLocked_ = saidNotLocked_ && !grabbed_;
  }
  beats_ = (beats_ + 1) % kBeatsToStackCheck;
  if (beats_ == 0) {
    restack_ = true;  // answered before the loop waits again
  }
}

void ScreenLock::hold() {
  if (!window_.isVisible()) {
    return;
  }
  for (const auto& cover : covers_) {
    if (!cover->isVisible()) {
      cover->show();
    }
  }
  refocus_ = true;
  restack_ = true;
  reshape_ = true;  // and watched for a shape from now on
}

QWidget* ScreenLock::keys() const {
  // A message box, else the window shown last, else the lock's own window.
  QWidget* keys = QApplication::activeModalWidget();
  if (keys == nullptr) {
    keys = Form::TopWidget();
  }
  return keys != nullptr ? keys : &window_;
}

const ScreenLock::Place* ScreenLock::placeOf(WId window) const {
  const auto found = std::find_if(places_.begin(), places_.end(), [window](const Place& place) {
    return place.window->internalWinId() == window;
  });
  return found != places_.end() ? &*found : nullptr;
}

}  // namespace platform
