#include "platform/Form.h"

#include <QObject>
#include <QString>
#include <functional>
#include <utility>

#include "platform/Application.h"
#include "platform/qt/FormWidget.h"

namespace platform {

namespace {
// Runs its task from Qt's deferred delete, which comes only once control is
// back in the event loop that asked for it: a nested loop begun meanwhile (a
// modal window, a message box) does not run it.
class Disposal : public QObject {
 public:
  explicit Disposal(std::function<void()> task) : task_(std::move(task)) {}
  ~Disposal() override { task_(); }
  Disposal(const Disposal&) = delete;
  Disposal& operator=(const Disposal&) = delete;
  Disposal(Disposal&&) = delete;
  Disposal& operator=(Disposal&&) = delete;

 private:
  std::function<void()> task_;
};
}  // namespace

Form::Form(const FormDesign& design) {
  EnsureToolkit();
  widget_ = std::make_unique<FormWidget>(*this, design);
}

Form::~Form() = default;

void Form::showWindow() {
  widget_->show();
  widget_->raise();
  widget_->activate();
}

void Form::runModal() {
  widget_->setWindowModality(Qt::ApplicationModal);
  show();
  widget_->runModal();
}

void Form::hideWindow() {
  widget_->hide();
  widget_->endModal();
}

void Form::dropInput() { widget_->setEnabled(false); }

void Form::destroyLater() {
  (new Disposal([this] { Dispose(this); }))->deleteLater();
}

void Form::setTitle(std::string_view title) {
  widget_->setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
}

int Form::width() const { return widget_->frameGeometry().width(); }

int Form::height() const { return widget_->frameGeometry().height(); }

bool Form::holdsInput() const { return widget_->holdsInput(); }

}  // namespace platform
