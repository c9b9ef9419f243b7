#include "platform/Application.h"

#include <sys/stat.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/Form.h"

namespace platform {

namespace {

std::unique_ptr<QApplication> app;
bool mainReturned = false;

// Qt aborts when it cannot reach the display; say so plainly instead.
void RequireDisplay() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb")) {
    return;
  }
  xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
  const bool ok = xcb_connection_has_error(probe) == 0;
  xcb_disconnect(probe);
  if (!ok) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "Veltrin.scr: cannot open the X display \"%s\"\n",
                 display != nullptr ? display : "");
    std::exit(EXIT_FAILURE);
  }
}

}  // namespace

void EnsureToolkit() {
  if (app) {
    return;
  }
  // The program draws with X11 requests of its own.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  RequireDisplay();
  // The command line belongs to the program: Qt sees only the program's name.
  static int argc = 1;
  static char name[] = "Veltrin.scr";
  static char* argv[] = {name, nullptr};
  app = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
}

void LastWindowUnloaded() {
  if (mainReturned) {
    QApplication::quit();
  }
}

int Run(int argc, char** argv, void (*programMain)()) {
  umask(077);  // the settings file holds the password verifier: keep it the user's own
  SetCommandLine(argc, argv);
  programMain();
  mainReturned = true;
  if (app && Form::loadedCount() > 0) {
    QApplication::exec();
  }
  if (app) {
    QApplication::sendPostedEvents();  // lets unloaded windows go
    app.reset();
  }
  return EXIT_SUCCESS;
}

}  // namespace platform
