#pragma once

#include "password/PasswordForm.h"

// Sets the saver's password, or clears it when the entry box is left empty.
class frmPassSetup : public PasswordForm {
 public:
  frmPassSetup();

 protected:
  void cmdOK_Click() override;
};
