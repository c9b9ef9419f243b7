#pragma once

#include "platform/Form.h"
#include "platform/Label.h"

// The About box: a credit line and nothing else.
class frmSettings : public platform::Form {
 public:
  frmSettings();

 private:
  platform::Label Label1;
};
