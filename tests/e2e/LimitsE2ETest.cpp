// What the system takes from the saver while it runs, threads or the store of its settings, and
// a store at its size limit: none of them ends the lock or locks its owner out.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Desktop.h"
#include "TestClient.h"
#include "password/Verifier.h"

namespace {

namespace fs = std::filesystem;

struct Manager {
  std::string name;
  bool windowManager;
};

void PrintTo(const Manager& m, std::ostream* os) { *os << m.name; }

const Manager kManagers[] = {{"Bare", false}, {"Openbox", true}};

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The folder that holds HOME, XDG_CONFIG_HOME and the logs.
fs::path rootOf(const TempHome& home) {
  return home.settingsPath().parent_path().parent_path().parent_path().parent_path();
}

std::string verifierFile(const std::string& password) {
  return "[Settings]\nPassword=\"" + verifier::Make(password) + "\"\n";
}

// The prompt's answer was refused: the message shows, the saver runs on, and the message is
// dismissed.
bool refused(Desktop& desktop, Child& saver) {
  std::optional<xcb_window_t> box;
  if (!waitFor([&] { return (box = desktop.messageBox()).has_value(); }) ||
      !desktop.waitForFocus(*box) || !saver.running()) {
    return false;
  }
  desktop.display().tap(key::Space);
  return waitFor([&] { return desktop.display().windows("Password").empty(); }) && saver.running();
}

// Whether a window mapped now stays out of sight under the saver.
bool covers(Desktop& desktop, xcb_window_t saver) {
  TestClient client(desktop.displayName(), 100, 100);
  Display& display = desktop.display();
  return client.show() && waitFor([&] {
           const Rect area = display.geometry(client.window());
           return display.stackedAbove(saver, client.window()) &&
                  display.pixel(area.x + 10, area.y + 10) != TestClient::kColour;
         });
}

// A saver of another user's, when the test runs as root, on which the user's thread limit
// (RLIMIT_NPROC) holds: root's is never enforced. Only a process of the same user, or one that
// may lift any limit, which root here may not, can change it.
class LimitedSaver {
 public:
  explicit LimitedSaver(Desktop& desktop) : desktop_(desktop) {
    if (geteuid() == 0) {
      const std::string id = std::to_string(kUser);
      asUser_ = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
      const fs::path root = rootOf(desktop.home());
      for (const auto& entry : fs::recursive_directory_iterator(root)) {
        lchown(entry.path().c_str(), kUser, kUser);
      }
      lchown(root.c_str(), kUser, kUser);
    }
    std::vector<std::string> argv = asUser_;
    argv.insert(argv.end(), {VELTRIN_PROGRAM, "/S"});
    saver_.emplace(argv, desktop.home().environment(desktop.displayName()),
                   desktop.home().newLogPath("veltrin"));
  }
  Child& child() { return *saver_; }

  // Sets the soft limit on the number of the user's threads, counted from all its processes:
  // one is below what a running saver has, so it can start no more.
  bool limitThreads(rlim_t soft) {
    std::vector<std::string> argv = asUser_;
    argv.insert(argv.end(), {"prlimit", "--pid", std::to_string(saver_->pid()),
                             "--nproc=" + std::to_string(soft) + ":"});
    Child prlimit(argv, desktop_.home().environment(desktop_.displayName()),
                  desktop_.home().newLogPath("prlimit"));
    return prlimit.waitExit(kPatience) == 0;
  }

