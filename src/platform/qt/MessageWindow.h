#pragma once

#include <QWidget>

class QEventLoop;

namespace platform {

class WindowFrame;

// The error message over a locked screen: the error icon, the text and one OK
// button, in a frame of the program's own, since no window manager may hold it.
// Like a message box, it is modal, and OK, the close button, Return, Space and
// Escape close it.
class MessageWindow : public QWidget {
 public:
  // Returns once it is closed.
  static void Run(const QString& text, const QString& title);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  MessageWindow(WindowFrame& frame, const QString& text, QEventLoop& loop);

  QEventLoop& loop_;
};

}  // namespace platform
