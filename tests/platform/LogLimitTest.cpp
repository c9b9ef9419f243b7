/*
 * Feeds LogLimit time points counted from a fixed start, so that the cases cross an interval
 * without waiting for it; sayTimes turns a run of admit calls into the number of lines let
 * through.
 */
#include <gtest/gtest.h>

#include "platform/LogLimit.h"

namespace {

using platform::LogLimit;
using namespace std::chrono_literals;

const LogLimit::Clock::time_point kStart{};

// Says the message n times at `at`; how many lines went through.
int sayTimes(LogLimit& limit, const char* message, int n, LogLimit::Clock::time_point at) {
  int said = 0;
  for (int i = 0; i < n; ++i) {
    said += limit.admit(message, at).say ? 1 : 0;
  }
  return said;
}

TEST(LogLimit, LetsABurstThroughThenHoldsTheRestOfTheInterval) {
  LogLimit limit;
  EXPECT_EQ(sayTimes(limit, "unmapped", 1000, kStart), LogLimit::kBurst);
  // A millisecond short of the interval, the burst spent at kStart still holds back all ten.
  EXPECT_EQ(sayTimes(limit, "unmapped", 10, kStart + LogLimit::kInterval - 1ms), 0);
}

TEST(LogLimit, TellsHowManyWereHeldBackWithTheNextLine) {
  LogLimit limit;
  sayTimes(limit, "unmapped", LogLimit::kBurst + 37, kStart);
  const LogLimit::Verdict next = limit.admit("unmapped", kStart + LogLimit::kInterval);
  EXPECT_TRUE(next.say);
  EXPECT_EQ(next.suppressed, 37);
  // The line before took the 37 with it, so the count starts again at 0.
  EXPECT_EQ(limit.admit("unmapped", kStart + LogLimit::kInterval).suppressed, 0);
}

TEST(LogLimit, CountsEachMessageApart) {
  LogLimit limit;
  sayTimes(limit, "unmapped", LogLimit::kBurst, kStart);
  EXPECT_FALSE(limit.admit("unmapped", kStart).say);
  const LogLimit::Verdict other = limit.admit("raised", kStart);
  EXPECT_TRUE(other.say);
  EXPECT_EQ(other.suppressed, 0);
}

// The full burst at 11 s must pass although a line came 2 s earlier: an interval restarted by each
// line could still count that one and hold back one of the burst.
TEST(LogLimit, AnIntervalCountsFromItsFirstLine) {
  LogLimit limit;
  limit.admit("unmapped", kStart);
  // A line now and then never adds up to a burst held back.
  EXPECT_EQ(sayTimes(limit, "unmapped", 1, kStart + 9s) +
                sayTimes(limit, "unmapped", LogLimit::kBurst, kStart + 11s),
            1 + LogLimit::kBurst);
}

}  // namespace
