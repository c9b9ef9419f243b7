#pragma once

#include <string>
#include <string_view>

// The program keeps its texts in UTF-8; Win32 takes UTF-16.
namespace platform::win32 {

std::wstring Widen(std::string_view utf8);
// A lone surrogate, which an entry box may hold, becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

}  // namespace platform::win32
