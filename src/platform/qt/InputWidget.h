#pragma once

#include <QWidget>
#include <functional>

#include "platform/Form.h"

namespace platform {

// A Qt window of the program, never in the task bar, that reports clicks and keys as the
// program's input events; a top-level one unless it is made the client of a frame. A key stroke
// gives KeyDown, KeyPress (when it types a character) and KeyUp; a click gives MouseDown, MouseUp
// and Click. Motion reports nothing.
class InputWidget : public QWidget {
 public:
  // A child of parent instead, when one is given.
  explicit InputWidget(std::function<void(Input)> onInput,
                       Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint,
                       QWidget* parent = nullptr);

  void setBackground(Rgb colour);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::function<void(Input)> onInput_;
};

}  // namespace platform
