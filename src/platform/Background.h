#pragma once

#include <functional>

namespace platform {

// Runs work on a thread of its own while the event loop goes on, so that
// timers, the lock's beat and the window system's notices are still served,
// and returns its result. Input and close requests are held back meanwhile
// and delivered afterwards, so nothing the user does can start a second run;
// a call made while one runs is refused with false. The work must touch no
// toolkit object.
bool RunKeepingEventsGoing(const std::function<bool()>& work);

}  // namespace platform
