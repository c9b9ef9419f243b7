/*
 * Counts show and hide calls, touching Qt's override cursor only when visibility flips.
 */
#include "platform/Pointer.h"

#include <QCursor>
#include <QGuiApplication>

#include "platform/Application.h"

namespace platform {

void ShowCursor(bool show) {
  static int counter = 0;
  EnsureToolkit();
  const bool wasVisible = counter >= 0;
  counter += show ? 1 : -1;
  const bool visible = counter >= 0;
  // Two hides (0 to -2) push one blank cursor, so only the second show pops it.
  if (wasVisible && !visible) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
  } else if (!wasVisible && visible) {
    QGuiApplication::restoreOverrideCursor();
  }
}

}  // namespace platform
