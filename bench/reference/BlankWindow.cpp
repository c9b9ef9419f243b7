// The yardstick for the saver: a minimal Qt program with a black full-screen
// window and the same 10 ms precise timer, which draws nothing. A key press
// ends it the ordinary Qt way.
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
  BlankWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setWindowTitle("BlankWindow");
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, [] {});
    timer_.start();
  }

 protected:
  void keyPressEvent(QKeyEvent* /*event*/) override { QApplication::quit(); }

 private:
  QTimer timer_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  BlankWindow window;
  // Without a window manager the full-screen state alone leaves the size as it was.
  window.setGeometry(QGuiApplication::primaryScreen()->geometry());
  window.showFullScreen();
  return QApplication::exec();
}
