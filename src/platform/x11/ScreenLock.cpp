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
#include <new>
#include <string>
#include <thread>

#include "platform/qt/FormWidget.h"
#include "platform/qt/InputWidget.h"
#include "platform/qt/WindowFrame.h"
#include "platform/x11/Log.h"
#include "platform/x11/OtherScreens.h"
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

Rgb BackgroundOf(const QWidget& widget) {
  const QColor colour = widget.palette().color(QPalette::Window);
  return {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
          static_cast<std::uint8_t>(colour.blue())};
}

// What of the input another client holds, as "the keyboard and the pointer".
std::string Missing(const x11::Grabs& grabs) {
  std::string missing;
  const auto add = [&missing](bool held, const char* what) {
    if (!held) {
      missing += missing.empty() ? what : std::string(" and ") + what;
    }
  };
  add(grabs.keyboard, "the keyboard");
  add(grabs.pointer, "the pointer");
  add(grabs.devices, "an input device apart from the others");
  return missing;
}

// Qt gives a window's keys to a widget of its own once the window system makes it active,
// which a window that has them through the grab, while another client holds the focus, may
// never be: the first widget in the tab order takes them then, as on activation.
void GiveFocusWidget(QWidget& keys) {
  if (keys.focusWidget() != nullptr) {
    return;
  }
  for (QWidget* w = keys.nextInFocusChain(); w != &keys; w = w->nextInFocusChain()) {
    if (keys.isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
        (w->focusPolicy() & Qt::TabFocus) != 0) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

// Told once for each change, of the copies that come.
void Repaired(const x11::WindowNews& news, std::string_view what) {
  if (!news.copy) {
    x11::Log(x11::Severity::Notice, what);
  }
}

// The server's news and the loop's wait reach no QApplication::notify, and Qt ends the program,
// and the lock with it, on an exception from them: what ran out of memory is left as it is,
// and told.
template <class Step>
bool Survived(std::string_view what, const Step& step) noexcept {
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
    try {
      x11::Log(x11::Severity::Warning,
               "ran out of memory " + std::string(what) + "; the lock goes on as it is");
    } catch (const std::bad_alloc&) {
      // Not even the memory to say so.
    }
    return false;
  }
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
  connect(&beat_, &QTimer::timeout, this, &ScreenLock::beat);
  beat_.start(kBeatMs);
  retry_.setInterval(kGrabRetry);
  connect(&retry_, &QTimer::timeout, this, [this] { grab(std::chrono::milliseconds(0)); });
  // Qt drops a ConfigureNotify, unfiltered, when a later one to the same window waits behind
  // it: the parent's copy of another client's move, the one told, would go unseen whenever
  // news of the repair, or of another window in the same parent, came in before it was read.
  QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          [this] { Survived("answering the server's news", [this] { answerNews(); }); });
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

bool ScreenLock::Held() { return locksHeld > 0; }

void ScreenLock::GiveBackFocus() {
  if (Held()) {
    x11::GiveFocus(focusBefore);
  }
}

bool ScreenLock::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::Show) {
    // Sent before the window is mapped: nothing shows until the keys are ours, and then
    // above everything.
    grab(kGrabWait);
    putBack(places_.front());
    if (!otherScreens_) {
      otherScreens_ = std::make_unique<x11::OtherScreens>();
    }
    hold();
  } else if (event->type() == QEvent::WindowActivate) {
    hold();
  } else if (watched == &window_ && event->type() == QEvent::Resize) {
    // Once the server has put the window at a new screen's size.
    onLayoutChanged_();
  } else if (watched == &window_ && event->type() == QEvent::Hide && !remaking_) {
    // Only at the end: while the window is made again, the covers keep every other
    // monitor and X screen covered.
    for (const auto& cover : covers_) {
      cover->hide();
    }
    otherScreens_.reset();
    x11::LeaveLayer();
  }
  return QObject::eventFilter(watched, event);
}

bool ScreenLock::nativeEventFilter(const QByteArray& eventType, void* message,
                                   qintptr* /*result*/) {
  bool drop = false;
  if (!Survived("reading the server's news", [&] { drop = readNews(eventType, message); })) {
    // What the news asked for is not known: each repair that needs none is made again.
    restack_ = refocus_ = remap_ = replace_ = reshape_ = true;
  }
  return drop;
}

