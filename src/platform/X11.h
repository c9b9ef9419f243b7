#pragma once

#include <QtGui/qwindowdefs.h>

#include <QByteArray>
#include <span>
#include <string_view>

#include "platform/DiscSpans.h"
#include "platform/Rgb.h"

// Straight X11 requests for what Qt does not offer. Every call does nothing
// when the program does not run on X11 (for example on Qt's offscreen platform).
namespace platform::x11 {

void SkipTaskbar(WId window);
// Asks, before the window is mapped, to be shown on every desktop.
void ShowOnEveryDesktop(WId window);
void SetBackground(WId window, Rgb colour);
// Queued until the next Flush().
void Draw(WId window, Rgb colour, std::span<const Segment> runs);
bool TopLevelTitled(std::string_view title);
// Takes the keyboard and the pointer for `window`, which must stay mapped
// while they are held, and gives the input focus to `keys`. Events for the
// program's own windows still go to them, all others to `window`. Held grabs
// are renewed; one that another client holds is tried again on the next call.
void GrabInput(WId window, WId keys);
// Raises `window` when a window of another client is stacked above it, and
// then the program's other windows `ours` above it again, in their order. A
// popup of another client (override-redirect) goes below `window` instead.
void KeepOnTop(WId window, std::span<const WId> ours);
// Asks the server to tell the program whenever the stack of top-level windows
// changes, so that KeepOnTop is needed only after such news.
void WatchTopLevels();
// Whether a native event of `eventType` is such news: a top-level window was
// mapped, restacked or reparented.
bool ChangesTopLevels(const QByteArray& eventType, const void* message);
void Flush();

}  // namespace platform::x11
