#include "platform/qt/WindowFrame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "platform/x11/X11.h"

namespace platform {

namespace {
constexpr int kBorder = 3;
constexpr int kButtonMargin = 2;
constexpr int kTitleIndent = 4;

// Frames alive, the one made first first.
std::vector<WindowFrame*> frames;

// Qt keeps a screen's origin as the server has it, and scales what lies on the
// screen from there.
QPoint InServerPixels(const QPoint& at, const QScreen* screen, qreal ratio) {
  const QPoint origin = screen != nullptr ? screen->geometry().topLeft() : QPoint();
  return origin + (at - origin) * ratio;
}
}  // namespace

// No window manager holds the frame: it goes on every desktop and into no task bar by itself.
WindowFrame::WindowFrame()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
      close_(new QToolButton(this)) {
  frames.push_back(this);
  x11::SkipTaskbar(winId());
  windowHandle()->installEventFilter(this);
  close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
  close_->setFocusPolicy(Qt::NoFocus);
  connect(close_, &QToolButton::clicked, this, &WindowFrame::closeClient);
}

WindowFrame::~WindowFrame() { std::erase(frames, this); }

void WindowFrame::hold(QWidget& client) {
  client_ = &client;
  client.installEventFilter(this);
  fit();
}

void WindowFrame::RaiseAll() {
  for (WindowFrame* frame : frames) {
    if (frame->isVisible()) {
      frame->centre();
      frame->raise();
    }
  }
}

WindowFrame* WindowFrame::Showing(WId window) {
  const auto found = std::find_if(frames.begin(), frames.end(), [window](const WindowFrame* f) {
    return f->isVisible() && window != 0 &&
           (f->internalWinId() == window ||
            (f->client_ != nullptr && f->client_->internalWinId() == window));
  });
  return found != frames.end() ? *found : nullptr;
}

bool WindowFrame::holdsClientIn(WId window) const { return internalWinId() == window; }

void WindowFrame::MapAll() {
  for (const WindowFrame* frame : frames) {
    if (!frame->isVisible()) {
      continue;
    }
    x11::Map(frame->winId());
    if (frame->client_ != nullptr && frame->client_->internalWinId() != 0) {
      x11::Map(frame->client_->internalWinId());
    }
  }
}

void WindowFrame::putInLayer() {
  // Where it belongs: what Qt last heard of its place may be from inside another client's window.
  const QPoint at = homeInServerPixels().topLeft();
  x11::PutInLayer(winId(), at.x(), at.y());
}

void WindowFrame::closeClient() {
  if (client_ != nullptr) {
    client_->close();
  }
}

QRect WindowFrame::titleBar() const {
  const int height = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  return {kBorder, kBorder, width() - 2 * kBorder, height};
}

void WindowFrame::fit() {
  const int titleHeight = titleBar().height();
  client_->move(kBorder, kBorder + titleHeight);
  setFixedSize(client_->width() + 2 * kBorder, client_->height() + 2 * kBorder + titleHeight);
  placeCloseButton();
}

// At each resize, not only at a new fixed size: a late notice from the server of an
// earlier size may have shrunk the frame meanwhile, and Qt then sees no new fixed size.
void WindowFrame::resizeEvent(QResizeEvent* event) {
  placeCloseButton();
  QWidget::resizeEvent(event);
}

void WindowFrame::placeCloseButton() {
  const QRect bar = titleBar();
  const int side = bar.height() - 2 * kButtonMargin;
  close_->setGeometry(bar.right() - kButtonMargin - side + 1, bar.top() + kButtonMargin, side,
                      side);
}

// Not move(): Qt takes the overlay the frame lies in for a window manager's frame, and adds
// the frame's place in it to a position that includes the frame.
void WindowFrame::centre() { setGeometry(home()); }

// The size is the frame's fixed one, whatever another client has made of it.
QRect WindowFrame::home() const {
  const QScreen* primary = QGuiApplication::primaryScreen();
  const QRect screen = primary != nullptr ? primary->geometry() : QRect();
  const QSize size = minimumSize();
  return {screen.x() + (screen.width() - size.width()) / 2,
          screen.y() + (screen.height() - size.height()) / 2, size.width(), size.height()};
}

QRect WindowFrame::homeInServerPixels() const {
  const QRect place = home();
  const qreal ratio = devicePixelRatio();
  return {InServerPixels(place.topLeft(), QGuiApplication::primaryScreen(), ratio),
          place.size() * ratio};
}

bool WindowFrame::isHome(const QRect& area) const { return area == homeInServerPixels(); }

void WindowFrame::putBack() {
  const QRect place = homeInServerPixels();
  x11::Place(winId(), place.x(), place.y(), place.width(), place.height());
  x11::Unshape(winId());
}

// Each move into the layer unmaps and maps the frame again; what Qt drew before may not be
// what the server shows then, so all of it is drawn again once it is in view.
bool WindowFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
    update();
  }
  if (watched == client_ && event->type() == QEvent::Resize) {
    fit();
    centre();
  }
  return QWidget::eventFilter(watched, event);
}

// A close request that reaches the frame itself is the client's to answer.
void WindowFrame::closeEvent(QCloseEvent* event) {
  event->ignore();
  closeClient();
}

void WindowFrame::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  painter.setPen(palette().color(QPalette::Shadow));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  const QRect bar = titleBar();
  painter.fillRect(bar, palette().highlight());
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(palette().color(QPalette::HighlightedText));
  painter.drawText(bar.adjusted(kTitleIndent, 0, -(bar.right() - close_->x() + kTitleIndent), 0),
                   Qt::AlignLeft | Qt::AlignVCenter, windowTitle());
}

// Each time it opens, as the screens may have changed since; in the lock's layer, above
// other programs' windows; and watched for a shape from then on.
void WindowFrame::showEvent(QShowEvent* event) {
  centre();
  x11::PutInLayer(winId());
  x11::Unshape(winId());
  QWidget::showEvent(event);
}

}  // namespace platform
