#pragma once

#include "platform/Form.h"
#include "platform/LineShape.h"
#include "platform/Timer.h"

// The black window over the whole screen, with the growing dot at its centre.
// Any click or key runs the dismissal check.
class frmMain : public platform::Form {
 public:
  frmMain();

 protected:
  void onLoad() override;
  void onActivate() override;
  void onInput(platform::Input input) override;
  bool onCloseRequest() override;
  void onLayoutChanged() override;

 private:
  void CentreDot();
  void TryDismiss();

  platform::LineShape Line1;
  platform::Timer Timer1;
  bool bWhite = true;
};
