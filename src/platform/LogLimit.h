#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace platform {

// Keeps a loop from flooding the log: of each message, at most kBurst lines in
// each kInterval, counting from the first of them. Those held back are counted
// and told with the next line let through.
class LogLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kBurst = 5;
  static constexpr std::chrono::seconds kInterval{10};

  struct Verdict {
    bool say = false;
    int suppressed = 0;  // held back since the last line said, to be told first
  };
  Verdict admit(std::string_view message, Clock::time_point now);

 private:
  struct Count {
    Clock::time_point since;
    int said = 0;
    int suppressed = 0;
  };
  std::map<std::string, Count, std::less<>> counts_;
};

}  // namespace platform
