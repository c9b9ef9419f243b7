#include "platform/Form.h"

#include <vector>

#include "platform/Application.h"

// The window bookkeeping both backends share.
namespace platform {

namespace {
int loadedForms = 0;
// Visible windows, the most recently shown last.
std::vector<Form*> shown;

void Forget(Form* form) { std::erase(shown, form); }
}  // namespace

// Marks a handler or modal show of the window as on the stack: however it
// unloads the window, or lets a nested event loop do so, the window stays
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

int Form::loadedCount() { return loadedForms; }

void Form::attach(Form** slot) {
  slot_ = slot;
  *slot_ = this;
  ++loadedForms;
}

void Form::show() {
  Forget(this);
  shown.push_back(this);
  showWindow();
}

void Form::showModal() {
  const Running running(*this);
  runModal();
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
  hideWindow();
  if (wasTop) {
    ActivateTop();
  }
}

void Form::ActivateTop() {
  // A window manager need not give the focus back to the window underneath:
  // without this the saver would see no key until the user clicked it.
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
  dropInput();
  *slot_ = nullptr;
  slot_ = nullptr;
  --loadedForms;
  if (running_ == 0) {
    destroyLater();
  }
}

void Form::Dispose(Form* form) {
  delete form;
  if (loadedForms == 0) {
    LastWindowUnloaded();
  }
}

}  // namespace platform
