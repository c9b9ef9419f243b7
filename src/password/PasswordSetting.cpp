#include "password/PasswordSetting.h"

#include "password/Verifier.h"
#include "platform/Settings.h"

namespace {
constexpr std::string_view kApplication = "Veltrin";
constexpr std::string_view kSection = "Settings";
constexpr std::string_view kKey = "Password";
}  // namespace

std::string ReadPasswordSetting() {
  return platform::ReadSetting(kApplication, kSection, kKey, "");
}

bool WritePasswordSetting(std::string_view value) {
  return platform::WriteSetting(kApplication, kSection, kKey, value);
}

bool IsPasswordSet() { return !ReadPasswordSetting().empty(); }

bool CheckPassword(std::string_view typed) {
  const std::string stored = ReadPasswordSetting();
  if (!verifier::Matches(stored, typed)) {
    return false;
  }
  // Earlier releases kept the password in the clear: replace it now that we
  // know it.
  if (!stored.empty() && !verifier::IsVerifierForm(stored)) {
    StorePassword(typed);
  }
  return true;
}

bool StorePassword(std::string_view text) {
  if (text.empty()) {
    return WritePasswordSetting("");
  }
  return WritePasswordSetting(verifier::Make(text));
}
