#include "platform/Settings.h"

#include <windows.h>

#include "platform/win32/Text.h"

namespace platform {

namespace {

// A verifier is about a hundred characters; anything much longer was not
// written by this program.
constexpr DWORD kLongestValueBytes = 1024 * sizeof(wchar_t);

std::wstring KeyPath(std::string_view application, std::string_view section) {
  return L"Software\\" + win32::Widen(application) + L"\\" + win32::Widen(section);
}

}  // namespace

// HKCU\Software\<application>\<section>, a REG_SZ value named <key>. A value of
// another type, or too long, reads as unreadable.
std::optional<std::string> ReadSetting(std::string_view application, std::string_view section,
                                       std::string_view key,
                                       std::optional<std::string_view> fallback) {
  HKEY store = nullptr;
  const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(application, section).c_str(), 0,
                                       KEY_QUERY_VALUE, &store);
  if (opened == ERROR_FILE_NOT_FOUND) {
    return std::optional<std::string>(fallback);
  }
  if (opened != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring name = win32::Widen(key);
  DWORD type = 0;
  std::wstring value(kLongestValueBytes / sizeof(wchar_t) + 1, L'\0');
  DWORD bytes = kLongestValueBytes;
  const LSTATUS read = RegQueryValueExW(store, name.c_str(), nullptr, &type,
                                        reinterpret_cast<BYTE*>(value.data()), &bytes);
  RegCloseKey(store);
  if (read == ERROR_FILE_NOT_FOUND) {
    return std::optional<std::string>(fallback);
  }
  if (read != ERROR_SUCCESS || type != REG_SZ || bytes % sizeof(wchar_t) != 0) {
    return std::nullopt;
  }
  value.resize(bytes / sizeof(wchar_t));
  // The stored terminator, when there is one, is not part of the text.
  while (!value.empty() && value.back() == L'\0') {
    value.pop_back();
  }
  return win32::Narrow(value);
}

// The value is replaced whole; nothing else is stored.
bool WriteSetting(std::string_view application, std::string_view section, std::string_view key,
                  std::string_view value) {
  HKEY store = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(application, section).c_str(), 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &store, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::wstring text = win32::Widen(value);
  const LSTATUS written = RegSetValueExW(store, win32::Widen(key).c_str(), 0, REG_SZ,
                                         reinterpret_cast<const BYTE*>(text.c_str()),
                                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(store);
  return written == ERROR_SUCCESS;
}

}  // namespace platform
