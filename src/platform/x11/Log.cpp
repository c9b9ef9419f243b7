/*
 * Sends the messages that the limiter admits to standard error and to the system log.
 */
#include "platform/x11/Log.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/LogLimit.h"

namespace platform::x11 {

namespace {
constexpr const char* kName = "Veltrin.scr";

void Say(int priority, const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kName, line.c_str());
  std::fflush(stderr);
  // Passed as an argument, not as the format, so that a % in the message is printed as it stands.
  syslog(priority, "%s", line.c_str());
}
}  // namespace

void Log(Severity severity, std::string_view message) {
  static LogLimit limit;
  static std::once_flag opened;
  std::call_once(opened, [] { openlog(kName, LOG_PID, LOG_AUTH); });
  const LogLimit::Verdict verdict = limit.admit(message, LogLimit::Clock::now());
  if (!verdict.say) {
    return;
  }
  const int priority = severity == Severity::Warning ? LOG_WARNING : LOG_NOTICE;
  // The count goes ahead of the message: after 5 held back, "suppressed 5 messages: ..." comes
  // first, then the message itself.
  if (verdict.suppressed > 0) {
    Say(priority,
        "suppressed " + std::to_string(verdict.suppressed) + " messages: " + std::string(message));
  }
  Say(priority, std::string(message));
}

}  // namespace platform::x11
