#include "startup/Module1.h"

#include "about/frmSettings.h"
#include "password/frmPassSetup.h"
#include "platform/LockChoice.h"
#include "platform/Pointer.h"
#include "platform/Process.h"
#include "platform/WindowSearch.h"
#include "saver/frmMain.h"
#include "startup/Switch.h"

namespace Module1 {

void Main() {
  switch (ParseSwitch(platform::CommandLine())) {
    case Use::About:
      platform::form<frmSettings>().showModal();
      return;
    case Use::Saver:
      StartSaver();
      return;
    case Use::Setup:
      platform::form<frmPassSetup>().showModal();
      return;
    case Use::EndNow:
      platform::EndNow();
    case Use::Nothing:
      return;
  }
}

void StartSaver() {
  platform::ChooseLock();
  GuardInstance();
  platform::ShowCursor(false);
  platform::form<frmMain>().show();
}

// A second saver beside a running one would mean two prompts and two timers:
// the newcomer gives way before it touches the pointer. It ends only when the
// running saver ends, since a launcher that watches its child (xss-lock,
// xautolock) takes the screen for unlocked once the child has ended.
void GuardInstance() {
  if (!platform::EarlierCopyRunning()) {
    return;
  }
  if (platform::FindWindow("Veltrin")) {
    platform::WaitForEarlierCopy();
    platform::EndNow();
  }
  platform::form<frmMain>().setTitle("Veltrin");
}

void QuitSaver() {
  platform::ShowCursor(true);
  platform::EndNow();
}

}  // namespace Module1
