/*
 * Runs a Worker on work that returns true, returns false or throws, and expects result() to give
 * false for the throw and the callback to have run in each case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/Worker.h"

namespace {

struct WorkCase {
  const char* name;
  std::function<bool()> work;
  bool result;
};

void PrintTo(const WorkCase& c, std::ostream* os) { *os << c.name; }

class Worker : public testing::TestWithParam<WorkCase> {};

// However the work ends, the waiting thread is woken and gets an answer.
TEST_P(Worker, WakesTheWaiterWithTheResult) {
  bool woken = false;
  // The callback writes to woken by reference, so woken is declared first and outlives the worker.
  platform::Worker worker(GetParam().work, [&] { woken = true; });
  EXPECT_EQ(worker.result(), GetParam().result);
  EXPECT_TRUE(woken);
}

// The throwing lambda names its return type: without it the type would be void, which does not
// convert to a function returning bool.
INSTANTIATE_TEST_SUITE_P(
    Work, Worker,
    testing::Values(WorkCase{"Succeeded", [] { return true; }, true},
                    WorkCase{"Failed", [] { return false; }, false},
                    WorkCase{"Threw", []() -> bool { throw std::runtime_error("no memory"); },
                             false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