bool ScreenLock::readNews(const QByteArray& eventType, void* message) {
  using Kind = x11::WindowNews::Kind;
  if (x11::SentByClient(eventType, message)) {
    return true;  // dropped before Qt sees it
  }
  if (x11::Readdress(eventType, message, keys()->winId())) {
    GiveFocusWidget(*keys());
  }
  x11::HandPointerEvent(eventType, message);
  holdOtherScreens_ =
      holdOtherScreens_ || (otherScreens_ && otherScreens_->concerns(eventType, message));
  const x11::WindowNews news = x11::Decode(eventType, message);
  const Place* place = placeOf(news.window);
  // Repairs are told as the news comes; each is made in answerNews.
  const bool shown = window_.isVisible();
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
        Repaired(news, "another client took the lock's window into one of its own; taking it back");
        adopted_.push_back(news.window);
      }
      break;
    case Kind::Moved:
      restack_ = true;
      if (place != nullptr && place->geometry != QRect(news.x, news.y, news.width, news.height)) {
        Repaired(news, "another client moved or resized the lock's window; putting it back");
        replace_ = true;
      }
      break;
    case Kind::Unmapped:
      if (place != nullptr && shown) {
        Repaired(news, "another client unmapped the lock's window; mapping it again");
        remap_ = true;
      }
      break;
    case Kind::Destroyed:
      // Told as the remake is first asked for, of whichever copy: the window's own comes
      // first, and the window may be made again, under a new id, before its parent's comes.
      if (place != nullptr && place->window == &window_ && !remake_) {
        x11::Log(x11::Severity::Notice,
                 "another client destroyed the lock's window; making it again");
        remake_ = true;
      }
      // A cover lost is made again with the rest; the window alone, with the covers kept.
      relayOut_ = relayOut_ || (place != nullptr && place->window != &window_);
      break;
    case Kind::FocusLost:
      refocus_ = true;
      break;
    case Kind::Reshaped:
      if (place != nullptr) {
        Repaired(news, "another client cut the lock's window to a shape; making it whole again");
        reshape_ = true;
      }
      break;
    case Kind::RootResized:
      relayOut_ = true;
      break;
    case Kind::LayerChanged:
      Repaired(news, "another client unmapped or cut the overlay; mapping it again, whole");
      relayer_ = true;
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

