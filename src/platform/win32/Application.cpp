/*
 * Runs the program's startup function, then pumps window messages while forms remain loaded;
 * LastWindowUnloaded ends that pump, using the flag that Run sets between the two stages.
 */
#include "platform/Application.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdlib>

#include "platform/Form.h"
#include "platform/win32/FormWidget.h"

namespace platform {

namespace {
bool mainReturned = false;
}

void EnsureToolkit() {
  static const bool started = [] {
    // Common controls 6, which the manifest asks for, draw the themed controls.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    return InitCommonControlsEx(&controls) != FALSE;
  }();
  (void)started;
}

void LastWindowUnloaded() {
  // While programMain still runs, nothing is posted: a WM_QUIT left in the queue would end the
  // later loop at once, even with another form loaded by then.
  if (mainReturned) {
    PostQuitMessage(0);
  }
}

int Run(int argc, char** argv, void (*programMain)()) {
  SetCommandLine(argc, argv);
  programMain();
  mainReturned = true;
  if (Form::loadedCount() > 0) {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (!FormWidget::PreTranslate(message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
  }
  return EXIT_SUCCESS;
}

}  // namespace platform
