#pragma once

#include <cstdint>

namespace platform {

// A 24-bit colour.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(Rgb, Rgb) = default;
};

}  // namespace platform
