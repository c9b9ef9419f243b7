#include "platform/FormWidget.h"

#include <QCloseEvent>
#include <QEventLoop>

#include "platform/ScreenLock.h"
#include "platform/Twips.h"
#include "platform/X11.h"

namespace platform {

namespace {
// Activate runs when a window becomes active after another of ours had been.
const Form* lastActivated = nullptr;

Qt::WindowFlags FlagsFor(const FormDesign& design) {
  // No window manager decides where the lock's window goes, on which
  // workspace, under what, or with which frame: the lock places it itself.
  if (design.locksScreen) {
    return Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
           Qt::WindowDoesNotAcceptFocus;
  }
  Qt::WindowFlags flags =
      design.border == Border::None
          ? Qt::Window | Qt::FramelessWindowHint
          : Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  // A window manager keeps windows that ask for it in a layer above all
  // others, where a raise cannot reach from below.
  if (ScreenLock::Held()) {
    flags |= Qt::WindowStaysOnTopHint;
  }
  return flags;
}
}  // namespace

FormWidget::FormWidget(Form& form, const FormDesign& design)
    : InputWidget([&form](Input input) { form.handle([&] { form.onInput(input); }); },
                  FlagsFor(design)),
      form_(form),
      background_(design.background) {
  setWindowTitle(QString::fromStdString(design.title));
  if (background_) {
    setBackground(*background_);
  }
  if (design.locksScreen) {
    setWindowState(Qt::WindowFullScreen);
    lock_ = std::make_unique<ScreenLock>(
        *this, [&form](Input input) { form.handle([&] { form.onInput(input); }); },
        [&form] { form.handle([&] { form.onLayoutChanged(); }); });
  } else {
    setFixedSize(FromTwips(design.clientWidthTwips), FromTwips(design.clientHeightTwips));
  }
}

FormWidget::~FormWidget() {
  if (lastActivated == &form_) {
    lastActivated = nullptr;
  }
}

void FormWidget::showEvent(QShowEvent* event) {
  // A label that auto-sizes past a fixed window's edge would be cut off; the
  // window grows to keep its text whole.
  if (!isFullScreen()) {
    setFixedSize(size().expandedTo(childrenRect().size() +
                                   QSize(childrenRect().left(), childrenRect().top())));
  }
  QWidget::showEvent(event);
}

void FormWidget::paintNatively(std::function<void()> repaint) {
  nativeRepaint_ = std::move(repaint);
  setAttribute(Qt::WA_PaintOnScreen);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  if (background_) {
    x11::SetBackground(winId(), *background_);
  }
}

QPaintEngine* FormWidget::paintEngine() const {
  return nativeRepaint_ ? nullptr : QWidget::paintEngine();
}

Rgb FormWidget::background() const { return background_.value_or(Rgb{}); }

void FormWidget::runModal() {
  QEventLoop loop;
  modalLoop_ = &loop;
  loop.exec();
}

void FormWidget::endModal() {
  if (modalLoop_ != nullptr) {
    modalLoop_->quit();
    modalLoop_ = nullptr;
  }
}

// The program's active window is the one it showed last: it has the keys.
// A window that covers the screen never takes the focus from the window
// system, so a click on it cannot take the keys from a prompt above it.
void FormWidget::activate() {
  if (!windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
    activateWindow();
  }
  if (lastActivated != &form_) {
    lastActivated = &form_;
    form_.handle([this] { form_.onActivate(); });
  }
}

void FormWidget::closeEvent(QCloseEvent* event) {
  event->ignore();  // the Form decides, and unloading destroys us later
  form_.handle([this] {
    if (form_.onCloseRequest()) {
      form_.unload();
    }
  });
}

void FormWidget::paintEvent(QPaintEvent* event) {
  if (nativeRepaint_) {
    nativeRepaint_();
  } else {
    QWidget::paintEvent(event);
  }
}

}  // namespace platform
