#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Password verifiers: PBKDF2-HMAC-SHA-256 in a PHC-style text,
//   $pbkdf2-sha256$i=<count>$<salt>$<key>
// with salt and key in unpadded standard base64. Values that are not in that
// form are legacy passwords kept in the clear and are compared as they are.
namespace verifier {

inline constexpr std::string_view kTag = "$pbkdf2-sha256$";
inline constexpr int kIterations = 600000;  // count for new verifiers
inline constexpr int kMaxIterations =
    10000000;  // decoding refuses more: bounds the cost of a check
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kKeyBytes = 32;

struct Decoded {
  int iterations;
  std::array<unsigned char, kSaltBytes> salt;
  std::array<unsigned char, kKeyBytes> key;
};

// Tag prefix and longer than 40 bytes; shorter tagged values are legacy text.
bool IsVerifierForm(std::string_view stored) noexcept;

// nullopt for anything malformed; never accepts two spellings of one value.
std::optional<Decoded> Decode(std::string_view stored) noexcept;

// A verifier with a fresh random salt. Throws std::invalid_argument for a
// count outside 1..kMaxIterations and std::runtime_error if OpenSSL fails.
std::string Make(std::string_view password, int iterations = kIterations);
std::string Make(std::string_view password, std::span<const unsigned char, kSaltBytes> salt,
                 int iterations);

// The first 32 bytes of PBKDF2-HMAC-SHA-256. The caller cleanses the result.
// Throws like Make().
std::array<unsigned char, kKeyBytes> Derive(std::string_view password,
                                            std::span<const unsigned char> salt, int iterations);

// True when the typed text opens the stored value: a verifier, or legacy plain
// text compared byte for byte. A malformed verifier matches nothing, and an
// OpenSSL failure counts as no match rather than an exception.
bool Matches(std::string_view stored, std::string_view typed) noexcept;

}  // namespace verifier
