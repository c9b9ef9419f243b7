// The yardstick for the saver: a minimal Qt program with a black full-screen
// window and the same 10 ms precise timer, which draws nothing. A key press
// ends it the ordinary Qt way.
//
// With --request it sends one trivial drawing request on each tick instead,
// a black point in the corner: the least that anything drawing at 100 Hz
// costs the program and the X server.
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

class BlankWindow : public QWidget {
 public:
  explicit BlankWindow(bool request) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setWindowTitle("BlankWindow");
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(10);
    if (request) {
      connect(&timer_, &QTimer::timeout, this, &BlankWindow::sendPoint);
    } else {
      connect(&timer_, &QTimer::timeout, [] {});
    }
    timer_.start();
  }

 protected:
  void keyPressEvent(QKeyEvent* /*event*/) override { QApplication::quit(); }

 private:
  void sendPoint() {
    xcb_connection_t* c =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    if (gc_ == 0) {
      gc_ = xcb_generate_id(c);
      const std::uint32_t black = 0;
      xcb_create_gc(c, gc_, static_cast<xcb_window_t>(winId()), XCB_GC_FOREGROUND, &black);
    }
    const xcb_point_t corner{0, 0};
    xcb_poly_point(c, XCB_COORD_MODE_ORIGIN, static_cast<xcb_window_t>(winId()), gc_, 1, &corner);
    xcb_flush(c);
  }

  QTimer timer_;
  xcb_gcontext_t gc_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  BlankWindow window(argc > 1 && QString(argv[1]) == "--request");
  // Without a window manager the full-screen state alone leaves the size as it was.
  window.setGeometry(QGuiApplication::primaryScreen()->geometry());
  window.showFullScreen();
  return QApplication::exec();
}
