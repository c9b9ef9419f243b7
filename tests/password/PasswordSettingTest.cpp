// One test swaps in a source of random bytes that fails, through the old interface.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "password/PasswordSetting.h"
#include "password/Verifier.h"

namespace {

namespace fs = std::filesystem;

class PasswordSetting : public testing::Test {
 protected:
  void SetUp() override {
    home_ =
        fs::path(testing::TempDir()) /
        ("setting-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(home_);
    fs::create_directories(home_ / "Veltrin");
    setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(home_); }

  [[nodiscard]] fs::path file() const { return home_ / "Veltrin" / "Veltrin.conf"; }

  fs::path home_;
};

TEST_F(PasswordSetting, AbsentMeansNone) {
  EXPECT_FALSE(IsPasswordSet());
  EXPECT_TRUE(CheckPassword(""));
  EXPECT_FALSE(CheckPassword("x"));
}

TEST_F(PasswordSetting, StoreChecksAndClears) {
  ASSERT_TRUE(StorePassword("Tr0ub4dor & 3"));
  const std::string stored = ReadPasswordSetting().value_or("");
  EXPECT_TRUE(verifier::IsVerifierForm(stored));
  EXPECT_EQ(stored.find("Tr0ub4dor"), std::string::npos);
  EXPECT_TRUE(CheckPassword("Tr0ub4dor & 3"));
  EXPECT_FALSE(CheckPassword("tr0ub4dor & 3"));
  ASSERT_TRUE(StorePassword(""));
  EXPECT_FALSE(IsPasswordSet());
}

// The file keeps a verifier of the password: nobody else may read it.
TEST_F(PasswordSetting, FileIsTheOwnersOnly) {
  umask(077);
  ASSERT_TRUE(StorePassword("first"));
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  ASSERT_TRUE(StorePassword("second"));
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PasswordSetting, LegacyTextBecomesAVerifierOnItsFirstUnlock) {
  std::ofstream(file()) << "[Settings]\nPassword=secret\n";
  EXPECT_FALSE(CheckPassword("Secret"));
  EXPECT_EQ(ReadPasswordSetting(), "secret");
  EXPECT_TRUE(CheckPassword("secret"));
  EXPECT_TRUE(verifier::IsVerifierForm(ReadPasswordSetting().value_or("")));
  EXPECT_TRUE(CheckPassword("secret"));
}

// A value written by hand, unquoted, is still the whole text.
TEST_F(PasswordSetting, LegacyTextWithACommaIsKeptWhole) {
  std::ofstream(file()) << "[Settings]\nPassword=a,b\n";
  EXPECT_TRUE(IsPasswordSet());
  EXPECT_FALSE(CheckPassword("a"));
  EXPECT_TRUE(CheckPassword("a,b"));
}

// A folder where the file should be: the store can be neither read nor
// written. The saver stays locked rather than open.
TEST_F(PasswordSetting, UnusableStoreLocksAndIsReported) {
  fs::create_directories(file());
  EXPECT_TRUE(IsPasswordSet());
  EXPECT_FALSE(CheckPassword(""));
  EXPECT_FALSE(CheckPassword("x"));
  EXPECT_FALSE(StorePassword("lost"));
}

// Without random bytes for a salt nothing is stored, and the old password stays.
TEST_F(PasswordSetting, NoRandomnessKeepsTheOldPassword) {
  ASSERT_TRUE(StorePassword("old"));
  const RAND_METHOD* openssl = RAND_get_rand_method();
  RAND_METHOD failing = *openssl;
  failing.bytes = [](unsigned char* /*buffer*/, int /*size*/) { return 0; };
  ASSERT_EQ(RAND_set_rand_method(&failing), 1);
  const bool stored = StorePassword("new");
  RAND_set_rand_method(openssl);
  EXPECT_FALSE(stored);
  EXPECT_TRUE(CheckPassword("old"));
}

// One process stores in a loop while this one checks in a loop: every read
// sees one whole value or the other, never a torn or empty one.
TEST_F(PasswordSetting, ReadersNeverSeeAHalfWrittenValue) {
  ASSERT_TRUE(StorePassword("alpha"));
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
      if (!StorePassword(i % 2 == 0 ? "beta" : "alpha")) {
        _exit(1);
      }
    }
    _exit(0);
  }
  int reads = 0;
  int checks = 0;
  int status = 0;
  while (waitpid(writer, &status, WNOHANG) == 0) {
    const std::string stored = ReadPasswordSetting().value_or("");
    ++reads;
    ASSERT_TRUE(verifier::Decode(stored)) << "read " << reads << ": \"" << stored << '"';
    if (reads % 50 == 0) {
      ++checks;
      ASSERT_TRUE(verifier::Matches(stored, "alpha") || verifier::Matches(stored, "beta"));
    }
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(checks, 0);
}

struct Garbage {
  const char* name;
  std::string contents;
  bool set;  // whether a password counts as set
};

void PrintTo(const Garbage& g, std::ostream* os) { *os << g.name; }

class GarbageFile : public PasswordSetting, public testing::WithParamInterface<Garbage> {};

// Whatever is read follows the usual rules: empty means none, and anything
// else is a password that the typed text must match exactly.
TEST_P(GarbageFile, IsReadWithoutHarm) {
  std::ofstream(file(), std::ios::binary) << GetParam().contents;
  EXPECT_EQ(IsPasswordSet(), GetParam().set);
  const std::string stored = ReadPasswordSetting().value_or("");
  EXPECT_EQ(CheckPassword(stored), !verifier::IsVerifierForm(stored));
  EXPECT_FALSE(CheckPassword("not it"));
  ASSERT_TRUE(StorePassword("fresh"));
  EXPECT_TRUE(CheckPassword("fresh"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, GarbageFile,
    testing::Values(
        Garbage{"Binary", std::string("\0\xff\xfe[\x01Settings]\n\0Password=\x80\x81", 27), false},
        Garbage{"HugeValue", "[Settings]\nPassword=" + std::string(1 << 20, 'z') + "\n", true},
        Garbage{"Unterminated", "[Settings]\nPassword=\"unterminated\n", true},
        Garbage{"BrokenHeader", "[Settings\nPassword=secret\n", true},
        Garbage{"ShortTagged", "[Settings]\nPassword=$pbkdf2-sha256$i=0$$\n", true},
        Garbage{
            "BadVerifier",
            "[Settings]\nPassword=$pbkdf2-sha256$i=99999999999$AAAA$BBBBBBBBBBBBBBBBBBBBBBBBBBBB\n",
            true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
