#pragma once

#include <gtest/gtest.h>

// A form test that starts with no window loaded and leaves none behind: the
// cases share one toolkit, so whatever one leaves open (a form, a box, a
// window waiting for its deferred delete) would be found by the next.
class FormTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
