#pragma once

#include <string>

namespace platform {

// What follows the program's name on its command line, as one text.
std::string CommandLine();

// Whether another copy of the program already runs for this user on this
// display. The first call claims the place for this copy; the kernel frees it
// when the process ends in any way, so a killed copy leaves nothing behind. A
// place held by a process of another user counts as no earlier copy.
bool EarlierCopyRunning();

// After EarlierCopyRunning() found one: lets go of the display and returns
// once that earlier copy has ended, however it ended.
void WaitForEarlierCopy();

// Ends the program at once with status 0: no further handler runs. Defined
// apart, in EndNow.cpp, which only the program links: the form tests link an
// end of their own that they can watch, and so cannot miss an early one.
[[noreturn]] void EndNow();

}  // namespace platform
