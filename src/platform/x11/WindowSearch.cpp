/*
 * Searches X windows for an exact title, which needs Qt's connection first.
 */
#include "platform/WindowSearch.h"

#include "platform/Application.h"
#include "platform/x11/X11.h"

namespace platform {

bool FindWindow(std::string_view title) {
  EnsureToolkit();
  return x11::TopLevelTitled(title);
}

}  // namespace platform
