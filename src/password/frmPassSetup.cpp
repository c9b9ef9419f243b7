#include "password/frmPassSetup.h"

#include "password/PasswordSetting.h"
#include "platform/MessageBox.h"

frmPassSetup::frmPassSetup() : PasswordForm(3630, 915) {}

void frmPassSetup::cmdOK_Click() {
  const platform::Secret typed = txtPassword.takeText();
  if (!StorePassword(typed.view())) {
    // Saying nothing would leave the user trusting a password that was never kept.
    platform::ShowError("The password could not be saved.", "Password");
    return;
  }
  unload();
}
