#include "platform/Application.h"

#include <sys/stat.h>

#include <QApplication>
#include <QFont>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/Form.h"
#include "platform/wayland/SessionLock.h"
#include "platform/x11/Display.h"

namespace platform {

namespace {

// Qt cannot carry an exception through its event loop and would end the
// program, and the lock with it: an event whose handling fails for want of
// memory is dropped, and the saver goes on with its windows as they are.
class Application : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
};

// Deleted by Run() once the program is done; never by a static destructor,
// which would run after parts of Qt are already gone.
QApplication* app = nullptr;
bool mainReturned = false;
// Set by Run(): the program itself, not a test of its forms, which runs on Qt's offscreen
// platform on purpose.
bool x11Only = false;

// Qt aborts when it cannot reach the display; say so plainly instead.
void RequireDisplay() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb")) {
    return;
  }
  if (!x11::CanConnect()) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "Veltrin.scr: cannot open the X display \"%s\"\n",
                 display != nullptr ? display : "");
    std::exit(EXIT_FAILURE);
  }
}

QtMessageHandler qtMessages = nullptr;

// Qt's offscreen platform notes each request meant for a window manager, such
// as raising a window: the compositor's lock has none, and the notes mean nothing.
void DropOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (!text.startsWith(QStringLiteral("This plugin does not support"))) {
    qtMessages(type, context, text);
  }
}

}  // namespace

void EnsureToolkit() {
  if (app != nullptr) {
    return;
  }
  // The program draws, grabs and stacks with X11 requests of its own, which do nothing on
  // another platform: a saver there would hold no grab and cover nothing. The compositor's
  // lock shows the program's windows itself, and they live offscreen.
  const bool compositorLocks = wayland::SessionLock::Chosen() != nullptr;
  if (compositorLocks) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qtMessages = qInstallMessageHandler(DropOffscreenNotes);
  } else if (x11Only || qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  RequireDisplay();
  // The command line belongs to the program: Qt sees only the program's name.
  static int argc = 1;
  static char name[] = "Veltrin.scr";
  static char* argv[] = {name, nullptr};
  app = new Application(argc, argv);
  if (x11Only && !compositorLocks && QGuiApplication::platformName() != QStringLiteral("xcb")) {
    std::fprintf(stderr, "Veltrin.scr: cannot run off X11 (Qt platform \"%s\")\n",
                 qPrintable(QGuiApplication::platformName()));
    std::exit(EXIT_FAILURE);
  }
  QApplication::setQuitOnLastWindowClosed(false);
  // The designs are laid out for Windows faces that Debian cannot ship; free
  // faces of about the same size stand in (fonts-liberation2, fonts-comic-neue).
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"));
  QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
}

void LastWindowUnloaded() {
  if (mainReturned) {
    QApplication::quit();
  }
}

int Run(int argc, char** argv, void (*programMain)()) {
  umask(077);  // the settings file holds the password verifier: keep it the user's own
  x11Only = true;
  SetCommandLine(argc, argv);
  programMain();
  mainReturned = true;
  if (app != nullptr && Form::loadedCount() > 0) {
    QApplication::exec();
  }
  if (app != nullptr) {
    // Lets unloaded windows go; outside any event loop Qt delivers a deferred
    // delete only when asked for that kind of event.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete app;
    app = nullptr;
  }
  return EXIT_SUCCESS;
}

}  // namespace platform
