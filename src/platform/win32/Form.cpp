#include "platform/Form.h"

#include "platform/Application.h"
#include "platform/win32/FormWidget.h"
#include "platform/win32/Text.h"

namespace platform {

Form::Form(const FormDesign& design) {
  EnsureToolkit();
  widget_ = std::make_unique<FormWidget>(*this, design);
}

Form::~Form() = default;

void Form::showWindow() {
  widget_->show();
  widget_->activate();
}

void Form::runModal() {
  show();
  widget_->runModal();
}

void Form::hideWindow() {
  widget_->hide();
  widget_->endModal();
}

void Form::dropInput() { EnableWindow(widget_->handle(), FALSE); }

void Form::destroyLater() {
  widget_->destroyLater([this] { Dispose(this); });
}

void Form::setTitle(std::string_view title) {
  SetWindowTextW(widget_->handle(), win32::Widen(title).c_str());
}

int Form::width() const {
  RECT frame{};
  GetWindowRect(widget_->handle(), &frame);
  return frame.right - frame.left;
}

int Form::height() const {
  RECT frame{};
  GetWindowRect(widget_->handle(), &frame);
  return frame.bottom - frame.top;
}

// Windows has no grab for another program to hold: the keys go to the window in front, and
// the lock keeps its windows there.
bool Form::holdsInput() const { return true; }

}  // namespace platform
