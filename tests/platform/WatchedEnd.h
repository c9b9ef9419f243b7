#pragma once

#include <functional>
#include <stdexcept>

// In the form tests the program's end is watched, not taken: EndNow counts
// the end and throws ProgramEnded, which leaves the handler that ended and
// with it the test, so that it fails. A test that means the program to end
// runs that step in EndsIn. Any other end fails the test it happens in, even
// where something caught the exception.
namespace watched {

struct ProgramEnded : std::runtime_error {
  ProgramEnded() : std::runtime_error("the program ended where the test did not expect it") {}
};

// Runs step; true if the program ended in it.
bool EndsIn(const std::function<void()>& step);

}  // namespace watched
