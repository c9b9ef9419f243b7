/*
 * Exercises a password verifier module from both ends: derived bytes are checked against published
 * and independently computed values, and stored text is checked by building it, decoding it and
 * matching typed passwords against it. Stored values fall into two kinds. Those that start with
 * the tag and are longer than 40 bytes must decode strictly or match nothing; the rest are plain
 * text compared byte for byte. Parameterized suites feed one table of cases each through a shared
 * test body, and a small helper assembles verifier text from separately supplied fields so that a
 * single field can be spoiled at a time.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "password/Verifier.h"

namespace {

using verifier::Decode;
using verifier::IsVerifierForm;
using verifier::Make;
using verifier::Matches;

// Cheap enough to run many times; the default count gets one test of its own.
constexpr int kFastCount = 1000;

// Bytes 0..15 and the verifiers of two passwords over them, computed with
// Python's hashlib.pbkdf2_hmac and base64 rather than with this code.
constexpr std::array<unsigned char, verifier::kSaltBytes> kSalt{0, 1, 2,  3,  4,  5,  6,  7,
                                                                8, 9, 10, 11, 12, 13, 14, 15};
// Base64 without padding: 16 bytes are 128 bits, so 22 characters carry them with 4 bits to spare.
// The last character, 'w', has those spare bits at zero.
constexpr std::string_view kSaltText = "AAECAwQFBgcICQoLDA0ODw";
// The key for kPassword over kSalt at kFastCount iterations. Its 32 bytes take 43 characters,
// leaving 2 spare bits, which are zero in the final 'Q'. Changing the password, salt or count
// means computing it again.
constexpr std::string_view kKeyText = "yRTMTwbMbo9G0VfjobWqerzuuxe7BETNTErBbKKumGQ";
constexpr std::string_view kPassword = "correct horse";

std::string Hex(std::span<const unsigned char> bytes) {
  std::string hex;
  for (const unsigned char byte : bytes) {
    // Two hex digits plus the terminating NUL that snprintf writes, hence three chars. The bytes
    // are unsigned, so 0xff prints as "ff" and is not sign-extended into a longer number.
    std::array<char, 3> digits{};
    std::snprintf(digits.data(), digits.size(), "%02x", byte);
    hex += digits.data();
  }
  return hex;
}

// Joins the fields without checking them. The count argument includes its "i=" prefix, so a case
// can leave out or alter the prefix as well as the number.
std::string Verifier(std::string_view count, std::string_view salt, std::string_view key) {
  std::string value(verifier::kTag);
  value.append(count).append("$").append(salt).append("$").append(key);
  return value;
}

struct DeriveCase {
  std::string_view password;
  std::string_view salt;
  int iterations;
  std::string_view firstBlock;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as the type it prints.
void PrintTo(const DeriveCase& c, std::ostream* os) {
  *os << c.password << ' ' << c.salt << ' ' << c.iterations;
}

class RfcVector : public testing::TestWithParam<DeriveCase> {};

TEST_P(RfcVector, DerivesTheFirstBlock) {
  const auto& param = GetParam();
  // The salts here are 4 bytes long, not kSaltBytes, so Derive has to take a salt of another
  // length even though the stored format fixes it.
  const std::vector<unsigned char> salt(param.salt.begin(), param.salt.end());
  EXPECT_EQ(Hex(verifier::Derive(param.password, salt, param.iterations)), param.firstBlock);
}

// RFC 7914 section 11; PBKDF2 blocks are independent, so the first 32 bytes suffice.
INSTANTIATE_TEST_SUITE_P(
    Rfc7914, RfcVector,
    testing::Values(DeriveCase{"passwd", "salt", 1,
                               "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"},
                    DeriveCase{
                        "Password", "NaCl", 80000,
                        "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"}));

struct KnownVerifier {
  std::string_view password;
  int iterations;
  // An owning string, unlike the password view: the helper returns a temporary, and a view of it
  // would dangle once the case had been built.
  std::string stored;
};

void PrintTo(const KnownVerifier& c, std::ostream* os) { *os << c.stored; }

class Known : public testing::TestWithParam<KnownVerifier> {};

TEST_P(Known, MakeWritesItAndDecodeReadsItBack) {
  const auto& param = GetParam();
  // Passing the salt explicitly makes the output reproducible, so the whole text can be compared
  // instead of just its shape.
  EXPECT_EQ(Make(param.password, kSalt, param.iterations), param.stored);

  const auto decoded = Decode(param.stored);
  // An assertion that ends the test, because the lines below dereference the optional.
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->iterations, param.iterations);
  EXPECT_EQ(decoded->salt, kSalt);
  EXPECT_TRUE(Matches(param.stored, param.password));
}

INSTANTIATE_TEST_SUITE_P(
    Hashlib, Known,
    testing::Values(KnownVerifier{kPassword, kFastCount, Verifier("i=1000", kSaltText, kKeyText)},
                    // Non-ASCII UTF-8, and a key that uses '+' and '/'.
                    KnownVerifier{"p\xC3\xA4ssw\xC3\xB6rd \xE2\x98\x83", 1,
                                  "$pbkdf2-sha256$i=1$AAECAwQFBgcICQoLDA0ODw$"
                                  "cOcREV5cdMBmljHqTAPmRrQbUAX/+OIdt/gmCzZKn0k"}));

TEST(Make, DefaultCountWritesTheFullFormat) {
  const std::string stored = Make(kPassword);

  ASSERT_TRUE(stored.starts_with(verifier::kTag));
  const std::string_view fields = std::string_view(stored).substr(verifier::kTag.size());
  const auto countEnd = fields.find('$');
  const auto saltEnd = fields.find('$', countEnd + 1);
  // Checking the second separator covers the first too: if countEnd were npos, countEnd + 1 would
  // wrap to 0 and the second search would fail as well.
  ASSERT_NE(saltEnd, std::string_view::npos);
  EXPECT_EQ(fields.substr(0, countEnd), "i=600000");
  // For "i=600000" the first '$' is at 8 and the second at 31, so the salt has 31 - 8 - 1 = 22
  // characters.
  EXPECT_EQ(saltEnd - countEnd - 1, 22U);
  EXPECT_EQ(fields.size() - saltEnd - 1, 43U);
  // Text of 40 bytes or fewer is treated as plain text even with the tag, so a new verifier has to
  // be longer. This one has 15 + 8 + 1 + 22 + 1 + 43 = 90 bytes.
  EXPECT_GT(stored.size(), 40U);
  EXPECT_TRUE(IsVerifierForm(stored));
  EXPECT_EQ(Decode(stored)->iterations, verifier::kIterations);
  EXPECT_TRUE(Matches(stored, kPassword));
  EXPECT_FALSE(Matches(stored, "correct horsE"));
}

TEST(Make, FreshSaltEachTime) {
  const std::string first = Make(kPassword, kFastCount);
  const std::string second = Make(kPassword, kFastCount);
  EXPECT_NE(first, second);
  // Compares the salts themselves, since differing text alone would not show which field changed.
  // Both values must still match the password, each through the salt stored in it.
  EXPECT_NE(Decode(first)->salt, Decode(second)->salt);
  EXPECT_TRUE(Matches(first, kPassword));
  EXPECT_TRUE(Matches(second, kPassword));
}

// Make and Decode have to agree on the range 1 to kMaxIterations; otherwise Make could store a
// value that no password would ever match.
TEST(Make, RefusesCountsDecodeWouldRefuse) {
  for (const int count : {0, -1, verifier::kMaxIterations + 1}) {
    EXPECT_THROW(Make(kPassword, count), std::invalid_argument) << count;
  }
}

class RoundTrip : public testing::TestWithParam<std::string> {};

TEST_P(RoundTrip, OnlyTheSameBytesMatch) {
  const std::string& password = GetParam();
  const std::string stored = Make(password, kFastCount);
  EXPECT_TRUE(Matches(stored, password));

  // No trailing NUL here: HMAC pads short keys with zeros, so PBKDF2 itself
  // cannot tell "a" from "a\0".
  std::vector<std::string> nearMisses{password + " ", " " + password};
  // For "ab\0cd" this adds "ab", which would match if the password were cut at its first NUL
  // anywhere on the way.
  if (const auto nul = password.find('\0'); nul != std::string::npos) {
    nearMisses.push_back(password.substr(0, nul));  // read as a C string
  }
  // An empty password must skip this: the empty string is then the right answer rather than a near
  // miss, and size() - 1 would wrap around.
  if (!password.empty()) {
    nearMisses.emplace_back();
    nearMisses.push_back(password.substr(0, password.size() - 1));
  }
  std::string otherCase = password;
  for (char& c : otherCase) {
    // The cctype functions are undefined for negative values other than EOF, which the UTF-8 bytes
    // would be where char is signed.
    const auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(std::islower(u) != 0 ? std::toupper(u) : std::tolower(u));
  }
  // A password without letters comes back unchanged, as the empty one does, and would rightly
  // match.
  if (otherCase != password) {
    nearMisses.push_back(otherCase);
  }
  for (const std::string& typed : nearMisses) {
    EXPECT_FALSE(Matches(stored, typed)) << '"' << typed << '"';
  }
}

INSTANTIATE_TEST_SUITE_P(Passwords, RoundTrip,
                         testing::Values(std::string(), std::string("a"),
                                         std::string("Correct Horse Battery Staple"),
                                         std::string("Gr\xC3\xBC\xC3\x9F"
                                                     "e, \xE4\xB8\x96\xE7\x95\x8C"),
                                         std::string("ab\0cd", 5),
                                         // Longer than an HMAC block, so it is hashed first.
                                         std::string(1000, 'k')));

// Holds std::string so that embedded NULs survive; the "a\0b" case is built with an explicit
// length for that reason.
struct PlainCase {
  std::string stored;
  std::string typed;
  bool matches;
};

void PrintTo(const PlainCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.stored) << " vs " << testing::PrintToString(c.typed);
}

class Legacy : public testing::TestWithParam<PlainCase> {};

TEST_P(Legacy, ComparesByteForByte) {
  const auto& param = GetParam();
  EXPECT_FALSE(IsVerifierForm(param.stored));
  EXPECT_FALSE(Decode(param.stored).has_value());
  EXPECT_EQ(Matches(param.stored, param.typed), param.matches);
}

// The cut falls inside the salt: 15 bytes of tag, 6 of "i=1000", one '$' and 18 salt characters
// make 40, the longest tagged text still read as plain.
const std::string kTruncated = Verifier("i=1000", kSaltText, kKeyText).substr(0, 40);
// 15 bytes of tag and 25 of filler sit exactly on the limit. One more filler byte makes the
// TagAndFiller41 case, which is in verifier form and therefore matches nothing.
const std::string kForty = std::string(verifier::kTag) + std::string(25, 'x');

INSTANTIATE_TEST_SUITE_P(
    PlainText, Legacy,
    testing::Values(PlainCase{"hunter2", "hunter2", true}, PlainCase{"hunter2", "Hunter2", false},
                    PlainCase{"hunter2", "hunter2 ", false}, PlainCase{"hunter2", "hunter", false},
                    PlainCase{"hunter2", "", false}, PlainCase{"", "", true},
                    PlainCase{"", " ", false}, PlainCase{" ", " ", true},
                    PlainCase{std::string("a\0b", 3), "a", false},
                    PlainCase{"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", true},
                    PlainCase{"\xC3\xA9t\xC3\xA9", "ete", false},
                    // Tagged but no longer than 40 bytes: legacy text, matched as written.
                    PlainCase{std::string(verifier::kTag), std::string(verifier::kTag), true},
                    PlainCase{kForty, kForty, true}, PlainCase{kForty, "", false},
                    PlainCase{kTruncated, kTruncated, true},
                    PlainCase{kTruncated, std::string(kPassword), false},
                    // Long, but the tag is not exactly ours.
                    PlainCase{"$PBKDF2-SHA256$i=1000$AAECAwQFBgcICQoLDA0ODw$x",
                              "$PBKDF2-SHA256$i=1000$AAECAwQFBgcICQoLDA0ODw$x", true},
                    PlainCase{" " + Verifier("i=1000", kSaltText, kKeyText), std::string(kPassword),
                              false}));

struct Malformed {
  // Becomes part of the test's name, so it must be unique in the table and consist of letters and
  // digits.
  std::string name;
  std::string stored;
};

void PrintTo(const Malformed& c, std::ostream* os) { *os << testing::PrintToString(c.stored); }

class Broken : public testing::TestWithParam<Malformed> {};

TEST_P(Broken, MatchesNothing) {
  const std::string& stored = GetParam().stored;
  // Guards the table: a case that was too short or had a damaged tag would be plain text and
  // belong in the Legacy suite.
  ASSERT_TRUE(IsVerifierForm(stored)) << "the case must be in verifier form";
  EXPECT_FALSE(Decode(stored).has_value());
  // The stored text is itself one of the candidates. A value in verifier form that fails to decode
  // must not fall back to the plain comparison, or typing the stored text would match.
  for (const std::string_view typed : {std::string_view(), kPassword, std::string_view(stored)}) {
    EXPECT_FALSE(Matches(stored, typed)) << '"' << typed << '"';
  }
}

// Each entry departs from the one accepted spelling. The trailing-bits cases change only spare
// bits: 'w' to 'x' or 'Q' to 'R' leaves the decoded bytes alone, so a lenient decoder would accept
// a second spelling. CountWrapsTo1000 uses 2^32 + 1000, which would pass as 1000 if truncated to
// 32 bits. Salt lengths of 20 and 23 characters give 15 and 17 bytes; key lengths of 42 and 44
// give 31 and 33.
std::vector<Malformed> BrokenValues() {
  const std::string salt(kSaltText);
  const std::string key(kKeyText);
  const std::string whole = Verifier("i=1000", salt, key);
  // KeyHighByte splits its literal after \xFF because a hex escape would otherwise swallow the 'b'
  // that follows. TrailingNul appends a char, since appending the literal "\0" would add nothing.
  return {
      {"SaltUrlSafeDash", Verifier("i=1000", "AAECAwQFBgcI-QoLDA0ODw", key)},
      {"SaltUrlSafeUnderscore", Verifier("i=1000", "AAECAwQFBgcI_QoLDA0ODw", key)},
      {"KeyDot", Verifier("i=1000", salt, "yRTMTwbMbo9G0Vfj.bWqerzuuxe7BETNTErBbKKumGQ")},
      {"KeyHighByte", Verifier("i=1000", salt,
                               "yRTMTwbMbo9G0Vfj\xFF"
                               "bWqerzuuxe7BETNTErBbKKumGQ")},
      {"KeyInnerSpace", Verifier("i=1000", salt, "yRTMTwbMbo9G0Vfj bWqerzuuxe7BETNTErBbKKumGQ")},
      {"SaltPadded", Verifier("i=1000", salt + "==", key)},
      {"KeyPadded", Verifier("i=1000", salt, key + "=")},
      {"KeyPadForLastChar", Verifier("i=1000", salt, key.substr(0, 42) + "=")},
      {"SaltTrailingBits", Verifier("i=1000", "AAECAwQFBgcICQoLDA0ODx", key)},
      {"KeyTrailingBits", Verifier("i=1000", salt, key.substr(0, 42) + "R")},
      {"Salt15Bytes", Verifier("i=1000", salt.substr(0, 20), key)},
      {"Salt17Bytes", Verifier("i=1000", "AAECAwQFBgcICQoLDA0ODxA", key)},
      {"SaltEmpty", Verifier("i=1000", "", key)},
      {"Key31Bytes", Verifier("i=1000", salt, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg")},
      {"Key33Bytes", Verifier("i=1000", salt, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g")},
      {"KeyEmpty", Verifier("i=1000", salt, "")},
      {"SaltAndKeySwapped", Verifier("i=1000", key, salt)},
      {"CountZero", Verifier("i=0", salt, key)},
      {"CountOverMax", Verifier("i=10000001", salt, key)},
      {"CountOverflowsInt", Verifier("i=99999999999999999999", salt, key)},
      {"CountWrapsTo1000", Verifier("i=4294968296", salt, key)},
      {"CountLeadingZero", Verifier("i=01000", salt, key)},
      {"CountPlus", Verifier("i=+1000", salt, key)},
      {"CountMinus", Verifier("i=-1000", salt, key)},
      {"CountEmpty", Verifier("i=", salt, key)},
      {"CountSpaceBefore", Verifier("i= 1000", salt, key)},
      {"CountSpaceAfter", Verifier("i=1000 ", salt, key)},
      {"CountHex", Verifier("i=0x3e8", salt, key)},
      {"CountExponent", Verifier("i=1e3", salt, key)},
      {"CountNoName", Verifier("1000", salt, key)},
      {"CountUpperName", Verifier("I=1000", salt, key)},
      {"CountOtherName", Verifier("r=1000", salt, key)},
      {"CountField", Verifier("", salt, key)},
      {"NoCount", std::string(verifier::kTag) + salt + "$" + key},
      {"NoSalt", std::string(verifier::kTag) + "i=1000$" + key},
      {"NoKey", std::string(verifier::kTag) + "i=1000$" + salt},
      {"NoKeyTrailingDollar", std::string(verifier::kTag) + "i=1000$" + salt + "$"},
      {"DollarAfterTag", std::string(verifier::kTag) + "$i=1000$" + salt + "$" + key},
      {"DoubleDollarBeforeSalt", Verifier("i=1000$", salt, key)},
      {"DoubleDollarBeforeKey", Verifier("i=1000", salt + "$", key)},
      {"ExtraFieldEmpty", whole + "$"},
      {"ExtraField", whole + "$x"},
      {"TrailingNewline", whole + "\n"},
      {"TrailingCrLf", whole + "\r\n"},
      {"TrailingSpace", whole + " "},
      {"TrailingTab", whole + "\t"},
      {"TrailingNul", whole + '\0'},
      {"TrailingLetter", whole + "A"},
      {"TagAndFiller41", std::string(verifier::kTag) + std::string(26, 'x')},
      {"TagDoubled", std::string(verifier::kTag) + whole},
  };
}

INSTANTIATE_TEST_SUITE_P(VerifierForm, Broken, testing::ValuesIn(BrokenValues()),
                         [](const auto& info) { return info.param.name; });

// Both ends of the range are inclusive: 10000000 is accepted here while CountOverMax, one higher,
// is refused. Only decoding is done, so the large count costs no derivation.
TEST(Decode, AcceptsTheCountBounds) {
  const auto lowest = Decode(Verifier("i=1", kSaltText, kKeyText));
  const auto highest = Decode(Verifier("i=10000000", kSaltText, kKeyText));
  ASSERT_TRUE(lowest.has_value());
  ASSERT_TRUE(highest.has_value());
  EXPECT_EQ(lowest->iterations, 1);
  EXPECT_EQ(highest->iterations, verifier::kMaxIterations);
  // The bytes of kKeyText in hex, showing that the decoder yields the key itself: "yRTM" becomes
  // c9 14 cc.
  EXPECT_EQ(Hex(highest->key), "c914cc4f06cc6e8f46d157e3a1b5aa7abceebb17bb0444cd4c4ac16ca2ae9864");
}

}  // namespace
