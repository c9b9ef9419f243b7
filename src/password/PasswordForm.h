#pragma once

#include "platform/CommandButton.h"
#include "platform/Form.h"
#include "platform/Label.h"
#include "platform/TextBox.h"

// The small window that asks for a password: the prompt and the setup dialog
// share its design and differ in what OK does.
class PasswordForm : public platform::Form {
 public:
  static constexpr int kMaxLength = 40;

 protected:
  PasswordForm(int clientWidthTwips, int clientHeightTwips);

  virtual void cmdOK_Click() = 0;
  void cmdCancel_Click();

  platform::Label Label1;
  platform::TextBox txtPassword;
  platform::CommandButton cmdOK;
  platform::CommandButton cmdCancel;
};
