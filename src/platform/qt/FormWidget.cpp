#include "platform/qt/FormWidget.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QWindow>

#include "platform/Twips.h"
#include "platform/qt/WindowFrame.h"
#include "platform/qt/WindowSystem.h"
#include "platform/wayland/SessionLock.h"
#include "platform/x11/ScreenLock.h"
#include "platform/x11/X11.h"

namespace platform {

namespace {
// Activate runs when a window becomes active after another of ours had been.
const Form* lastActivated = nullptr;

// While a lock is held no window manager may hold a window of the program,
// so a window with a border gets a frame of the program's own.
WindowFrame* FrameFor(const FormDesign& design) {
  return design.border != Border::None && LockHeld() ? new WindowFrame : nullptr;
}

Qt::WindowFlags FlagsFor(const FormDesign& design, const WindowFrame* frame) {
  if (frame != nullptr) {
    return Qt::Widget;
  }
  // No window manager decides where the lock's window goes, on which
  // workspace, under what, or with which frame: the lock places it itself.
  if (design.locksScreen) {
    return Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
           Qt::WindowDoesNotAcceptFocus;
  }
  return design.border == Border::None
             ? Qt::Window | Qt::FramelessWindowHint
             : Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}
}  // namespace

FormWidget::FormWidget(Form& form, const FormDesign& design, WindowFrame* frame)
    : InputWidget([&form](Input input) { form.handle([&] { form.onInput(input); }); },
                  FlagsFor(design, frame), frame),
      form_(form),
      frame_(frame),
      locksScreen_(design.locksScreen),
      background_(design.background) {
  if (frame_ != nullptr) {
    // A window of its own, which takes the focus and carries the title as
    // the client of a window manager's frame does.
    setAttribute(Qt::WA_NativeWindow);
    winId();
    frame_->hold(*this);
  }
  setWindowTitle(QString::fromStdString(design.title));
  if (background_) {
    setBackground(*background_);
  }
  if (design.locksScreen && wayland::SessionLock::Chosen() != nullptr) {
    // Sized as the first output's lock surface, which shows it.
    wayland::SessionLock::Chosen()->hold(
        *this, background(),
        [this, &form](int width, int height) {
          setGeometry(0, 0, width, height);
          form.handle([&] { form.onLayoutChanged(); });
          if (nativeRepaint_) {
            nativeRepaint_();
          }
        },
        [&form](Input input) { form.handle([&] { form.onInput(input); }); });
  } else if (design.locksScreen) {
    setWindowState(Qt::WindowFullScreen);
    lock_ = std::make_unique<ScreenLock>(
        *this, [&form](Input input) { form.handle([&] { form.onInput(input); }); },
        [&form] { form.handle([&] { form.onLayoutChanged(); }); });
  } else {
    setFixedSize(FromTwips(design.clientWidthTwips), FromTwips(design.clientHeightTwips));
  }
}

FormWidget::FormWidget(Form& form, const FormDesign& design)
    : FormWidget(form, design, FrameFor(design)) {}

FormWidget::~FormWidget() {
  if (lastActivated == &form_) {
    lastActivated = nullptr;
  }
  if (frame_ != nullptr) {
    setParent(nullptr);  // the frame would delete its children, this one among them
    delete frame_;
  }
}

// The frame goes up after its client and down before it, so that it never
// shows empty.
void FormWidget::setVisible(bool visible) {
  if (frame_ != nullptr && !visible) {
    frame_->hide();
  }
  InputWidget::setVisible(visible);
  if (frame_ != nullptr && visible) {
    frame_->show();
  }
}

void FormWidget::changeEvent(QEvent* event) {
  if (frame_ != nullptr && event->type() == QEvent::WindowTitleChange) {
    frame_->setWindowTitle(windowTitle());
    windowHandle()->setTitle(windowTitle());
  }
  InputWidget::changeEvent(event);
}

void FormWidget::showEvent(QShowEvent* event) {
  // A label that auto-sizes past a fixed window's edge would be cut off; the
  // window grows to keep its text whole. The lock's window is not fixed: it
  // follows the screen, and Qt clears its full-screen state when it is placed.
  if (!locksScreen_) {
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
// No window manager gives the focus to a framed window: it takes it itself.
// The compositor's lock has its input to itself.
bool FormWidget::holdsInput() const { return lock_ == nullptr || lock_->holdsInput(); }

void FormWidget::activate() {
  if (frame_ != nullptr) {
    frame_->raise();
    windowHandle()->requestActivate();
  } else if (!windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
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
