#include "platform/Form.h"

#include <vector>

#include "platform/Application.h"
#include "platform/win32/FormWidget.h"
#include "platform/win32/Text.h"

namespace platform {

namespace {
int loadedForms = 0;
// Visible windows, the most recently shown last.
std::vector<Form*> shown;

void Forget(Form* form) { std::erase(shown, form); }
}  // namespace

// Marks a handler or modal show of the window as on the stack: however it
// unloads the window, or lets a nested message loop do so, the window stays
// until the last of them has returned.
class Form::Running {
 public:
  explicit Running(Form& form) : form_(form) { ++form_.running_; }
  ~Running() {
    if (--form_.running_ == 0 && !form_.loaded()) {
      form_.destroyLater();
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  Running(Running&&) = delete;
  Running& operator=(Running&&) = delete;

 private:
  Form& form_;
};

Form::Form(const FormDesign& design) {
  EnsureToolkit();
  widget_ = std::make_unique<FormWidget>(*this, design);
  ++loadedForms;
}

Form::~Form() = default;

int Form::loadedCount() { return loadedForms; }

void Form::attach(Form** slot) {
  slot_ = slot;
  *slot_ = this;
}

void Form::show() {
  Forget(this);
  shown.push_back(this);
  widget_->show();
  widget_->activate();
}

void Form::showModal() {
  const Running running(*this);
  show();
  widget_->runModal();
}

void Form::handle(const std::function<void()>& handler) {
  if (!loaded()) {
    return;
  }
  const Running running(*this);
  handler();
}

void Form::hide() {
  const bool wasTop = !shown.empty() && shown.back() == this;
  Forget(this);
  widget_->hide();
  widget_->endModal();
  if (wasTop) {
    ActivateTop();
  }
}

void Form::ActivateTop() {
  if (!shown.empty()) {
    shown.back()->show();
  }
}

FormWidget* Form::TopWidget() { return shown.empty() ? nullptr : shown.back()->widget_.get(); }

void Form::unload() {
  if (!loaded()) {
    return;
  }
  hide();
  // Input the window system has already queued for it is dropped.
  EnableWindow(widget_->handle(), FALSE);
  *slot_ = nullptr;
  slot_ = nullptr;
  --loadedForms;
  if (running_ == 0) {
    destroyLater();
  }
}

void Form::destroyLater() {
  widget_->destroyLater([this] {
    delete this;
    if (loadedForms == 0) {
      LastWindowUnloaded();
    }
  });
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

}  // namespace platform
