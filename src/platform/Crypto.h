#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

// The cryptographic primitives the password verifier needs, from the system's
// own library: OpenSSL on Linux, CNG and CryptoAPI on Windows.
namespace platform::crypto {

// PBKDF2 with HMAC-SHA-256 (RFC 8018), filling all of `key`. False on failure.
bool Pbkdf2Sha256(std::string_view password, std::span<const unsigned char> salt, int iterations,
                  std::span<unsigned char> key) noexcept;

// Fills `bytes` from a cryptographically secure source. False on failure.
bool RandomBytes(std::span<unsigned char> bytes) noexcept;

// Whether two runs of equal length hold the same bytes, in time that does not
// depend on where they differ.
bool EqualInConstantTime(std::span<const unsigned char> a,
                         std::span<const unsigned char> b) noexcept;

// Overwrites secret bytes so that the write cannot be optimised away.
void Cleanse(std::span<unsigned char> bytes) noexcept;

// Standard base64 with padding, no line breaks, and a NUL after it: `text`
// needs room for 4 * ceil(bytes / 3) + 1 characters. The result is the length
// of the text, 0 when it did not fit.
std::size_t EncodeBase64(std::span<const unsigned char> bytes, std::span<char> text) noexcept;

// The bytes of padded standard base64 text; `bytes` needs room for
// 3 * text / 4 of them. Nothing when the text is not base64.
std::optional<std::size_t> DecodeBase64(std::string_view text,
                                        std::span<unsigned char> bytes) noexcept;

}  // namespace platform::crypto
