/*
 * Cuts the command line down to an upper-case key of two characters and looks it up in a fixed
 * table, with results of their own for a blank line and for no match.
 */
#include "startup/Switch.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

Use ParseSwitch(std::string_view commandLine) {
  const auto first = commandLine.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return Use::Saver;
  }
  commandLine.remove_prefix(first);
  // For "/S " this takes 3 - 1 - 1 = 1 character off the end.
  commandLine.remove_suffix(commandLine.size() - commandLine.find_last_not_of(' ') - 1);

  std::string kept(commandLine.substr(0, 2));
  std::transform(kept.begin(), kept.end(), kept.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });

  static constexpr std::array<std::pair<std::string_view, Use>, 4> kSwitches{{
      {"/C", Use::About},
      {"/S", Use::Saver},
      {"/A", Use::Setup},
      {"/P", Use::EndNow},
  }};
  for (const auto& [text, use] : kSwitches) {
    if (kept == text) {
      return use;
    }
  }
  return Use::Nothing;
}