 private:
  // A uid that no other process on the machine is likely to have, so that only the saver's
  // threads count against its limit. Two cases run at once differ in it.
  const uid_t kUser = 61000 + static_cast<uid_t>(getpid() % 4000);
  Desktop& desktop_;
  std::vector<std::string> asUser_;
  std::optional<Child> saver_;
};

class ThreadLimitE2ETest : public ::testing::TestWithParam<Manager> {};

// Once the user's thread limit is reached, no thread can be had for the key derivation: a
// wrong password is refused as ever, the right one too while the limit holds, and the saver
// goes on covering the screen. With the limit lifted, the right password ends it.
TEST_P(ThreadLimitE2ETest, ThreadThatCannotStartKeepsTheLock) {
  Desktop desktop({.windowManager = GetParam().windowManager});
  desktop.home().writeSettings(verifierFile("right"));
  LimitedSaver limited(desktop);
  Child& saver = limited.child();
  const std::optional<xcb_window_t> window = desktop.display().waitForWindow("Veltrin");
  ASSERT_TRUE(window && desktop.waitForGrabs());
  ASSERT_TRUE(limited.limitThreads(1));

  for (const char* typed : {"wrong", "right"}) {
    ASSERT_TRUE(desktop.openPrompt()) << typed;
    desktop.answer(typed);
    ASSERT_TRUE(refused(desktop, saver)) << typed;
  }
  EXPECT_TRUE(covers(desktop, *window));

  rlimit inherited{};
  ASSERT_EQ(getrlimit(RLIMIT_NPROC, &inherited), 0);
  ASSERT_TRUE(limited.limitThreads(inherited.rlim_max));
  ASSERT_TRUE(desktop.openPrompt());
  desktop.answer("right");
  EXPECT_EQ(saver.waitExit(kPatience), 0);
}

INSTANTIATE_TEST_SUITE_P(, ThreadLimitE2ETest, ::testing::ValuesIn(kManagers),
                         [](const auto& info) { return info.param.name; });

// How the store goes while the saver runs; `ends` when the next key is to end the saver.
struct GoneCase {
  std::string name;
  std::function<void(Desktop& desktop, Child& saver)> go;
  bool ends = false;
};

void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

// The store's folder lives on a file system of the saver's own (a bind mount over
// XDG_CONFIG_HOME, in a mount namespace of its own) only in the unmount case.
bool mountedPrivately(const GoneCase& c) { return c.name == "Unmounted"; }

const GoneCase kGone[] = {
    {"FolderDeleted",
     [](Desktop& desktop, Child& /*saver*/) {
       fs::remove_all(desktop.home().settingsPath().parent_path());
     }},
    {"FileDeleted",
     [](Desktop& desktop, Child& /*saver*/) { fs::remove(desktop.home().settingsPath()); }},
    {"Unmounted",
     [](Desktop& desktop, Child& saver) {
       const fs::path config = desktop.home().settingsPath().parent_path().parent_path();
       // In the saver's root too, should the tests run in a chroot.
       Child umount({"nsenter", "--target", std::to_string(saver.pid()), "--mount", "--root", "--",
                     "umount", config.string()},
                    desktop.home().environment(desktop.displayName()),
                    desktop.home().newLogPath("umount"));
       ASSERT_EQ(umount.waitExit(kPatience), 0);
     }},
    // Clearing it is no vanishing: the empty value that /A writes says there is no password.
    {"Cleared",
     [](Desktop& desktop, Child& /*saver*/) {
       desktop.home().writeSettings("[Settings]\nPassword=\n");
     },
     true},
};

class StoreGoneE2ETest : public ::testing::TestWithParam<std::tuple<Manager, GoneCase>> {};

// A store that held a password as the saver started and then reads as absent cannot be
// read: the saver stays locked and asks for the password.
TEST_P(StoreGoneE2ETest, PasswordKnownAtTheStartStaysKnown) {
  const auto& [manager, gone] = GetParam();
  Desktop desktop({.windowManager = manager.windowManager});
  std::vector<std::string> argv{VELTRIN_PROGRAM, "/S"};
  if (mountedPrivately(gone)) {
    if (geteuid() != 0) {
      GTEST_SKIP() << "a mount namespace needs root";
    }
    const fs::path config = desktop.home().settingsPath().parent_path().parent_path();
    const fs::path mounted = rootOf(desktop.home()) / "mounted";
    fs::create_directories(mounted / "Veltrin");
    std::ofstream(mounted / "Veltrin" / "Veltrin.conf") << verifierFile("right");
    argv = {"unshare",
            "--mount",
            "--propagation",
            "private",
            "--",
            "sh",
            "-c",
            R"(mount --bind "$0" "$1" && exec "$2" /S)",
            mounted.string(),
            config.string(),
            VELTRIN_PROGRAM};
  } else {
    desktop.home().writeSettings(verifierFile("right"));
  }
  Child saver(argv, desktop.home().environment(desktop.displayName()),
              desktop.home().newLogPath("veltrin"));
  const std::optional<xcb_window_t> window = desktop.display().waitForWindow("Veltrin");
  ASSERT_TRUE(window && desktop.waitForGrabs());

  gone.go(desktop, saver);
  if (gone.ends) {
    desktop.display().tap('a');
    EXPECT_EQ(saver.waitExit(kPatience), 0);
    return;
  }
  ASSERT_TRUE(desktop.openPrompt()) << "the saver ended";
  desktop.answer("");
  EXPECT_TRUE(refused(desktop, saver));
  ASSERT_TRUE(desktop.openPrompt());
  desktop.answer("right");
  EXPECT_TRUE(refused(desktop, saver));
  EXPECT_TRUE(covers(desktop, *window));
}

INSTANTIATE_TEST_SUITE_P(, StoreGoneE2ETest,
                         ::testing::Combine(::testing::ValuesIn(kManagers),
                                            ::testing::ValuesIn(kGone)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + std::get<1>(info.param).name;
                         });

class FullStoreE2ETest : public ::testing::TestWithParam<Manager> {};

// The reader takes up to 64 KiB. /A on a store a little under that, which a verifier would
// take over it, either stores a password the saver then takes, or says it could not and leaves
// the file as it was.
TEST_P(FullStoreE2ETest, SetupNeverWritesWhatTheSaverRefuses) {
  Desktop desktop({.windowManager = GetParam().windowManager});
  const std::string head = "[Settings]\nPassword=\n\n[Notes]\n";
  std::string store = head;
  for (int line = 0; store.size() < 65500; ++line) {
    store += "Note" + std::to_string(line) + "=" + std::string(60, 'x') + "\n";
  }
  store.resize(65499);
  store += '\n';
  ASSERT_EQ(store.size(), 65500U);
  desktop.home().writeSettings(store);

  Program setup = desktop.start({"/A"});
  Display& display = desktop.display();
  const std::optional<xcb_window_t> dialog = display.waitForWindow("Password");
  ASSERT_TRUE(dialog && desktop.waitForFocus(*dialog));
  desktop.answer("new one");
  // The dialog and the message say "Password" both.
  ASSERT_TRUE(waitFor([&] { return !setup.running() || display.windows("Password").size() == 2; }))
      << setup.output();
  if (!setup.running()) {
    ASSERT_EQ(setup.waitExit(), 0);
    Program saver = desktop.start({"/S"});
    ASSERT_TRUE(display.waitForWindow("Veltrin") && desktop.waitForGrabs());
    ASSERT_TRUE(desktop.openPrompt());
    desktop.answer("new one");
    EXPECT_EQ(saver.waitExit(), 0) << "the saver refused the password just set";
    return;
  }
  EXPECT_EQ(contents(desktop.home().settingsPath()), store);
}

INSTANTIATE_TEST_SUITE_P(, FullStoreE2ETest, ::testing::ValuesIn(kManagers),
                         [](const auto& info) { return info.param.name; });

}  // namespace
