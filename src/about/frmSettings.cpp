/*
 * Builds a fixed tool window whose single label, in bold Comic Sans, leaves only 45 by 15 twips of
 * the client size over.
 */
#include "about/frmSettings.h"

namespace {
const platform::Font kCreditFont{.family = "Comic Sans MS", .points = 15.75, .bold = true};
}

frmSettings::frmSettings()
    : platform::Form({.title = "About",
                      .border = platform::Border::FixedToolWindow,
                      .clientWidthTwips = 4185,
                      .clientHeightTwips = 465}),
      Label1(*this, "Created By: Veltrin contributors", {0, 0, 4140, 450}, &kCreditFont) {}
