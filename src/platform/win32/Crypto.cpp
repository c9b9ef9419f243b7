/*
 * Wraps the Windows crypto API for key derivation, random bytes, comparison, wiping and Base64.
 * The functions share no state that changes and throw nothing: failure comes back as false, 0 or
 * nullopt, so callers must check before using an output buffer. Sizes are checked before they are
 * narrowed to the API's 32-bit lengths.
 */
#include "platform/Crypto.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
// clang-format on

#include <climits>

namespace platform::crypto {

bool Pbkdf2Sha256(std::string_view password, std::span<const unsigned char> salt, int iterations,
                  std::span<unsigned char> key) noexcept {
  if (password.size() > ULONG_MAX || salt.size() > ULONG_MAX || key.size() > ULONG_MAX ||
      iterations < 1) {
    return false;
  }
  BCRYPT_ALG_HANDLE hmac = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&hmac, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                  BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
    return false;
  }
  // The API takes non-const buffers but only reads the password and the salt.
  static unsigned char nothing = 0;
  // An empty view may hold a null pointer, so the API gets the address of a dummy byte with length
  // 0 instead.
  auto* passwordData =
      password.empty() ? &nothing : reinterpret_cast<PUCHAR>(const_cast<char*>(password.data()));
  auto* saltData = salt.empty() ? &nothing : const_cast<PUCHAR>(salt.data());
  const NTSTATUS status =
      BCryptDeriveKeyPBKDF2(hmac, passwordData, static_cast<ULONG>(password.size()), saltData,
                            static_cast<ULONG>(salt.size()), static_cast<ULONGLONG>(iterations),
                            key.data(), static_cast<ULONG>(key.size()), 0);
  BCryptCloseAlgorithmProvider(hmac, 0);
  return BCRYPT_SUCCESS(status);
}

bool RandomBytes(std::span<unsigned char> bytes) noexcept {
  return bytes.size() <= ULONG_MAX &&
         BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

// Windows offers no such compare: every byte is looked at, and only the
// accumulated difference decides.
bool EqualInConstantTime(std::span<const unsigned char> a,
                         std::span<const unsigned char> b) noexcept {
  if (a.size() != b.size()) {
    return false;
  }
  // Volatile keeps the compiler from leaving the loop early once a difference is found, which
  // would let the timing show where the first mismatch lies.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

// A plain memset on a buffer about to die could be optimised away; SecureZeroMemory is not.
void Cleanse(std::span<unsigned char> bytes) noexcept {
  SecureZeroMemory(bytes.data(), bytes.size());
}

std::size_t EncodeBase64(std::span<const unsigned char> bytes, std::span<char> text) noexcept {
  // The text needs room for a terminating null too: 16 bytes encode to 4 * ((16 + 2) / 3) = 24
  // characters, so 25 are required. The length returned, 24, leaves the null out.
  if (bytes.size() > ULONG_MAX / 2 || text.size() <= 4 * ((bytes.size() + 2) / 3) ||
      text.size() > ULONG_MAX) {
    return 0;
  }
  auto length = static_cast<DWORD>(text.size());
  if (CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()),
                           CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, text.data(),
                           &length) == FALSE) {
    return 0;
  }
  return length;
}

std::optional<std::size_t> DecodeBase64(std::string_view text,
                                        std::span<unsigned char> bytes) noexcept {
  // Room is asked for as if there were no padding: 24 characters need 18 bytes, even when they
  // decode to 16. The length returned is the real one.
  if (text.size() % 4 != 0 || text.size() > ULONG_MAX || bytes.size() < text.size() / 4 * 3) {
    return std::nullopt;
  }
  auto length = static_cast<DWORD>(bytes.size());
  if (CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                           bytes.data(), &length, nullptr, nullptr) == FALSE) {
    return std::nullopt;
  }
  return length;
}

}  // namespace platform::crypto
