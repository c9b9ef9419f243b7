#include "password/Verifier.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <system_error>

#include "platform/Crypto.h"

namespace verifier {
namespace {

// Earlier releases stored passwords in the clear, and one of those may begin
// with the tag; only a longer value is taken as a verifier.
constexpr std::size_t kLongestPlainText = 40;

constexpr std::size_t PaddedLength(std::size_t bytes) { return 4 * ((bytes + 2) / 3); }
constexpr std::size_t UnpaddedLength(std::size_t bytes) { return (4 * bytes + 2) / 3; }

// A derived key that is wiped however its scope is left.
struct SecretKey {
  std::array<unsigned char, kKeyBytes> bytes{};

  SecretKey() = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  SecretKey(SecretKey&&) = delete;
  SecretKey& operator=(SecretKey&&) = delete;
  ~SecretKey() { platform::crypto::Cleanse(bytes); }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '+' || c == '/';
}

template <std::size_t N>
std::string EncodeBase64(std::span<const unsigned char, N> bytes) {
  std::array<char, PaddedLength(N) + 1> text{};  // room for the NUL it writes
  platform::crypto::EncodeBase64(bytes, text);
  return {text.begin(), text.begin() + UnpaddedLength(N)};
}

template <std::size_t N>
bool DecodeBase64(std::string_view text, std::array<unsigned char, N>& out) noexcept {
  constexpr std::size_t kPadded = PaddedLength(N);
  // The alphabet check also keeps out the whitespace a decoder might skip.
  if (text.size() != UnpaddedLength(N) || !std::all_of(text.begin(), text.end(), IsBase64Char)) {
    return false;
  }
  std::array<char, kPadded> padded{};
  padded.fill('=');
  std::copy(text.begin(), text.end(), padded.begin());

  std::array<unsigned char, kPadded / 4 * 3> bytes{};
  if (platform::crypto::DecodeBase64({padded.data(), padded.size()}, bytes) != N) {
    return false;
  }
  std::copy_n(bytes.begin(), N, out.begin());

  // Decoders ignore the unused low bits of the last character; encoding again
  // catches them, so no value has a second accepted spelling.
  std::array<char, kPadded + 1> again{};
  platform::crypto::EncodeBase64(out, again);
  return std::equal(padded.begin(), padded.end(), again.begin());
}

std::optional<int> ParseCount(std::string_view field) noexcept {
  constexpr std::string_view kPrefix = "i=";
  if (!field.starts_with(kPrefix)) {
    return std::nullopt;
  }
  field.remove_prefix(kPrefix.size());
  // from_chars alone would take leading zeros and a minus sign.
  if (field.empty() || field.front() == '0' || !std::all_of(field.begin(), field.end(), IsDigit)) {
    return std::nullopt;
  }
  int count = 0;
  const char* end = field.data() + field.size();
  const auto [last, error] = std::from_chars(field.data(), end, count);
  if (error != std::errc{} || last != end || count > kMaxIterations) {
    return std::nullopt;
  }
  return count;
}

}  // namespace

bool IsVerifierForm(std::string_view stored) noexcept {
  return stored.starts_with(kTag) && stored.size() > kLongestPlainText;
}

std::optional<Decoded> Decode(std::string_view stored) noexcept {
  if (!IsVerifierForm(stored)) {
    return std::nullopt;
  }
  const std::string_view fields = stored.substr(kTag.size());
  const auto countEnd = fields.find('$');
  if (countEnd == std::string_view::npos) {
    return std::nullopt;
  }
  const auto saltEnd = fields.find('$', countEnd + 1);
  if (saltEnd == std::string_view::npos) {
    return std::nullopt;
  }
  // Any further '$' lands in the key field, where the base64 check refuses it.
  const auto count = ParseCount(fields.substr(0, countEnd));
  Decoded decoded{};
  if (!count || !DecodeBase64(fields.substr(countEnd + 1, saltEnd - countEnd - 1), decoded.salt) ||
      !DecodeBase64(fields.substr(saltEnd + 1), decoded.key)) {
    return std::nullopt;
  }
  decoded.iterations = *count;
  return decoded;
}

std::string Make(std::string_view password, int iterations) {
  std::array<unsigned char, kSaltBytes> salt{};
  if (!platform::crypto::RandomBytes(salt)) {
    throw std::runtime_error("verifier: no random bytes for the salt");
  }
  return Make(password, salt, iterations);
}

std::string Make(std::string_view password, std::span<const unsigned char, kSaltBytes> salt,
                 int iterations) {
  // A count Decode() would refuse makes a password nobody can type.
  if (iterations < 1 || iterations > kMaxIterations) {
    throw std::invalid_argument("verifier: iteration count out of range");
  }
  SecretKey key;
  if (!platform::crypto::Pbkdf2Sha256(password, salt, iterations, key.bytes)) {
    throw std::runtime_error("verifier: PBKDF2 failed");
  }
  std::string made(kTag);
  made += "i=";
  made += std::to_string(iterations);
  made += '$';
  made += EncodeBase64(salt);
  made += '$';
  made += EncodeBase64(std::span<const unsigned char, kKeyBytes>(key.bytes));
  return made;
}

std::array<unsigned char, kKeyBytes> Derive(std::string_view password,
                                            std::span<const unsigned char> salt, int iterations) {
  if (iterations < 1) {
    throw std::invalid_argument("verifier: iteration count out of range");
  }
  std::array<unsigned char, kKeyBytes> key{};
  if (!platform::crypto::Pbkdf2Sha256(password, salt, iterations, key)) {
    throw std::runtime_error("verifier: PBKDF2 failed");
  }
  return key;
}

bool Matches(std::string_view stored, std::string_view typed) noexcept {
  if (!IsVerifierForm(stored)) {
    // Legacy plain text; only its length can show through timing.
    return platform::crypto::EqualInConstantTime(
        {reinterpret_cast<const unsigned char*>(stored.data()), stored.size()},
        {reinterpret_cast<const unsigned char*>(typed.data()), typed.size()});
  }
  const auto decoded = Decode(stored);
  if (!decoded) {
    return false;
  }
  SecretKey derived;
  if (!platform::crypto::Pbkdf2Sha256(typed, decoded->salt, decoded->iterations, derived.bytes)) {
    return false;
  }
  return platform::crypto::EqualInConstantTime(derived.bytes, decoded->key);
}

}  // namespace verifier
