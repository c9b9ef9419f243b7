#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The per-user settings store: the INI file
// $XDG_CONFIG_HOME/<application>/<application>.conf ($HOME/.config when that
// is unset), found again from the environment at every call and read from
// the disk every time, so that a value written by another copy of the program
// is seen at the next read.
//
// The fallback stands in only when the store is known to have no entry: the
// file, or its folder, does not exist, or the file was read whole and has the
// key in no section and in no spelling; with no fallback, such a store reads
// as one that cannot be trusted. Nothing when the store is there but cannot
// be trusted: not a regular file (a symlink, a FIFO, a folder), not readable,
// too large, not parsed whole, the entry twice or under another section, or a
// value that is not text.
std::optional<std::string> ReadSetting(std::string_view application, std::string_view section,
                                       std::string_view key,
                                       std::optional<std::string_view> fallback);
// Writes a new file beside the old one and renames it into place, so that a
// reader sees the old store or the new one, and a symlink at the store's name
// is replaced rather than followed. A readable store keeps its other entries;
// an unreadable one is replaced whole. False when nothing was written, the
// old store left as it was: that includes a store that would grow past what
// ReadSetting reads.
bool WriteSetting(std::string_view application, std::string_view section, std::string_view key,
                  std::string_view value);

}  // namespace platform
