#pragma once

#include <QtGui/qwindowdefs.h>

#include <span>
#include <string_view>

#include "platform/DiscSpans.h"
#include "platform/Rgb.h"

// Straight X11 requests for what Qt does not offer. Every call does nothing
// when the program does not run on X11 (for example on Qt's offscreen platform).
namespace platform::x11 {

void SkipTaskbar(WId window);
void SetBackground(WId window, Rgb colour);
void Fill(WId window, Rgb colour, std::span<const Rect> rects);
bool TopLevelTitled(std::string_view title);
void Flush();

}  // namespace platform::x11
