#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/Form.h"
#include "platform/InputWidget.h"

class QEventLoop;

namespace platform {

class ScreenLock;

// The Qt window behind a Form: it turns Qt's events into the Form's handlers.
class FormWidget : public InputWidget {
  Q_OBJECT

 public:
  FormWidget(Form& form, const FormDesign& design);
  ~FormWidget() override;
  FormWidget(const FormWidget&) = delete;
  FormWidget& operator=(const FormWidget&) = delete;
  FormWidget(FormWidget&&) = delete;
  FormWidget& operator=(FormWidget&&) = delete;

  static FormWidget& of(Form& form) { return *form.widget_; }

  // For windows that draw straight to the X server rather than through Qt.
  void paintNatively(std::function<void()> repaint);
  [[nodiscard]] QPaintEngine* paintEngine() const override;
  [[nodiscard]] Rgb background() const;

  void activate();
  void runModal();
  void endModal();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  Form& form_;
  std::optional<Rgb> background_;
  std::function<void()> nativeRepaint_;
  QEventLoop* modalLoop_ = nullptr;
  std::unique_ptr<ScreenLock> lock_;
};

}  // namespace platform
