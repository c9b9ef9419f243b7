#include "password/frmPassword.h"

#include <exception>

#include "password/PasswordSetting.h"
#include "platform/MessageBox.h"
#include "startup/Module1.h"

frmPassword::frmPassword() : PasswordForm(3540, 945) {}

void frmPassword::cmdOK_Click() {
  if (TypedPasswordOpens()) {
    Module1::QuitSaver();
  }
  hide();
  platform::ShowError("Wrong password! Try again!", "Password");
  unload();
}

// The box is emptied whatever the answer. Taking the text can fail for want
// of memory, which is a wrong answer too.
bool frmPassword::TypedPasswordOpens() noexcept {
  try {
    const platform::Secret typed = txtPassword.takeText();
    return CheckPassword(typed.view());
  } catch (const std::exception&) {
    return false;
  }
}
