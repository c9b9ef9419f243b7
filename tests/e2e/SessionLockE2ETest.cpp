#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>

#include "Compositor.h"
#include "Dot.h"
#include "Program.h"
#include "Wait.h"

using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

constexpr Size kFirst{1024, 768};
constexpr Size kSecond{800, 600};
constexpr int kLayoutWidth = kFirst.width + kSecond.width;

// The prompt's and the message's title bars are of Qt's highlight colour, and only the message
// has the red of its icon.
constexpr std::uint32_t kTitle = 0x308cc6;
constexpr std::uint32_t kIcon = 0xff0000;

bool Drawn(std::uint32_t pixel) { return pixel == dot::kWhitePixel || pixel == dot::kGreenPixel; }

// "" if the picture is the exact dot of the colour at cx, cy, centred there on black;
// else where it is not.
std::string notTheExactDot(const std::vector<std::uint32_t>& image, Size size, int cx, int cy) {
  const std::uint32_t colour = image[static_cast<std::size_t>(cy) * size.width + cx];
  const auto row = image.begin() + static_cast<std::ptrdiff_t>(cy) * size.width;
  const int width = static_cast<int>(std::count(row, row + size.width, colour));
  std::ostringstream wrong;
  wrong << "width " << width;
  if (width % 3 != 1) {
    return wrong.str();
  }
  const std::vector<std::uint32_t> expected =
      dot::Expected({0, 0, size.width, size.height}, cx, cy, width, colour);
  const auto [seen, meant] = std::mismatch(image.begin(), image.end(), expected.begin());
  if (seen == image.end()) {
    return "";
  }
  wrong << ": pixel " << (seen - image.begin()) % size.width << ","
        << (seen - image.begin()) / size.width << " is " << std::hex << *seen << ", not " << *meant;
  return wrong.str();
}

// The saver on a compositor with the lock, with two outputs side by side: HEADLESS-1 on the
// left.
class SessionLockFixture : public ::testing::Test {
 protected:
  virtual LockCompositor which() const = 0;

  void SetUp() override {
    if (const std::optional<std::string> missing = Compositor::Missing(which())) {
      GTEST_SKIP() << *missing;
    }
    compositor_ = Compositor::Start(which(), home_, {kFirst, kSecond});
  }

  Program startSaver() { return Program(compositor_->environment(home_, ""), home_, {"/S"}); }

  std::uint32_t pixel(const std::string& output, int x, int y) {
    Size size;
    const std::vector<std::uint32_t> image = compositor_->image(output, &size);
    return image.empty() ? Compositor::kBackground
                         : image[static_cast<std::size_t>(y) * size.width + x];
  }
  // The dot shows at the centre of the output: the lock is held and drawn.
  bool waitForDot(const std::string& output, Size size) {
    return waitFor([&] { return Drawn(pixel(output, size.width / 2, size.height / 2)); });
  }
  // How much of the output shows the compositor's background: none while the lock holds, and
  // all but the pointer once it has gone.
  double uncovered(const std::string& output) {
    const std::vector<std::uint32_t> image = compositor_->image(output);
    return image.empty() ? 0.0
                         : static_cast<double>(
                               std::count(image.begin(), image.end(), Compositor::kBackground)) /
                               static_cast<double>(image.size());
  }
  bool waitForUnlock() {
    return waitFor(
        [&] { return uncovered("HEADLESS-1") > 0.99 && uncovered("HEADLESS-2") > 0.99; });
  }
  // What shows over the middle of the first output.
  bool showsInTheMiddle(std::uint32_t colour) {
    const std::vector<std::uint32_t> image = compositor_->image("HEADLESS-1");
    for (int y = kFirst.height / 2 - 60; y < kFirst.height / 2 + 60 && !image.empty(); ++y) {
      const auto row = image.begin() + static_cast<std::ptrdiff_t>(y) * kFirst.width;
      if (std::find(row + kFirst.width / 2 - 150, row + kFirst.width / 2 + 150, colour) !=
          row + kFirst.width / 2 + 150) {
        return true;
      }
    }
    return false;
  }

