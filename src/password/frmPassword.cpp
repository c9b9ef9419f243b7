#include "password/frmPassword.h"

#include "password/PasswordSetting.h"
#include "platform/MessageBox.h"
#include "startup/Module1.h"

frmPassword::frmPassword() : PasswordForm(3540, 945) {}

void frmPassword::cmdOK_Click() {
  if (CheckPassword(txtPassword.text())) {
    Module1::QuitSaver();
  }
  txtPassword.setText("");
  hide();
  platform::ShowError("Wrong password! Try again!", "Password");
  unload();
}
