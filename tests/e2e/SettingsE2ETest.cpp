#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Desktop.h"
#include "TestClient.h"
#include "password/Verifier.h"

using namespace std::chrono_literals;
using ::testing::MatchesRegex;

namespace {

namespace fs = std::filesystem;

const char* const kVerifierPattern =
    R"(\$pbkdf2-sha256\$i=600000\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})";
// The saver looks for windows above it four times a second.
constexpr std::chrono::milliseconds kCoverDeadline = 1500ms;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Whether the client's window is under the saver's and out of sight.
bool covered(Desktop& desktop, xcb_window_t saver, const TestClient& client) {
  Display& display = desktop.display();
  const Rect area = display.geometry(client.window());
  return display.stackedAbove(saver, client.window()) &&
         display.pixel(area.x + 10, area.y + 10) != TestClient::kColour;
}

struct StoreCase {
  std::string name;
  std::function<void(const fs::path& file)> make;
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class UntrustedStoreE2ETest : public ::testing::TestWithParam<StoreCase> {};

// A store that cannot be trusted keeps the saver locked: a key asks for the
// password, the empty answer that opens a saver without one is refused, and
// the saver goes on covering the screen.
TEST_P(UntrustedStoreE2ETest, KeepsTheSaverLocked) {
  Desktop desktop;
  fs::create_directories(desktop.home().settingsPath().parent_path());
  GetParam().make(desktop.home().settingsPath());
  Program saver = desktop.start({"/S"});
  const std::optional<xcb_window_t> window = desktop.display().waitForWindow("Veltrin");
  ASSERT_TRUE(window && desktop.waitForGrabs()) << saver.output();

  ASSERT_TRUE(desktop.openPrompt()) << saver.output();
  TestClient client(desktop.displayName(), 100, 100);
  ASSERT_TRUE(client.show());
  EXPECT_TRUE(waitFor([&] { return covered(desktop, *window, client); }, kCoverDeadline))
      << "a window mapped after the key stayed in sight";

  desktop.answer("");
  EXPECT_TRUE(waitFor([&] { return desktop.messageBox().has_value(); }));
  EXPECT_TRUE(saver.running());
}

INSTANTIATE_TEST_SUITE_P(
    , UntrustedStoreE2ETest,
    ::testing::Values(StoreCase{"Fifo", [](const fs::path& file) { mkfifo(file.c_str(), 0600); }},
                      StoreCase{
                          "SymlinkToDevZero",
                          [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
                      StoreCase{"LaterEmptyValue",
                                [](const fs::path& file) {
                                  std::ofstream(file) << "[Settings]\nPassword=secret\nPassword=\n";
                                }}),
    [](const auto& info) { return info.param.name; });

// /A replaces a symlink at the store's name with a file of its own, and the
// file the link pointed at keeps its contents and mode.
TEST(SettingsE2ETest, SetupLeavesASymlinkedFileAlone) {
  Desktop desktop;
  const fs::path store = desktop.home().settingsPath();
  const fs::path target = store.parent_path().parent_path() / "dotfiles.conf";
  const std::string original = "[Settings]\nPassword=\nOther=kept\n";
  fs::create_directories(store.parent_path());
  std::ofstream(target) << original;
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(target, mode);
  fs::create_symlink(target, store);

  ASSERT_TRUE(desktop.storePassword("new one"));
  EXPECT_EQ(contents(target), original);
  EXPECT_EQ(fs::status(target).permissions(), mode);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(store)));
  EXPECT_EQ(fs::status(store).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_THAT(desktop.home().storedPassword().value_or(""), MatchesRegex(kVerifierPattern));
}

// "right" at the highest count a verifier may ask for (Python's hashlib made it), so that the
// case spends no time of its own making one.
const char* const kSlowestVerifier =
    "$pbkdf2-sha256$i=10000000$AAECAwQFBgcICQoLDA0ODw$KizH+Zt2Ti7ukRGapJcgJGw9Qb9wF+q0R8HPUlcPEK4";

// A check at the highest count a verifier may ask for takes seconds; the saver
// still covers a window mapped meanwhile, before the answer is known.
TEST(SettingsE2ETest, SlowCheckKeepsCovering) {
  Desktop desktop;
  desktop.home().writeSettings(std::string("[Settings]\nPassword=\"") + kSlowestVerifier + "\"\n");
  // A sixteenth of the check's work, done here, scales to the whole (PBKDF2's time goes with
  // its count); the saver is given several times as long, as the machine may get busier.
  constexpr int kPart = 16;
  const std::chrono::milliseconds check =
      kPart * timed([] {
        verifier::Derive("wrong", std::array<unsigned char, verifier::kSaltBytes>{},
                         verifier::kMaxIterations / kPart);
      });
  Program saver = desktop.start({"/S"});
  const std::optional<xcb_window_t> window = desktop.display().waitForWindow("Veltrin");
  ASSERT_TRUE(window && desktop.waitForGrabs()) << saver.output();
  ASSERT_TRUE(desktop.openPrompt());

  TestClient client(desktop.displayName(), 100, 100);
  desktop.answer("wrong");
  ASSERT_TRUE(client.show());
  EXPECT_TRUE(waitFor([&] { return covered(desktop, *window, client) && !desktop.messageBox(); },
                      kCoverDeadline))
      << "the window stayed in sight while the check ran";
  EXPECT_TRUE(waitFor([&] { return desktop.messageBox().has_value(); }, kPatience + 4 * check))
      << "a check like the saver's took " << check.count() << " ms here";
  EXPECT_TRUE(saver.running());
}

}  // namespace
