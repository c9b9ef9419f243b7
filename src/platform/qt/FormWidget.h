#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/Form.h"
#include "platform/qt/InputWidget.h"

class QEventLoop;

namespace platform {

class ScreenLock;
class WindowFrame;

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
  [[nodiscard]] Form& form() const { return form_; }

  // For windows that draw straight to the X server rather than through Qt.
  void paintNatively(std::function<void()> repaint);
  [[nodiscard]] QPaintEngine* paintEngine() const override;
  [[nodiscard]] Rgb background() const;

  [[nodiscard]] bool holdsInput() const;  // Form::holdsInput
  void activate();
  void runModal();
  void endModal();
  // Shows or hides the frame too, for a window that the program frames itself.
  void setVisible(bool visible) override;

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  FormWidget(Form& form, const FormDesign& design, WindowFrame* frame);

  Form& form_;
  // Drawn by the program while a lock is held, as no window manager then holds
  // the window; this widget is its client area, a window of its own on the server.
  WindowFrame* frame_;
  bool locksScreen_;
  std::optional<Rgb> background_;
  std::function<void()> nativeRepaint_;
  QEventLoop* modalLoop_ = nullptr;
  std::unique_ptr<ScreenLock> lock_;
};

}  // namespace platform
