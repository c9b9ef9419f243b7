// One test swaps in a source of random bytes that fails, through the old interface.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <qpa/qwindowsysteminterface.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Timed.h"
#include "password/PasswordSetting.h"
#include "password/Verifier.h"
#include "platform/Background.h"
#include "platform/Form.h"
#include "platform/Timer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for any read of a small file on a loaded machine, short against a hang.
constexpr auto kPatience = 20s;
// The uid of "nobody": root reads whatever the modes say, so cases about
// modes run under it.
constexpr uid_t kNobody = 65534;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Write(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// A settings home of the test's own.
class PasswordSetting : public testing::Test {
 protected:
  void SetUp() override {
    // Under the system temp folder, not the suite's private home: cases about modes
    // run as another user, who must be able to reach it.
    std::string name = (fs::temp_directory_path() / "veltrin-setting-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    home_ = name;
    fs::create_directories(folder());
    setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    // An empty value read forgets a password that an earlier test of this
    // process read, which would keep a store that is not there locked.
    Write(file(), "[Settings]\nPassword=\n");
    ASSERT_EQ(ReadPasswordSetting(), "");
    fs::remove(file());
  }
  void TearDown() override {
    std::error_code ignored;  // the folder may be gone, or a symlink
    fs::permissions(folder(), fs::perms::owner_all, ignored);
    fs::remove_all(home_);
  }

  [[nodiscard]] fs::path folder() const { return home_ / "Veltrin"; }
  [[nodiscard]] fs::path file() const { return folder() / "Veltrin.conf"; }

  // The folder's names, so that a test sees any file left behind.
  [[nodiscard]] std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Runs check where file modes count: in a child under another uid when
  // this process is root. True when it held.
  bool WhereModesCount(const std::function<bool()>& check) const {
    if (geteuid() != 0) {
      return check();
    }
    for (const auto& entry : fs::recursive_directory_iterator(home_)) {
      lchown(entry.path().c_str(), kNobody, kNobody);
    }
    lchown(home_.c_str(), kNobody, kNobody);
    const pid_t child = fork();
    if (child == 0) {
      _exit(setgid(kNobody) == 0 && setuid(kNobody) == 0 && check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  fs::path home_;
};

TEST_F(PasswordSetting, StoreChecksAndClears) {
  ASSERT_TRUE(StorePassword("Tr0ub4dor & 3"));
  const std::string stored = ReadPasswordSetting().value_or("");
  EXPECT_TRUE(verifier::IsVerifierForm(stored));
  EXPECT_EQ(stored.find("Tr0ub4dor"), std::string::npos);
  EXPECT_TRUE(CheckPassword("Tr0ub4dor & 3"));
  EXPECT_FALSE(CheckPassword("tr0ub4dor & 3"));
  ASSERT_TRUE(StorePassword(""));
  EXPECT_FALSE(IsPasswordSet());
  EXPECT_EQ(Contents(file()), "[Settings]\nPassword=\n");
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

// A missing folder is made private to the user.
TEST_F(PasswordSetting, MissingFolderIsMadePrivate) {
  fs::remove_all(home_);
  ASSERT_TRUE(StorePassword(""));
  EXPECT_EQ(fs::status(folder()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(home_).permissions(), fs::perms::owner_all);
}

TEST_F(PasswordSetting, LegacyTextBecomesAVerifierOnItsFirstUnlock) {
  Write(file(), "[Settings]\nPassword=secret\n");
  EXPECT_FALSE(CheckPassword("Secret"));
  EXPECT_EQ(ReadPasswordSetting(), "secret");
  EXPECT_TRUE(CheckPassword("secret"));
  EXPECT_TRUE(verifier::IsVerifierForm(ReadPasswordSetting().value_or("")));
  EXPECT_TRUE(CheckPassword("secret"));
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

// One process writes in a loop while this one reads in a loop: every read
// sees one whole value or the other, never a torn or empty one.
TEST_F(PasswordSetting, ReadersNeverSeeAHalfWrittenValue) {
  constexpr int kWrites = 2000;
  const std::string alpha = verifier::Make("alpha", 1);
  const std::string beta = verifier::Make("beta", 1);
  ASSERT_TRUE(WritePasswordSetting(alpha));
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    for (int i = 0; i < kWrites; ++i) {
      if (!WritePasswordSetting(i % 2 == 0 ? beta : alpha)) {
        _exit(1);
      }
    }
    _exit(0);
  }
  int reads = 0;
  int status = 0;
  while (waitpid(writer, &status, WNOHANG) == 0) {
    const std::optional<std::string> stored = ReadPasswordSetting();
    ++reads;
    ASSERT_TRUE(stored == alpha || stored == beta)
        << "read " << reads << ": " << stored.value_or("");
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"Veltrin.conf"});
}

// What a store holds, as the saver takes it.
enum class Holds {
  NoPassword,  // absent, or empty in [Settings]
  Locked,      // a password is set, and nothing typed opens it
  Password,    // the value
};

struct StoreCase {
  const char* name;
  std::function<void(const fs::path& folder, const fs::path& file)> make;
  Holds holds;
  const char* value = "";  // for Holds::Password
  bool opens = true;       // whether typing the value opens it
  bool writable = true;    // whether StorePassword then replaces it
  bool modes = false;      // whether it depends on file modes
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

auto Text(std::string contents) {
  return [contents](const fs::path& /*folder*/, const fs::path& file) { Write(file, contents); };
}

auto Link(std::string target) {
  return [target](const fs::path& /*folder*/, const fs::path& file) {
    fs::create_symlink(target, file);
  };
}

class Store : public PasswordSetting, public testing::WithParamInterface<StoreCase> {};

TEST_P(Store, IsReadByTheRules) {
  GetParam().make(folder(), file());
  const bool held = WhereModesCount([] {
    const StoreCase& c = GetParam();
    switch (c.holds) {
      case Holds::NoPassword:
        return ReadPasswordSetting() == "" && !IsPasswordSet() && CheckPassword("") &&
               !CheckPassword("secret");
      case Holds::Locked:
        return ReadPasswordSetting() == std::nullopt && IsPasswordSet() && !CheckPassword("") &&
               !CheckPassword("secret") && !CheckPassword("@Invalid()");
      case Holds::Password:
        return ReadPasswordSetting() == c.value && IsPasswordSet() && !CheckPassword("") &&
               CheckPassword(c.value) == c.opens;
    }
    return false;
  });
  EXPECT_TRUE(held);
  if (GetParam().modes && geteuid() == 0) {
    return;  // the folder now belongs to nobody
  }
  EXPECT_EQ(StorePassword("fresh"), GetParam().writable);
  EXPECT_EQ(CheckPassword("fresh"), GetParam().writable);
}

const fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

INSTANTIATE_TEST_SUITE_P(
    States, Store,
    testing::Values(
        StoreCase{"NoFile", [](const fs::path&, const fs::path&) {}, Holds::NoPassword},
        StoreCase{"NoFolder", [](const fs::path& folder, const fs::path&) { fs::remove(folder); },
                  Holds::NoPassword},
        StoreCase{"EmptyInSettings", Text("[Settings]\nPassword=\n"), Holds::NoPassword},
        StoreCase{"QuotedEmpty", Text("[Settings]\nPassword = \"\"\n"), Holds::NoPassword},
        StoreCase{"EmptyBesideOthers",
                  Text("[General]\nTheme=dark\n[Settings]\nPassword=\n[Other]\nKey=1\n"),
                  Holds::NoPassword},
        StoreCase{"PlainText", Text("[Settings]\nPassword=secret\n"), Holds::Password, "secret"},
        StoreCase{"PlainTextWithComma", Text("[Settings]\nPassword=a,b\n"), Holds::Password, "a,b"},
        StoreCase{"QuotedAndEscaped",
                  Text("[Settings]\nPassword=\"semi;colon, \\\"quote\\\" \\\\ x=1 \"\n"),
                  Holds::Password, "semi;colon, \"quote\" \\ x=1 "},
        StoreCase{"LeadingAt", Text("[Settings]\nPassword=@@home\n"), Holds::Password, "@home"},
        StoreCase{"BomAndCrLf", Text("\xef\xbb\xbf[Settings]\r\nPassword=secret\r\n"),
                  Holds::Password, "secret"},
        StoreCase{"ShortTagged", Text("[Settings]\nPassword=$pbkdf2-sha256$i=0$$\n"),
                  Holds::Password, "$pbkdf2-sha256$i=0$$"},
        StoreCase{"BadVerifier",
                  Text("[Settings]\nPassword=\"$pbkdf2-sha256$i=99999999999$AAAA$"
                       "BBBBBBBBBBBBBBBBBBBBBBBBBBBB\"\n"),
                  Holds::Password, "$pbkdf2-sha256$i=99999999999$AAAA$BBBBBBBBBBBBBBBBBBBBBBBBBBBB",
                  false},
        StoreCase{"FolderMode000",
                  [](const fs::path& folder, const fs::path& file) {
                    Write(file, "[Settings]\nPassword=\n");
                    fs::permissions(folder, fs::perms::none);
                  },
                  Holds::Locked, "", true, false, true},
        StoreCase{"FileMode000",
                  [](const fs::path&, const fs::path& file) {
                    Write(file, "[Settings]\nPassword=\n");
                    fs::permissions(file, fs::perms::none);
                  },
                  Holds::Locked, "", true, true, true},
        StoreCase{"DanglingSymlink", Link("nowhere"), Holds::Locked},
        StoreCase{"SymlinkLoop", Link("Veltrin.conf"), Holds::Locked},
        StoreCase{"SymlinkToDevZero", Link("/dev/zero"), Holds::Locked},
        StoreCase{"SymlinkToAnEmptyPassword",
                  [](const fs::path& folder, const fs::path& file) {
                    Write(folder / "elsewhere.conf", "[Settings]\nPassword=\n");
                    fs::create_symlink("elsewhere.conf", file);
                  },
                  Holds::Locked},
        StoreCase{"FolderIsADanglingSymlink",
                  [](const fs::path& folder, const fs::path&) {
                    fs::remove(folder);
                    fs::create_symlink("nowhere", folder);
                  },
                  Holds::Locked, "", true, false},
        StoreCase{"Fifo", [](const fs::path&, const fs::path& file) { mkfifo(file.c_str(), 0600); },
                  Holds::Locked},
        StoreCase{"Directory",
                  [](const fs::path&, const fs::path& file) { fs::create_directory(file); },
                  Holds::Locked, "", true, false},
        StoreCase{"Invalid", Text("[Settings]\nPassword=@Invalid()\n"), Holds::Locked},
        StoreCase{"QuotedInvalid", Text("[Settings]\nPassword=\"@Invalid()\"\n"), Holds::Locked},
        StoreCase{"ByteArray", Text("[Settings]\nPassword=@ByteArray(secret)\n"), Holds::Locked},
        StoreCase{"ListWithAType", Text("[Settings]\nPassword=a, @Invalid()\n"), Holds::Locked},
        StoreCase{"LaterEmptyValue", Text("[Settings]\nPassword=secret\nPassword=\n"),
                  Holds::Locked},
        StoreCase{"LaterValue", Text("[Settings]\nPassword=\nPassword=secret\n"), Holds::Locked},
        StoreCase{"SectionTwice", Text("[Settings]\nPassword=\n[Other]\n[Settings]\nPassword=\n"),
                  Holds::Locked},
        StoreCase{"UnderGeneral", Text("[General]\nPassword=secret\n"), Holds::Locked},
        StoreCase{"UnderGeneralToo", Text("[Settings]\nPassword=\n[General]\nPassword=secret\n"),
                  Holds::Locked},
        StoreCase{"BeforeAnySection", Text("Password=secret\n[Settings]\nPassword=\n"),
                  Holds::Locked},
        StoreCase{"OtherLetterCase", Text("[Settings]\nPassword=\npassword=secret\n"),
                  Holds::Locked},
        StoreCase{"EscapedKeyToo", Text("[Settings]\nPassword=\nPass%77ord=secret\n"),
                  Holds::Locked},
        StoreCase{"SlashKeyToo", Text("[Settings]\nPassword=\n[General]\nSettings\\Password=x\n"),
                  Holds::Locked},
        StoreCase{"NoEntry", Text("[Other]\nKey=1\n"), Holds::NoPassword},
        StoreCase{"EmptySection", Text("[Settings]\n"), Holds::NoPassword},
        StoreCase{"EmptyFile", Text(""), Holds::NoPassword},
        StoreCase{"Binary", Text(std::string("\0\xff\xfe[\x01Settings]\n\0Password=\x80\x81", 27)),
                  Holds::Locked},
        StoreCase{"TooLarge",
                  Text("[Settings]\nPassword=\n[Other]\nKey=" + std::string(1 << 20, 'z') + "\n"),
                  Holds::Locked},
        StoreCase{"Unterminated", Text("[Settings]\nPassword=\"unterminated\n"), Holds::Locked},
        StoreCase{"OpenQuoteElsewhere", Text("[Settings]\nKey=\"a\nPassword=\n"), Holds::Locked},
        StoreCase{"BrokenHeader", Text("[Settings\nPassword=\n"), Holds::Locked},
        StoreCase{"CommentAfterValue", Text("[Settings]\nPassword=secret;x\n"), Holds::Locked},
        StoreCase{"LineWithoutEquals", Text("[Settings]\nPassword=\ngarbage\n"), Holds::Locked},
        StoreCase{"LineRunsOn", Text("[Settings]\nPassword=\\\n"), Holds::Locked},
        StoreCase{"LoneSurrogate", Text("[Settings]\nPassword=\\xd800\n"), Holds::Locked}),
    [](const auto& info) { return std::string(info.param.name); });

// A symlink at the store's name is replaced; the file it points at keeps its
// contents and its mode.
TEST_F(PasswordSetting, WriteReplacesASymlinkAndLeavesItsTarget) {
  const fs::path target = home_ / "dotfiles.conf";
  const std::string original = "[Settings]\nPassword=\nOther=kept\n";
  Write(target, original);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(target, file());

  ASSERT_TRUE(StorePassword("new"));
  EXPECT_EQ(Contents(target), original);
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
  EXPECT_EQ(fs::status(file()).permissions(), kOwnerOnly);
  EXPECT_TRUE(CheckPassword("new"));
  EXPECT_EQ(Names(), std::vector<std::string>{"Veltrin.conf"});
}

struct Rewrite {
  const char* name;
  std::string before;
  std::string after;  // once the password is cleared
};

void PrintTo(const Rewrite& r, std::ostream* os) { *os << r.name; }

class Rewrites : public PasswordSetting, public testing::WithParamInterface<Rewrite> {};

// A readable store keeps every other line as it was, comments included.
TEST_P(Rewrites, KeepEverythingElse) {
  Write(file(), GetParam().before);
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  ASSERT_TRUE(StorePassword(""));
  EXPECT_EQ(Contents(file()), GetParam().after);
  EXPECT_EQ(fs::status(file()).permissions(), kOwnerOnly);
  EXPECT_EQ(Names(), std::vector<std::string>{"Veltrin.conf"});
  ASSERT_TRUE(StorePassword("kept"));
  EXPECT_TRUE(CheckPassword("kept"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, Rewrites,
    testing::Values(Rewrite{"ValueReplaced",
                            "; mine\n[General]\nTheme=dark\n[Settings]\nPassword=old\nVolume=3\n"
                            "[Other]\nKey=\"a, b\"\n",
                            "; mine\n[General]\nTheme=dark\n[Settings]\nPassword=\nVolume=3\n"
                            "[Other]\nKey=\"a, b\"\n"},
                    Rewrite{"EntryAddedToItsSection", "[Settings]\nVolume=3\n",
                            "[Settings]\nPassword=\nVolume=3\n"},
                    Rewrite{"SectionAdded", "[Other]\nKey=1",
                            "[Other]\nKey=1\n\n[Settings]\nPassword=\n"},
                    Rewrite{"UnreadableReplacedWhole", "[Settings]\nPassword=@Invalid()\nKey=1\n",
                            "[Settings]\nPassword=\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A FIFO in the store's place: the read does not wait for a writer, and a
// write replaces it.
TEST_F(PasswordSetting, FifoNeitherBlocksNorIsKept) {
  ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [] { return ReadPasswordSetting(); });
  if (read.wait_for(kPatience) != std::future_status::ready) {
    // Let the stuck open go before failing.
    close(open(file().c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "the read waited on the FIFO";
  }
  EXPECT_EQ(read.get(), std::nullopt);
  // A store makes a verifier first: the wait is sized from making one here.
  const auto making = timed([] { verifier::Make("new"); });
  auto write = std::async(std::launch::async, [] { return StorePassword("new"); });
  ASSERT_EQ(write.wait_for(kPatience + 4 * making), std::future_status::ready);
  EXPECT_TRUE(write.get());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
  EXPECT_TRUE(CheckPassword("new"));
}

// Every check reads the disk: a store replaced by one of the same size and
// time stamp gives the new value.
TEST_F(PasswordSetting, SameSizeAndTimeStampIsReadAgain) {
  Write(file(), "[Settings]\nPassword=alpha\n");
  ASSERT_EQ(ReadPasswordSetting(), "alpha");
  struct stat before {};
  ASSERT_EQ(stat(file().c_str(), &before), 0);
  const fs::path next = folder() / "next";
  Write(next, "[Settings]\nPassword=omega\n");
  const std::array<timespec, 2> times{before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, next.c_str(), times.data(), 0), 0);
  fs::rename(next, file());
  EXPECT_EQ(ReadPasswordSetting(), "omega");
  EXPECT_TRUE(CheckPassword("omega"));
  EXPECT_FALSE(CheckPassword("alpha"));
}

// A store made unreadable while the saver runs refuses from then on.
TEST_F(PasswordSetting, MadeUnreadableRefuses) {
  Write(file(), "[Settings]\nPassword=\n");
  const fs::path store = file();
  EXPECT_TRUE(WhereModesCount([&store] {
    const bool before = CheckPassword("");
    fs::permissions(store, fs::perms::none);
    return before && !CheckPassword("") && ReadPasswordSetting() == std::nullopt;
  }));
}

// How a store that held a password goes while the saver runs, and what it
// then reads as.
struct GoneCase {
  const char* name;
  std::function<void(const fs::path& folder, const fs::path& file)> go;
  std::optional<std::string> reads;
};

void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class Gone : public PasswordSetting, public testing::WithParamInterface<GoneCase> {};

// A password once read stays known: a store gone (as on a file system
// unmounted) cannot be read, and only the empty value that clearing writes
// says there is none, from then on even should the store go.
TEST_P(Gone, PasswordOnceReadStaysKnown) {
  Write(file(), "[Settings]\nPassword=secret\n");
  ASSERT_EQ(ReadPasswordSetting(), "secret");
  GetParam().go(folder(), file());
  EXPECT_EQ(ReadPasswordSetting(), GetParam().reads);
  EXPECT_EQ(IsPasswordSet(), GetParam().reads != "");
  EXPECT_EQ(CheckPassword(""), GetParam().reads == "");
  fs::remove_all(folder());
  EXPECT_EQ(ReadPasswordSetting(), GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(
    , Gone,
    testing::Values(
        GoneCase{"FolderRemoved",
                 [](const fs::path& folder, const fs::path& /*file*/) { fs::remove_all(folder); },
                 std::nullopt},
        GoneCase{"FileRemoved",
                 [](const fs::path& /*folder*/, const fs::path& file) { fs::remove(file); },
                 std::nullopt},
        GoneCase{"KeyRemoved",
                 [](const fs::path& /*folder*/, const fs::path& file) {
                   Write(file, "[Settings]\nOther=1\n");
                 },
                 std::nullopt},
        GoneCase{"Cleared",
                 [](const fs::path& /*folder*/, const fs::path& /*file*/) {
                   ASSERT_TRUE(StorePassword(""));
                 },
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The verifier in quotes, as it is written.
constexpr std::size_t kQuotedVerifier = 92;
constexpr std::size_t kReadLimit = 64 * 1024;

class Full : public PasswordSetting, public testing::WithParamInterface<std::size_t> {};

// A store that a new verifier would take past what the reader reads is not
// written: the other entries are the user's, and the old value stays.
TEST_P(Full, StoreNeverGrowsPastWhatIsRead) {
  std::string store = "[Settings]\nPassword=old\n[Notes]\n";
  while (store.size() + 3 < GetParam() - kQuotedVerifier) {
    store += "Note" + std::to_string(store.size()) + "=" + std::string(40, 'x') + "\n";
  }
  store.resize(GetParam() - kQuotedVerifier + 3 - 1, 'x');  // "old" gives way to the verifier
  store += '\n';
  Write(file(), store);
  const bool fits = GetParam() <= kReadLimit;
  EXPECT_EQ(StorePassword("new"), fits);
  if (fits) {
    EXPECT_EQ(fs::file_size(file()), GetParam());
    EXPECT_TRUE(CheckPassword("new"));
  } else {
    EXPECT_EQ(Contents(file()), store);
    EXPECT_TRUE(CheckPassword("old"));
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"Veltrin.conf"});
}

INSTANTIATE_TEST_SUITE_P(GrownTo, Full, testing::Values(kReadLimit, kReadLimit + 1));

// A window of the test's own, with a timer, that notes when input reaches it.
class Probe : public platform::Form {
 public:
  Probe()
      : platform::Form({.title = "Probe", .clientWidthTwips = 1500, .clientHeightTwips = 1500}),
        ticker_(*this, 10, [this] { onTick(); }) {
    ticker_.enable();
  }

  std::function<void()> tick;
  std::vector<platform::Input> inputs;
  int closeRequests = 0;

 protected:
  void onInput(platform::Input input) override { inputs.push_back(input); }
  bool onCloseRequest() override {
    ++closeRequests;
    return false;
  }

 private:
  void onTick() {
    if (tick) {
      tick();
    }
  }
  platform::Timer ticker_;
};

// A check at a high count keeps the event loop going: the timer ticks, while
// a key and a close request from the window system wait until it is over,
// and no second run can start meanwhile.
TEST_F(PasswordSetting, CheckKeepsTimersGoingAndHoldsInputBack) {
  ASSERT_TRUE(WritePasswordSetting(verifier::Make("right", 2000000)));
  Probe& probe = platform::form<Probe>();
  probe.show();
  QWidget* window = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowTitle() == "Probe") {
      window = top;
    }
  }
  // Gone after the test, however it ends, with nothing left to call back.
  const std::unique_ptr<Probe, void (*)(Probe*)> unload(&probe, [](Probe* p) {
    p->tick = nullptr;
    p->unload();
    QApplication::sendPostedEvents();
  });
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

  bool checking = false;
  int ticks = 0;
  bool nested = true;
  probe.tick = [&] {
    if (!checking) {
      return;
    }
    if (++ticks == 1) {
      QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
          window->windowHandle(), QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
      QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
          window->windowHandle());
      nested = platform::RunKeepingEventsGoing([] { return true; });
    }
  };
  checking = true;
  const bool opened = CheckPassword("right");
  checking = false;
  const std::vector<platform::Input> during = probe.inputs;
  const int closesDuring = probe.closeRequests;

  EXPECT_TRUE(opened);
  EXPECT_GE(ticks, 2);
  EXPECT_FALSE(nested);
  EXPECT_TRUE(during.empty());
  EXPECT_EQ(closesDuring, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return probe.closeRequests == 1; }));
  ASSERT_FALSE(probe.inputs.empty());
  EXPECT_EQ(probe.inputs.front(), platform::Input::KeyDown);
}

}  // namespace
