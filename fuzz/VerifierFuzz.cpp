#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "password/Verifier.h"

// Any stored value, however broken, must be handled without a crash, and the
// three entry points must agree with each other.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view stored(reinterpret_cast<const char*>(data), size);
  const bool form = verifier::IsVerifierForm(stored);
  const auto decoded = verifier::Decode(stored);
  if (decoded && !form) {
    __builtin_trap();
  }
  // Deriving at a large count would make each run slow; without a decoded
  // value Matches() derives nothing, so it is always cheap.
  if (decoded && decoded->iterations > 1000) {
    return 0;
  }
  const bool matches = verifier::Matches(stored, "x");
  if (!form && matches != (stored == "x")) {
    __builtin_trap();
  }
  if (form && !decoded && matches) {
    __builtin_trap();
  }
  if (decoded) {
    // Decoding is strict, so the value is exactly what Make() would write.
    const bool same = verifier::Make("x", decoded->salt, decoded->iterations) == stored;
    if (matches != same) {
      __builtin_trap();
    }
  }
  return 0;
}
