#pragma once

#include "password/PasswordForm.h"

// Guards the end of the saver while a password is set.
class frmPassword : public PasswordForm {
 public:
  frmPassword();

 protected:
  void cmdOK_Click() override;

 private:
  bool TypedPasswordOpens() noexcept;
};