// The order of the answers is the order in which one repair needs another's result:
// 0. the overlay mapped again and made whole, as every window below goes in it;
// 1. a prompt's or a message's frame: closed if its client is lost, put back in the layer,
//    moved back, then mapped, which asks for the focus and the stack to be set again;
// 2. the lock's window made again if destroyed, then the whole layout made again if a
//    cover was destroyed or the screens changed (new windows, new places);
// 3. the lock's windows taken back into the layer or onto the root, which leaves them
//    unmapped, so only then mapped, with their background; then made whole, then put in
//    their places;
// 4. the focus, once every window that may take it is mapped;
// 5. the stack last, since each step above may have mapped or raised a window; the other X
//    screens' covers, which depend on nothing here, after it.
void ScreenLock::answerNews() {
  if (!(restack_ || refocus_ || !adopted_.empty() || replace_ || reshape_ || remap_ || remake_ ||
        relayOut_ || relayer_ || holdOtherScreens_ || remapFrames_ || !framesAdopted_.empty() ||
        !framesLost_.empty() || !framesMisplaced_.empty()) ||
      !window_.isVisible()) {
    return;
  }
  if (relayer_) {
    relayer_ = false;
    x11::RestoreLayer();
    restack_ = true;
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
      frame->putInLayer();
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
      putBack(*place);
      remap_ = true;  // one reparented while unmapped stays so
    }
  }
  adopted_.clear();
  if (remap_) {
    remap_ = false;
    for (const Place& place : places_) {
      if (place.window->isVisible()) {
        // Another client may have set no background, and the screen's old contents would
        // show through until the window is painted.
        x11::SetBackground(place.window->winId(), BackgroundOf(*place.window));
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
    x11::TakeFocus(keys()->winId());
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
    if (x11::KeepOnTop(lock, ours)) {
      x11::Log(x11::Severity::Notice,
               "another window showed over the lock; raising the lock again");
    }
  }
  if (holdOtherScreens_ && otherScreens_) {
    otherScreens_->hold();
  }
  holdOtherScreens_ = false;
}

void ScreenLock::remake() {
  // Qt still holds the lost window's id: the widget lets it go and makes a
  // new one, black before it is mapped.
  remaking_ = true;  // the lock goes on: the layer and the covers stay
  window_.windowHandle()->destroy();
  window_.hide();
  remaking_ = false;
  x11::SetBackground(window_.winId(), BackgroundOf(window_));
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
  places_ = {{&window_, InPixels(*primary), true}};
  covers_.clear();
  const auto cover = [this](const QRect& geometry, const QRect& pixels, bool inLayer) {
    // Like the window it extends, a cover never takes the keys from a prompt.
    auto widget = std::make_unique<InputWidget>(onInput_, kCoverFlags);
    widget->setBackground(Rgb{});
    widget->setGeometry(geometry);
    places_.push_back({widget.get(), pixels, inLayer});
    covers_.push_back(std::move(widget));
  };
  const QRect root(QPoint(0, 0), x11::RootSize());
  const auto inQt = [primary](const QRect& pixels) {
    return QRect(pixels.topLeft(), (QSizeF(pixels.size()) / primary->devicePixelRatio()).toSize());
  };
  QRegion bare(root);
  bare -= places_.front().geometry;
  // Other X screens are not Qt's to cover (OtherScreens.h).
  for (QScreen* screen : primary->virtualSiblings()) {
    if (screen != primary) {
      cover(screen->geometry(), InPixels(*screen), true);
      bare -= InPixels(*screen);
    }
  }
  // The root can reach past every monitor (xrandr --fb), or between monitors
  // of different sizes, and what lies there still shows in a picture of the
  // screen.
  for (const QRect& strip : bare) {
    cover(inQt(strip), strip, true);
  }
  // Some compositors paint the screen over the overlay too (picom): for them, black covers of
  // the whole root stay on top of the root's own windows, as every window did before. Two, as
  // a compositor may stop compositing, and unmap the overlay, for one window the size of the
  // screen (xfwm4).
  const QRect lastRow(0, root.height() - 1, root.width(), 1);
  cover(inQt(root.adjusted(0, 0, 0, -1)), root.adjusted(0, 0, 0, -1), false);
  cover(inQt(lastRow), lastRow, false);
  // The server paints them black: Qt would keep a picture of the whole screen for each.
  for (auto shield = covers_.end() - 2; shield != covers_.end(); ++shield) {
    (*shield)->setUpdatesEnabled(false);
    x11::SetBackground((*shield)->winId(), Rgb{});
  }
  hold();
}

void ScreenLock::grab(std::chrono::milliseconds patience) {
  // Another client may hold a grab for a moment, as a menu that closes does.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  x11::Grabs grabs = x11::GrabInput(keys()->winId());
  while (!grabs.held() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kGrabRetry);
    grabs = x11::GrabInput(keys()->winId());
  }
  holdsInput_ = grabs.keyboard && grabs.pointer;
  if (grabs.held()) {
    if (saidNotLocked_) {
      x11::Log(x11::Severity::Notice, "the screen is locked");
    }
    saidNotLocked_ = false;
    retry_.stop();
    return;
  }
  if (!saidNotLocked_) {
    // Once each time the grabs are not held.
    x11::Log(x11::Severity::Warning,
             "another program holds " + Missing(grabs) + "; the screen is not locked yet");
    saidNotLocked_ = true;
  }
  // Asked for as often as at the start, but without holding up the loop, which keeps the
  // screen covered meanwhile. A device set apart is only looked for on the beat: it may be
  // so for as long as the lock lasts.
  if (window_.isVisible() && !(grabs.keyboard && grabs.pointer)) {
    retry_.start();
  } else {
    retry_.stop();
  }
}

void ScreenLock::beat() {
  if (!window_.isVisible()) {
    return;
  }
  // A grab can be lost without news, as when a client sets the keyboard's
  // grab:break_actions and the key that ungrabs is pressed.
  if (!retry_.isActive()) {
    grab(std::chrono::milliseconds(0));
  }
  beats_ = (beats_ + 1) % kBeatsToStackCheck;
  if (beats_ == 0) {
    restack_ = true;  // answered before the loop waits again
    holdOtherScreens_ = true;
  }
}

void ScreenLock::hold() {
  if (!window_.isVisible()) {
    return;
  }
  for (const Place& place : places_) {
    // Made whole and watched for a shape before it is mapped: a cut made before the first
    // answer to the news would go unseen.
    x11::Unshape(place.window->winId());
    if (place.window != &window_ && !place.window->isVisible()) {
      // Made on the root: reparented there again, it would be news to a compositor (picom
      // then no longer paints it).
      if (place.inLayer) {
        putBack(place);
      }
      place.window->show();
    }
  }
  refocus_ = true;
  restack_ = true;
}

void ScreenLock::putBack(const Place& place) {
  const QPoint at = place.geometry.topLeft();
  if (place.inLayer) {
    x11::PutInLayer(place.window->winId(), at.x(), at.y());
  } else {
    x11::PutOnRoot(place.window->winId(), at.x(), at.y());
  }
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
