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

  // The frame shown that is `window`, or holds it as its client's own window; else null.
  static WindowFrame* Showing(WId window);
  // Whether `window` is where the frame's client belongs: inside the frame.
  [[nodiscard]] bool holdsClientIn(WId window) const;
  // Maps the frames shown, and their clients' own windows, again: another client may have
  // unmapped them.
  static void MapAll();
  // Makes the frame a child of the lock's layer again, where it belongs.
  void putInLayer();
  // Whether `area`, in the server's pixels, is where the frame belongs: centred on the
  // primary screen, at its own size.
  [[nodiscard]] bool isHome(const QRect& area) const;
  // Back where it belongs, and whole: another client may have moved, resized or cut it.
  void putBack();
  // Asks the client to close, as the close button does.
  void closeClient();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  [[nodiscard]] QRect titleBar() const;
  void fit();
  void placeCloseButton();
  void centre();
  [[nodiscard]] QRect home() const;  // in Qt's pixels
  [[nodiscard]] QRect homeInServerPixels() const;

  QWidget* client_ = nullptr;
  QToolButton* close_;
};

}  // namespace platform
