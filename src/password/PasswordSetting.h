#pragma once

#include <optional>
#include <string>
#include <string_view>

// The saver's password, kept only in the per-user settings store and read
// afresh by every call. An empty or absent value means no password, but once
// a read has found a password (or a store that cannot be read), only an empty
// one does. A store that cannot be read keeps the saver locked: a password is
// set, and nothing typed matches it. Running out of memory reads the same.
std::optional<std::string> ReadPasswordSetting() noexcept;
bool WritePasswordSetting(std::string_view value);
bool IsPasswordSet();
// A verifier's key derivation runs while the event loop goes on; user input
// waits until the answer is known.
// Anything that stops the check (no thread, no memory) is a wrong answer.
bool CheckPassword(std::string_view typed) noexcept;
// An empty text removes the password. False when nothing was stored: no
// verifier could be made, or the store could not be written.
bool StorePassword(std::string_view text);
