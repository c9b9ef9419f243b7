#include "password/PasswordSetting.h"

#include <exception>

#include "password/Verifier.h"
#include "platform/Background.h"
#include "platform/Settings.h"

namespace {
constexpr std::string_view kApplication = "Veltrin";
constexpr std::string_view kSection = "Settings";
constexpr std::string_view kKey = "Password";

// Set by a read that found a password, or a store that keeps the saver
// locked. From then on a store that reads as absent (its file, folder or key
// gone, as when its file system is unmounted) is one that cannot be read:
// only an empty value, which is what clearing writes, says there is none.
bool passwordKnown = false;

bool Check(std::string_view typed) {
  const std::optional<std::string> stored = ReadPasswordSetting();
  if (!stored) {
    return false;
  }
  const auto matches = [&stored, typed] { return verifier::Matches(*stored, typed); };
  // A key derivation takes a good part of a second, and seconds at the highest
  // count a verifier may ask for: the lock must go on meanwhile. Plain text
  // compares at once.
  if (!(verifier::IsVerifierForm(*stored) ? platform::RunKeepingEventsGoing(matches) : matches())) {
    return false;
  }
  // Earlier releases kept the password in the clear: replace it now that we
  // know it, unless another copy has stored a new one meanwhile.
  if (!stored->empty() && !verifier::IsVerifierForm(*stored) && ReadPasswordSetting() == stored) {
    StorePassword(typed);
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadPasswordSetting() noexcept {
  try {
    std::optional<std::string> stored =
        platform::ReadSetting(kApplication, kSection, kKey,
                              passwordKnown ? std::nullopt : std::optional<std::string_view>(""));
    passwordKnown = !stored || !stored->empty();
    return stored;
  } catch (const std::exception&) {
    passwordKnown = true;
    return std::nullopt;  // no memory to read it with
  }
}

bool WritePasswordSetting(std::string_view value) {
  return platform::WriteSetting(kApplication, kSection, kKey, value);
}

bool IsPasswordSet() {
  const std::optional<std::string> stored = ReadPasswordSetting();
  return !stored || !stored->empty();
}

bool CheckPassword(std::string_view typed) noexcept {
  try {
    return Check(typed);
  } catch (const std::exception&) {
    return false;  // no memory for the check: it proves nothing
  }
}

bool StorePassword(std::string_view text) {
  if (text.empty()) {
    return WritePasswordSetting("");
  }
  std::string made;
  try {
    made = verifier::Make(text);
  } catch (const std::exception&) {
    return false;  // no random salt or no PBKDF2: the old value stays
  }
  return WritePasswordSetting(made);
}
