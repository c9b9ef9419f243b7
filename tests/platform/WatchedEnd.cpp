#include "WatchedEnd.h"

#include <gtest/gtest.h>

#include "platform/Process.h"

namespace {

int ends = 0;      // every EndNow in the running test
int expected = 0;  // those that reached EndsIn

class UnexpectedEnds : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& /*test*/) override { ends = expected = 0; }
  void OnTestEnd(const testing::TestInfo& /*test*/) override {
    EXPECT_EQ(ends, expected) << "the program ended where the test did not expect it";
  }
};

// Appended before main() so that no test runs unwatched; gtest owns it.
const bool watching = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new UnexpectedEnds);
  return true;
}();

}  // namespace

void platform::EndNow() {
  ++ends;
  throw watched::ProgramEnded();
}

bool watched::EndsIn(const std::function<void()>& step) {
  try {
    step();
  } catch (const ProgramEnded&) {
    ++expected;
    return true;
  }
  return false;
}
