#pragma once

#include <string>
#include <string_view>

// The saver's password, kept only in the per-user settings store and read
// afresh by every call. An empty or absent value means no password.
std::string ReadPasswordSetting();
bool WritePasswordSetting(std::string_view value);
bool IsPasswordSet();
bool CheckPassword(std::string_view typed);
// An empty text removes the password. False when the store could not be written.
bool StorePassword(std::string_view text);
