#pragma once

#include <QWidget>

class QToolButton;

namespace platform {

// The frame a window manager would draw, for a window that no window manager
// holds: a border, and a title bar with the window's title and a close button
// that asks the client to close. The client keeps its own size; the frame
// grows around it and opens centred on the primary screen, where the saver's
// window is.
class WindowFrame : public QWidget {
  Q_OBJECT

 public:
  WindowFrame();
  ~WindowFrame() override;
  WindowFrame(const WindowFrame&) = delete;
  WindowFrame& operator=(const WindowFrame&) = delete;
  WindowFrame(WindowFrame&&) = delete;
  WindowFrame& operator=(WindowFrame&&) = delete;

  // The one child widget the frame is drawn around.
  void hold(QWidget& client);

  // Puts the frames that are shown back above the program's other windows,
  // the one made last on top, and centred on the primary screen again: after
  // the screens change, a new cover would otherwise hide them, or the screen
  // they were on may be gone.
  static void RaiseAll();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  [[nodiscard]] QRect titleBar() const;
  void fit();
  void centre();

  QWidget* client_ = nullptr;
  QToolButton* close_;
};

}  // namespace platform
