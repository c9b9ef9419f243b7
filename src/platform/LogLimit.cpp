/*
 * Decides per distinct message text whether its next line may be said.
 */
#include "platform/LogLimit.h"

namespace platform {

LogLimit::Verdict LogLimit::admit(std::string_view message, Clock::time_point now) {
  auto found = counts_.find(message);
  if (found == counts_.end()) {
    found = counts_.emplace(std::string(message), Count{now}).first;
  }
  Count& count = found->second;
  if (now - count.since >= kInterval) {
    count.since = now;
    // The suppressed count survives the reset: after 8 calls in one interval, 5 pass and the next
    // interval's first reports 3.
    count.said = 0;
  }
  if (count.said == kBurst) {
    ++count.suppressed;
    return {};
  }
  ++count.said;
  const Verdict verdict{true, count.suppressed};
  count.suppressed = 0;
  return verdict;
}

}  // namespace platform
