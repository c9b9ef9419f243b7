#include "platform/Form.h"

#include <vector>

#include "platform/Application.h"
#include "platform/win32/FormWidget.h"
#include "platform/win32/Text.h"

namespace platform {

namespace {
int loaded = 0;
// Visible windows, the most recently shown last.
std::vector<Form*> shown;

void Forget(Form* form) { std::erase(shown, form); }
}  // namespace

Form::Form(const FormDesign& design) {
  EnsureToolkit();
  widget_ = std::make_unique<FormWidget>(*this, design);
  ++loaded;
}

Form::~Form() = default;

int Form::loadedCount() { return loaded; }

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
  show();
  widget_->runModal();
  // The window may already be gone here: touch nothing of it.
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
  if (slot_ == nullptr) {
    return;  // already on its way out
  }
  hide();
  *slot_ = nullptr;
  slot_ = nullptr;
  --loaded;
  // Destroy it once the handler that asked for this has returned.
  widget_->destroyLater([this] {
    delete this;
    if (loaded == 0) {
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
