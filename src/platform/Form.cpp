#include "platform/Form.h"

#include <QApplication>
#include <QString>
#include <vector>

#include "platform/Application.h"
#include "platform/FormWidget.h"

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
  widget_->raise();
  widget_->activate();
}

void Form::showModal() {
  widget_->setWindowModality(Qt::ApplicationModal);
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
  // A window manager need not give the focus back to the window underneath:
  // without this the saver would see no key until the user clicked it.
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
  QMetaObject::invokeMethod(
      qApp,
      [this] {
        delete this;
        if (loaded == 0) {
          LastWindowUnloaded();
        }
      },
      Qt::QueuedConnection);
}

void Form::setTitle(std::string_view title) {
  widget_->setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
}

int Form::width() const { return widget_->frameGeometry().width(); }

int Form::height() const { return widget_->frameGeometry().height(); }

}  // namespace platform