  // The prompt's title bar on the first output, which shows the prompt and where it is.
  struct Bar {
    int left = -1;
    int top = -1;
    int right = -1;
    int bottom = -1;
  };
  std::optional<Bar> titleBar() {
    const std::vector<std::uint32_t> image = compositor_->image("HEADLESS-1");
    std::optional<Bar> bar;
    for (std::size_t i = 0; i < image.size(); ++i) {
      if (image[i] == kTitle) {
        const int x = static_cast<int>(i) % kFirst.width;
        const int y = static_cast<int>(i) / kFirst.width;
        bar = bar ? Bar{std::min(bar->left, x), bar->top, std::max(bar->right, x), y}
                  : Bar{x, y, x, y};
      }
    }
    return bar;
  }

  TempHome home_;
  std::unique_ptr<Compositor> compositor_;
};

class SessionLockE2ETest : public SessionLockFixture,
                           public ::testing::WithParamInterface<LockCompositor> {
 protected:
  LockCompositor which() const override { return GetParam(); }
};

const auto kCompositors = ::testing::Values(LockCompositor::Sway, LockCompositor::Labwc);

// Both colours' dots read whole while the saver is stopped: the exact disc on the first
// output, the rest of it and all of the second output black.
TEST_P(SessionLockE2ETest, CoversEveryOutputAndDrawsTheExactDotOnTheFirst) {
  Program saver = startSaver();
  ASSERT_TRUE(waitForDot("HEADLESS-1", kFirst)) << saver.output();
  // labwc keeps drawing its own pointer over the lock until the pointer moves onto the lock's
  // surface, which then hides it.
  ASSERT_TRUE(compositor_->pointer({"move", "40", "30"}));
  const int cx = kFirst.width / 2;
  const int cy = kFirst.height / 2;
  std::vector<std::uint32_t> colours;
  while (colours.size() < 2) {
    ASSERT_TRUE(waitFor(
        [&] {
          const std::uint32_t now = pixel("HEADLESS-1", cx, cy);
          return Drawn(now) && (colours.empty() || now != colours.back());
        },
        20s));
    saver.stop();
    Size size;
    const std::vector<std::uint32_t> first = compositor_->image("HEADLESS-1", &size);
    const std::vector<std::uint32_t> second = compositor_->image("HEADLESS-2");
    saver.resume();
    ASSERT_EQ(size, kFirst);
    EXPECT_EQ(notTheExactDot(first, size, cx, cy), "");
    EXPECT_EQ(second, std::vector<std::uint32_t>(std::size_t{800} * 600, dot::kBlackPixel));
    colours.push_back(first[static_cast<std::size_t>(cy) * size.width + cx]);
  }
  EXPECT_TRUE(saver.running());
}

