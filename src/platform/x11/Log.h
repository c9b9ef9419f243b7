#pragma once

#include <string_view>

namespace platform::x11 {

// What the lock did to stay a lock, and when it was not one: on standard error, and in the
// system log (the authorisation facility: journalctl -t Veltrin.scr, or /var/log/auth.log),
// which a launcher that closes standard error leaves in place. Each message goes through a
// LogLimit, so that an attack in a loop cannot flood either.
enum class Severity { Notice, Warning };
void Log(Severity severity, std::string_view message);

}  // namespace platform::x11
