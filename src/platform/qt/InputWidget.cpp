#include "platform/qt/InputWidget.h"

#include <QKeyEvent>

#include "platform/x11/X11.h"

namespace platform {

InputWidget::InputWidget(std::function<void(Input)> onInput, Qt::WindowFlags flags, QWidget* parent)
    : QWidget(parent, flags), onInput_(std::move(onInput)) {
  if (!isWindow()) {
    return;
  }
  x11::SkipTaskbar(winId());
  // The windows of a locked screen: another desktop must not unmap them, as
  // an unmapped window holds no grab.
  if (flags.testFlag(Qt::WindowStaysOnTopHint)) {
    x11::ShowOnEveryDesktop(winId());
  }
}

void InputWidget::setBackground(Rgb colour) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(colour.r, colour.g, colour.b));
  setPalette(palette);
  setAutoFillBackground(true);
}

void InputWidget::keyPressEvent(QKeyEvent* event) {
  onInput_(Input::KeyDown);
  if (!event->text().isEmpty()) {
    onInput_(Input::KeyPress);
  }
}

void InputWidget::keyReleaseEvent(QKeyEvent* /*event*/) { onInput_(Input::KeyUp); }

void InputWidget::mousePressEvent(QMouseEvent* /*event*/) { onInput_(Input::MouseDown); }

void InputWidget::mouseReleaseEvent(QMouseEvent* /*event*/) {
  onInput_(Input::MouseUp);
  onInput_(Input::Click);
}

void InputWidget::mouseDoubleClickEvent(QMouseEvent* /*event*/) { onInput_(Input::DblClick); }

}  // namespace platform
