/*
 * Gives callers that hold spans OpenSSL's key derivation, random bytes, comparison, wiping and
 * Base64. The functions share no state and need no order of calls. Sizes are checked before they
 * are narrowed to OpenSSL's int, and failure comes back as false, 0 or an empty optional, not as
 * an exception.
 */
#include "platform/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace platform::crypto {

bool Pbkdf2Sha256(std::string_view password, std::span<const unsigned char> salt, int iterations,
                  std::span<unsigned char> key) noexcept {
  if (password.size() > INT_MAX || salt.size() > INT_MAX || key.size() > INT_MAX ||
      iterations < 1) {
    return false;
  }
  // Empty views may carry null pointers, which OpenSSL does not promise to take.
  static constexpr unsigned char kNoSalt = 0;
  const char* passwordData = password.empty() ? "" : password.data();
  const unsigned char* saltData = salt.empty() ? &kNoSalt : salt.data();
  return PKCS5_PBKDF2_HMAC(passwordData, static_cast<int>(password.size()), saltData,
                           static_cast<int>(salt.size()), iterations, EVP_sha256(),
                           static_cast<int>(key.size()), key.data()) == 1;
}

bool RandomBytes(std::span<unsigned char> bytes) noexcept {
  return bytes.size() <= INT_MAX && RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1;
}

bool EqualInConstantTime(std::span<const unsigned char> a,
                         std::span<const unsigned char> b) noexcept {
  // Unequal lengths return at once, so only the contents are compared in constant time; two empty
  // spans are equal.
  return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

void Cleanse(std::span<unsigned char> bytes) noexcept {
  OPENSSL_cleanse(bytes.data(), bytes.size());
}

std::size_t EncodeBase64(std::span<const unsigned char> bytes, std::span<char> text) noexcept {
  // Each 3 bytes begun become 4 characters, and EVP_EncodeBlock adds a closing zero, hence <=
  // rather than <. 16 bytes give 4 * (18 / 3) = 24 characters and need room for 25; the result
  // leaves out the zero.
  if (bytes.size() > INT_MAX / 2 || text.size() <= 4 * ((bytes.size() + 2) / 3)) {
    return 0;
  }
  return static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                                  bytes.data(), static_cast<int>(bytes.size())));
}

std::optional<std::size_t> DecodeBase64(std::string_view text,
                                        std::span<unsigned char> bytes) noexcept {
  // The buffer must also hold the zeros decoded from padding: 24 characters need 18 bytes, though
  // with "==" at the end only 18 - 2 = 16 are counted in the result.
  if (text.size() % 4 != 0 || text.size() > INT_MAX || bytes.size() < text.size() / 4 * 3) {
    return std::nullopt;
  }
  const int decoded =
      EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
  if (decoded < 0) {
    return std::nullopt;
  }
  // EVP_DecodeBlock counts the padding as bytes of zero.
  const std::size_t padding = static_cast<std::size_t>(text.ends_with("==")  ? 2
                                                       : text.ends_with('=') ? 1
                                                                             : 0);
  return static_cast<std::size_t>(decoded) - padding;
}

}  // namespace platform::crypto
