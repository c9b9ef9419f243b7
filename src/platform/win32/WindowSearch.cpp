#include "platform/WindowSearch.h"

#include <windows.h>

#include <string>

#undef FindWindow  // winuser.h maps it to FindWindowW

namespace platform {

bool FindWindow(std::string_view title) {
  return FindWindowA(nullptr, std::string(title).c_str()) != nullptr;
}

}  // namespace platform
