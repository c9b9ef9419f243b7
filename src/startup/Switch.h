#pragma once

#include <string_view>

// The four uses of the program, picked by the command-line switch.
enum class Use {
  About,    // "/C"
  Saver,    // "/S" or nothing
  Setup,    // "/A"
  EndNow,   // "/P"
  Nothing,  // anything else: end quietly
};

// Only spaces are trimmed, case is ignored and the first two characters count,
// so "/c:123", " /S " and "/a 456" all pick their use.
Use ParseSwitch(std::string_view commandLine);
