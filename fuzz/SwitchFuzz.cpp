/*
 * Feeds arbitrary bytes to ParseSwitch and traps if the result is none of the listed uses, or if
 * the same text, padded and upper-cased, parses differently.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "startup/Switch.h"

namespace {

bool IsUse(Use use) {
  switch (use) {
    case Use::About:
    case Use::Saver:
    case Use::Setup:
    case Use::EndNow:
    case Use::Nothing:
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const Use use = ParseSwitch(line);
  if (!IsUse(use)) {
    __builtin_trap();
  }
  // Surrounding spaces and ASCII case never change the pick.
  std::string padded = "  " + std::string(line) + "  ";
  // Changes only a to z, whatever the locale: "ab" is parsed again as "  AB  ".
  std::transform(padded.begin(), padded.end(), padded.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  if (ParseSwitch(padded) != use) {
    __builtin_trap();
  }
  return 0;
}
