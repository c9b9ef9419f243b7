#include "saver/frmMain.h"

#include "password/PasswordSetting.h"
#include "password/frmPassword.h"
#include "platform/Pointer.h"
#include "saver/Animation.h"
#include "startup/Module1.h"

namespace {
constexpr int kTickMs = 10;
}

frmMain::frmMain()
    : platform::Form({.title = "Veltrin",
                      .border = platform::Border::None,
                      .background = kBlack,
                      .locksScreen = true}),
      Line1(*this, kWhite, 1),
      Timer1(*this, kTickMs, [this] { GrowDot(Line1, bWhite); }) {}

void frmMain::onLoad() {
  // A password set as the saver starts stays set should its store vanish.
  ReadPasswordSetting();
  platform::ShowCursor(false);
  bWhite = true;
}

void frmMain::onActivate() {
  CentreDot();
  Timer1.enable();
}

void frmMain::onLayoutChanged() { CentreDot(); }

void frmMain::CentreDot() {
  const Point centre = CentreOf(width(), height());
  Line1.setEnds(centre.x, centre.y, centre.x, centre.y);
}

void frmMain::onInput(platform::Input /*input*/) { TryDismiss(); }

// Closing the window is one more way to ask for the end, never a way around
// the password.
bool frmMain::onCloseRequest() {
  TryDismiss();
  return false;
}

// While another program holds the keyboard, the password typed into a prompt would be its:
// input opens none until the saver holds the keys, which it asks for meanwhile. With no
// password there is nothing to type, and ending the saver gives away nothing.
void frmMain::TryDismiss() {
  if (!IsPasswordSet()) {
    Module1::QuitSaver();
  } else if (holdsInput()) {
    platform::form<frmPassword>().show();
  }
}
