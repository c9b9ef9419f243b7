/*
 * Shows an error in a MessageWindow while a lock is held and in Qt's own box otherwise, then calls
 * Form::ActivateTop.
 */
#include "platform/MessageBox.h"

#include <QMessageBox>

#include "platform/Form.h"
#include "platform/qt/MessageWindow.h"
#include "platform/qt/WindowSystem.h"
#include "platform/x11/X11.h"

namespace platform {

void ShowError(std::string_view text, std::string_view title) {
  const QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QString qtitle = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
  // Over a locked screen no window manager may hold the box.
  if (LockHeld()) {
    MessageWindow::Run(qtext, qtitle);
  } else {
    QMessageBox box(QMessageBox::Critical, qtitle, qtext, QMessageBox::Ok);
    // Asking for winId() creates the native window now, so the request is made before exec() shows
    // the box.
    x11::SkipTaskbar(box.winId());
    box.exec();
  }
  Form::ActivateTop();
}

}  // namespace platform
