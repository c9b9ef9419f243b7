#include "platform/MessageBox.h"

#include <QMessageBox>

#include "platform/Form.h"
#include "platform/ScreenLock.h"
#include "platform/X11.h"

namespace platform {

void ShowError(std::string_view text, std::string_view title) {
  QMessageBox box(
      QMessageBox::Critical, QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QMessageBox::Ok);
  // Over a locked screen, the box goes where the lock's windows are.
  if (ScreenLock::Held()) {
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    x11::ShowOnEveryDesktop(box.winId());
  }
  box.exec();
  Form::ActivateTop();
}

}  // namespace platform