struct InputCase {
  std::string name;
  std::function<bool(Compositor&)> send;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class SessionLockInputE2ETest
    : public SessionLockFixture,
      public ::testing::WithParamInterface<std::tuple<LockCompositor, InputCase>> {
 protected:
  LockCompositor which() const override { return std::get<0>(GetParam()); }
};

// Without a password any key or click ends the saver, and the screen is the session's again.
TEST_P(SessionLockInputE2ETest, EndsItAndUnlocks) {
  Program saver = startSaver();
  ASSERT_TRUE(waitForDot("HEADLESS-1", kFirst)) << saver.output();
  ASSERT_TRUE(std::get<1>(GetParam()).send(*compositor_));
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
  EXPECT_TRUE(waitForUnlock());
}

INSTANTIATE_TEST_SUITE_P(
    , SessionLockInputE2ETest,
    ::testing::Combine(
        kCompositors,
        ::testing::Values(InputCase{"Key", [](Compositor& c) { return c.type("q"); }},
                          InputCase{"Click", [](Compositor& c) { return c.pointer({"click"}); }})),
    [](const auto& info) {
      return std::string(lockCompositorName(std::get<0>(info.param))) +
             std::get<1>(info.param).name;
    });

TEST_P(SessionLockE2ETest, MotionLeavesItRunning) {
  Program saver = startSaver();
  ASSERT_TRUE(waitForDot("HEADLESS-1", kFirst)) << saver.output();
  ASSERT_TRUE(compositor_->pointer({"move", "40", "30"}));
  ASSERT_TRUE(compositor_->pointer({"move", "-300", "200"}));
  // A key sent after the motion arrives after it: only the key ends the saver.
  EXPECT_TRUE(holdsFor([&] { return saver.running(); }, 500ms));
  ASSERT_TRUE(compositor_->type("q"));
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
}

// The compositor keeps an abandoned lock: the screen stays covered, keys do nothing, and a new
// saver takes the lock over and can end it.
TEST_P(SessionLockE2ETest, KilledLeavesTheScreenLockedForTheNextSaver) {
  Program saver = startSaver();
  ASSERT_TRUE(waitForDot("HEADLESS-1", kFirst)) << saver.output();
  saver.kill();
  ASSERT_TRUE(compositor_->type("q"));
  EXPECT_TRUE(holdsFor([&] { return uncovered("HEADLESS-1") == 0.0; }, 500ms));

  Program next = startSaver();
  ASSERT_TRUE(waitForDot("HEADLESS-1", kFirst)) << next.output();
  ASSERT_TRUE(compositor_->type("q"));
  EXPECT_EQ(next.waitExit(), 0) << next.output();
  EXPECT_TRUE(waitForUnlock());
}

// The README's line; the test waits seconds where a user waits ten minutes.
const char* const kSwayidleLine = "swayidle -w timeout 600 'Veltrin.scr /S'";
constexpr std::chrono::seconds kIdle = 3s;

// swayidle starts the saver once the seat has been idle for its timeout, not before, and a key
// ends it without a password.
TEST_P(SessionLockE2ETest, SwayidleStartsItWhenIdleAndAKeyEndsIt) {
  std::string line = kSwayidleLine;
  line.replace(line.find("600"), 3, std::to_string(kIdle.count()));
  const std::vector<std::string> environment =
      withProgramOnPath(compositor_->environment(home_, ""));
  Compositor::InstallFromRoot("swayidle", home_.homePath() / ".local" / "bin");
  Child swayidle({"sh", "-c", line}, environment, home_.newLogPath("swayidle"));
  EXPECT_TRUE(holdsFor([&] { return uncovered("HEADLESS-1") > 0.99; }, kIdle / 2));
  ASSERT_TRUE(waitForDot("HEADLESS-1", kFirst));
  EXPECT_EQ(uncovered("HEADLESS-2"), 0.0);
  ASSERT_TRUE(compositor_->type("q"));
  EXPECT_TRUE(waitForUnlock());
  EXPECT_TRUE(swayidle.running());
}

// As on X11, a second copy gives way and ends when the running saver ends.
TEST_P(SessionLockE2ETest, SecondCopyWaitsForTheFirst) {
  Program first = startSaver();
  ASSERT_TRUE(waitForDot("HEADLESS-1", kFirst)) << first.output();
  Program second = startSaver();
  EXPECT_TRUE(holdsFor([&] { return second.running(); }, 500ms)) << second.output();
  ASSERT_TRUE(compositor_->type("q"));
  EXPECT_EQ(first.waitExit(), 0) << first.output();
  EXPECT_EQ(second.waitExit(), 0) << second.output();
  EXPECT_EQ(second.output(), "");
  EXPECT_TRUE(waitForUnlock());
}

// Another locker holds the session, one that is no copy of the saver on this display (here a
// copy that names the same compositor otherwise): the newcomer says so and ends.
TEST_P(SessionLockE2ETest, LockHeldByAnotherProgramSaysSoAndFails) {
  Program first = startSaver();
  ASSERT_TRUE(waitForDot("HEADLESS-1", kFirst)) << first.output();
  std::vector<std::string> environment = compositor_->environment(home_, "");
  const std::size_t slash = environment.back().rfind('/');
  environment.back().insert(slash, "/");
  Program other(environment, home_, {"/S"});
  EXPECT_EQ(other.waitExit(), 1);
  EXPECT_EQ(other.output(),
            "Veltrin.scr: cannot lock the screen: another program holds the Wayland session "
            "lock\n");
  EXPECT_TRUE(first.running());
  EXPECT_EQ(uncovered("HEADLESS-1"), 0.0);
}

TEST_P(SessionLockE2ETest, CompositorGoneEndsItWithAMessage) {
  Program saver = startSaver();
  ASSERT_TRUE(waitForDot("HEADLESS-1", kFirst)) << saver.output();
  compositor_.reset();
  EXPECT_EQ(saver.waitExit(), 1);
  EXPECT_THAT(saver.output(), HasSubstr("the connection to the Wayland compositor broke"));
}

// The dot goes on the leftmost output left: the second once the first goes, then one that came
// while the saver ran, which is covered too.
TEST_P(SessionLockE2ETest, FollowsTheOutputs) {
  Program saver = startSaver();
  ASSERT_TRUE(waitForDot("HEADLESS-1", kFirst)) << saver.output();
  const std::string added = compositor_->addOutput();
  ASSERT_FALSE(added.empty());
  ASSERT_TRUE(compositor_->removeOutput("HEADLESS-1"));
  EXPECT_TRUE(waitForDot("HEADLESS-2", kSecond)) << saver.output();
  ASSERT_TRUE(compositor_->removeOutput("HEADLESS-2"));
  Size third;
  ASSERT_FALSE(compositor_->image(added, &third).empty());
  EXPECT_TRUE(waitForDot(added, third)) << saver.output();
  EXPECT_TRUE(saver.running());
}

// With a password a key opens the prompt over the middle of the first output; a wrong answer
// brings the message and keeps the lock, and only the right one ends it.
TEST_P(SessionLockE2ETest, PromptOnTheLockTakesOnlyTheRightPassword) {
  home_.writeSettings("[Settings]\nPassword=secret\n");
  Program saver = startSaver();
  ASSERT_TRUE(waitForDot("HEADLESS-1", kFirst)) << saver.output();
  const auto shows = [&](std::uint32_t colour) { return showsInTheMiddle(colour); };
  ASSERT_TRUE(compositor_->type("q"));
  ASSERT_TRUE(waitFor([&] { return shows(kTitle); })) << "no prompt";
  EXPECT_FALSE(shows(kIcon));
  ASSERT_TRUE(compositor_->type("wrong\t "));
  EXPECT_TRUE(waitFor([&] { return shows(kIcon); })) << "no message";
  EXPECT_TRUE(saver.running());
  EXPECT_EQ(uncovered("HEADLESS-1"), 0.0);

  ASSERT_TRUE(compositor_->type(" "));  // the message's OK
  ASSERT_TRUE(waitFor([&] { return !shows(kIcon); })) << "the message stays";
  ASSERT_TRUE(compositor_->type("q"));
  ASSERT_TRUE(waitFor([&] { return shows(kTitle); })) << "no prompt again";

  // A click reaches the prompt where it shows: its close box, at the right end of the title bar.
  const std::optional<Bar> bar = titleBar();
  ASSERT_TRUE(bar);
  ASSERT_TRUE(compositor_->pointer({"click", std::to_string(bar->right - 8),
                                    std::to_string((bar->top + bar->bottom) / 2),
                                    std::to_string(kLayoutWidth), std::to_string(kFirst.height)}));
  EXPECT_TRUE(waitFor([&] { return !shows(kTitle); })) << "the close box did not close it";
  EXPECT_TRUE(saver.running());
  ASSERT_TRUE(compositor_->type("q"));
  ASSERT_TRUE(waitFor([&] { return shows(kTitle); })) << "no prompt after the close box";
  ASSERT_TRUE(compositor_->type("secret\t "));
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
  EXPECT_TRUE(waitForUnlock());
  EXPECT_THAT(home_.storedPassword().value_or(""), ::testing::StartsWith("$pbkdf2-sha256$"));
}

// As on X11 a button of the prompt shows the pointer over it, lighter in Qt's Fusion style, and
// shows it no more once the pointer has left the prompt or the first output; so does a prompt
// that opens under the pointer. Motion alone leaves the prompt open and the saver running.
TEST_P(SessionLockE2ETest, PromptButtonShowsThePointerOverIt) {
  const std::unique_ptr<Child> mouse = compositor_->plugPointer();
  home_.writeSettings("[Settings]\nPassword=secret\n");
  Program saver = startSaver();
  ASSERT_TRUE(waitForDot("HEADLESS-1", kFirst)) << saver.output();
  ASSERT_TRUE(compositor_->type("q"));
  std::optional<Bar> bar;
  ASSERT_TRUE(waitFor([&] { return (bar = titleBar()).has_value(); })) << "no prompt";
  // The middle of Cancel, 57 by 25 pixels at 176,32 of the prompt under its title bar.
  const int x = bar->left + 176 + 28;
  const int y = bar->bottom + 1 + 32 + 12;
  const auto cancel = [&] {
    const std::vector<std::uint32_t> image = compositor_->image("HEADLESS-1");
    std::vector<std::uint32_t> middle;
    for (int row = y - 6; row <= y + 6 && !image.empty(); ++row) {
      const auto start = image.begin() + static_cast<std::ptrdiff_t>(row) * kFirst.width + x;
      middle.insert(middle.end(), start - 20, start + 20);
    }
    return middle;
  };
  // A place of the outputs' layout, and an action there.
  const auto layoutAt = [&](const std::string& action, int atX, int atY) {
    std::vector<std::string> words{std::to_string(atX), std::to_string(atY),
                                   std::to_string(kLayoutWidth), std::to_string(kFirst.height)};
    if (!action.empty()) {
      words.insert(words.begin(), action);
    }
    return words;
  };
  const auto moveTo = [&](int toX, int toY) {
    return compositor_->pointer(layoutAt("move", toX, toY));
  };
  const std::vector<std::uint32_t> plain = cancel();
  ASSERT_FALSE(plain.empty());
  ASSERT_TRUE(moveTo(x, y));
  ASSERT_TRUE(waitFor([&] { return cancel() != plain; })) << "no hover on Cancel";
  const std::vector<std::uint32_t> hovered = cancel();
  ASSERT_TRUE(moveTo(40, 30));
  EXPECT_TRUE(waitFor([&] { return cancel() == plain; })) << "the hover stays off the prompt";
  ASSERT_TRUE(moveTo(x, y));
  EXPECT_TRUE(waitFor([&] { return cancel() == hovered; })) << "no hover on Cancel again";
  ASSERT_TRUE(moveTo(kFirst.width + 40, 30));
  EXPECT_TRUE(waitFor([&] { return cancel() == plain; })) << "the hover stays off the output";
  EXPECT_TRUE(titleBar()) << "motion closed the prompt";
  EXPECT_TRUE(saver.running());

  // A prompt that opens under the pointer at rest shows it over Cancel at once.
  ASSERT_TRUE(compositor_->pointer(layoutAt("click", x, y)));
  ASSERT_TRUE(waitFor([&] { return !titleBar(); })) << "Cancel did not close the prompt";
  ASSERT_TRUE(compositor_->type("q"));
  ASSERT_TRUE(waitFor([&] { return titleBar().has_value(); })) << "no prompt again";
  EXPECT_TRUE(waitFor([&] { return cancel() == hovered; })) << "no hover on the new Cancel";

  // Pressed, Cancel shows down, and no longer once the pointer has moved off it with the button
  // still held, as on X11.
  const std::unique_ptr<Child> held = compositor_->plugPointer(layoutAt("", x, y));
  ASSERT_TRUE(waitFor([&] { return cancel() != hovered; })) << "Cancel does not show down";
  const std::vector<std::uint32_t> down = cancel();
  ASSERT_TRUE(moveTo(40, 30));
  EXPECT_TRUE(waitFor([&] { return cancel() != down; })) << "Cancel stays down off it";
  EXPECT_TRUE(saver.running());
}

// As on X11 the prompt keeps the first forty characters typed: a longer answer whose first forty
// are the password ends the lock.
TEST_P(SessionLockE2ETest, PromptKeepsTheFirstFortyCharacters) {
  const std::string typed = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHI";
  home_.writeSettings("[Settings]\nPassword=" + typed.substr(0, 40) + "\n");
  Program saver = startSaver();
  ASSERT_TRUE(waitForDot("HEADLESS-1", kFirst)) << saver.output();
  ASSERT_TRUE(compositor_->type("q"));
  ASSERT_TRUE(waitFor([&] { return showsInTheMiddle(kTitle); })) << "no prompt";
  ASSERT_TRUE(compositor_->type(typed + "\t "));
  EXPECT_EQ(saver.waitExit(), 0) << saver.output();
}

// An output of scale 2, set while the saver runs: the lock draws in the output's own pixels, so
// that the screen shows the exact dot of both colours, pixel for pixel, and the prompt takes a
// click where it shows, which the compositor reports in the output's halved coordinates.
TEST_P(SessionLockE2ETest, ScaleTwoOutputShowsTheExactDotAndTheClickablePrompt) {
  home_.writeSettings("[Settings]\nPassword=secret\n");
  Program saver = startSaver();
  ASSERT_TRUE(waitForDot("HEADLESS-1", kFirst)) << saver.output();
  ASSERT_TRUE(compositor_->setScale("HEADLESS-1", 2));
  // labwc's own pointer shows over the lock until the pointer moves onto the lock's surface.
  ASSERT_TRUE(compositor_->pointer({"move", "40", "30"}));
  const int cx = kFirst.width / 2;
  const int cy = kFirst.height / 2;
  // Dots from the next colour on, so that all are drawn at the new scale.
  std::vector<std::uint32_t> colours{pixel("HEADLESS-1", cx, cy)};
  while (colours.size() < 3) {
    ASSERT_TRUE(waitFor(
        [&] {
          const std::uint32_t now = pixel("HEADLESS-1", cx, cy);
          return Drawn(now) && now != colours.back();
        },
        20s));
    saver.stop();
    Size size;
    const std::vector<std::uint32_t> image = compositor_->image("HEADLESS-1", &size);
    saver.resume();
    ASSERT_EQ(size, kFirst);
    ASSERT_EQ(notTheExactDot(image, size, cx, cy), "");
    colours.push_back(image[static_cast<std::size_t>(cy) * size.width + cx]);
  }

  ASSERT_TRUE(compositor_->type("q"));
  std::optional<Bar> bar;
  ASSERT_TRUE(waitFor([&] { return (bar = titleBar()).has_value(); })) << "no prompt";
  // The close box at the title bar's right end. The layout: HEADLESS-1's 512x384 at 0,0, and
  // HEADLESS-2 still at 1024,0.
  ASSERT_TRUE(compositor_->pointer({"click", std::to_string((bar->right - 8) / 2),
                                    std::to_string((bar->top + bar->bottom) / 4),
                                    std::to_string(kLayoutWidth), std::to_string(kSecond.height)}));
  EXPECT_TRUE(waitFor([&] { return !titleBar(); })) << "the close box did not close it";
  EXPECT_TRUE(saver.running());
}

INSTANTIATE_TEST_SUITE_P(, SessionLockE2ETest, kCompositors, [](const auto& info) {
  return std::string(lockCompositorName(info.param));
});

}  // namespace
