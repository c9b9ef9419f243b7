#include "password/PasswordForm.h"

// Controls are created in tab order, which puts the focus in the entry box.
PasswordForm::PasswordForm(int clientWidthTwips, int clientHeightTwips)
    : platform::Form({.title = "Password",
                      .border = platform::Border::FixedToolWindow,
                      .clientWidthTwips = clientWidthTwips,
                      .clientHeightTwips = clientHeightTwips}),
      Label1(*this, "Password:", {120, 120, 735, 195}),
      txtPassword(*this, {960, 120, 2535, 285}, kMaxLength),
      cmdOK(*this, "OK", {120, 480, 855, 375}, [this] { cmdOK_Click(); }),
      cmdCancel(*this, "Cancel", {2640, 480, 855, 375}, [this] { cmdCancel_Click(); }) {}

void PasswordForm::cmdCancel_Click() { unload(); }
