#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The per-user settings store. Every call goes to the store afresh, so a value
// written by another copy of the program is seen at the next read. Nothing
// when the store is there but cannot be read.
std::optional<std::string> ReadSetting(std::string_view application, std::string_view section,
                                       std::string_view key, std::string_view fallback);
// False when the store could not be written.
bool WriteSetting(std::string_view application, std::string_view section, std::string_view key,
                  std::string_view value);

}  // namespace platform
