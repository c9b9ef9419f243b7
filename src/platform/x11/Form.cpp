#include "platform/Form.h"

#include <QApplication>
#include <QString>
#include <vector>

#include "platform/Application.h"
#include "platform/x11/FormWidget.h"

namespace platform {

namespace {
int loadedForms = 0;
// Visible windows, the most recently shown last.
std::vector<Form*> shown;

void Forget(Form* form) { std::erase(shown, form); }

// Owns an unloaded window until Qt's deferred delete, which comes only once
// control is back in the event loop that asked for it: a nested loop begun
// meanwhile (a modal window, a message box) does not run it.
class Disposal : public QObject {
 public:
  explicit Disposal(Form* form) : form_(form) {}
  ~Disposal() override {
    delete form_;
    if (loadedForms == 0) {
      LastWindowUnloaded();
    }
  }
  Disposal(const Disposal&) = delete;
  Disposal& operator=(const Disposal&) = delete;
  Disposal(Disposal&&) = delete;
  Disposal& operator=(Disposal&&) = delete;

 private:
  Form* form_;
};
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
  widget_->raise();
  widget_->activate();
}

void Form::showModal() {
  const Running running(*this);
  widget_->setWindowModality(Qt::ApplicationModal);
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
  // Input the window system has already queued for it is dropped.
  widget_->setEnabled(false);
  *slot_ = nullptr;
  slot_ = nullptr;
  --loadedForms;
  if (running_ == 0) {
    destroyLater();
  }
}

void Form::destroyLater() { (new Disposal(this))->deleteLater(); }

void Form::setTitle(std::string_view title) {
  widget_->setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
}

int Form::width() const { return widget_->frameGeometry().width(); }

int Form::height() const { return widget_->frameGeometry().height(); }

}  // namespace platform
