#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Desktop.h"
#include "PromptLayout.h"

using namespace std::chrono_literals;

namespace {

// Nothing in the saver's character set for the burst can type it.
const std::string kPassword = "Op3n-5esame!";

using prompt_layout::kCancel;
using prompt_layout::kOk;
using prompt_layout::MiddleX;
using prompt_layout::MiddleY;

// Long enough for the saver to work through a burst (a wrong answer costs one
// slow password check), so that a crash or an end it brings shows within it.
constexpr std::chrono::milliseconds kAftermath = 1500ms;
// A box and a prompt at most are open; a few more steps allow for one that
// a step's own input brings back.
constexpr int kCloseSteps = 6;

struct WindowManagerCase {
  std::string name;
  bool windowManager;
};

void PrintTo(const WindowManagerCase& c, std::ostream* os) { *os << c.name; }

// A saver guarded by kPassword, holding the keyboard.
class GuardedSaver {
 public:
  explicit GuardedSaver(Desktop& desktop)
      : desktop_(desktop),
        stored_(desktop.storePassword(kPassword)),
        program_(desktop.start({"/S"})) {
    ready_ = stored_ && desktop.display().waitForWindow("Veltrin") && desktop.waitForGrabs();
  }

  Program& program() { return program_; }
  bool ready() const { return ready_; }

  // Closes whatever the burst left open, then unlocks with the right password;
  // "" if the saver then ends with 0, else the steps that went wrong.
  std::string unlock() {
    std::string steps;
    // A wrong answer's box comes up only once its check has ended: one still
    // checking when the closing found nothing open comes up late and keeps the
    // prompt from opening. Such a box is closed in a second round.
    for (int round = 0; round < 2; ++round) {
      if (!closeAll(steps)) {
        return "still open after closing" + steps;
      }
      if (desktop_.openPrompt()) {
        desktop_.answer(kPassword);
        const std::optional<int> status = program_.waitExit();
        if (status == 0) {
          return "";
        }
        return (status ? "status " + std::to_string(*status) : "still running") + " after closing" +
               steps;
      }
      if (!desktop_.messageBox()) {
        break;
      }
      steps += ", then a late";
    }
    return "no prompt opened after closing" + steps;
  }

 private:
  // One step at a time: Space closes the box as it is let go, so that no key
  // is left over to open a prompt behind it.
  bool closeAll(std::string& steps) {
    Display& display = desktop_.display();
    for (int step = 0; step < kCloseSteps; ++step) {
      if (const std::optional<xcb_window_t> box = desktop_.messageBox()) {
        steps += desktop_.waitForFocus(*box) ? " box" : " box without the focus";
        display.tap(key::Space);
        steps += waitFor([&] { return !desktop_.messageBox(); }) ? "" : " that stayed";
      } else if (const std::optional<xcb_window_t> prompt = desktop_.prompt()) {
        const Rect client = display.geometry(*prompt);
        display.click(client.x + MiddleX(kCancel), client.y + MiddleY(kOk));
        steps += waitFor([&] { return !desktop_.prompt(); }) ? " prompt" : " prompt that stayed";
      } else {
        return true;
      }
    }
    return false;
  }

  Desktop& desktop_;
  bool stored_;
  Program program_;
  bool ready_ = false;
};

bool stillRunning(Program& program) {
  return holdsFor([&] { return program.running(); }, kAftermath);
}

class BurstE2ETest : public ::testing::TestWithParam<WindowManagerCase> {};

// Cancel unloads the prompt while the second Tab Tab Space, queued for the
// prompt, would press its OK.
TEST_P(BurstE2ETest, OkQueuedAfterCancelDoesNothing) {
  Desktop desktop({.windowManager = GetParam().windowManager});
  GuardedSaver saver(desktop);
  ASSERT_TRUE(saver.ready()) << saver.program().output();
  ASSERT_TRUE(desktop.openPrompt());
  desktop.display().burst(
      {{key::Tab}, {key::Tab}, {key::Space}, {key::Tab}, {key::Tab}, {key::Space}, {key::Escape}});
  ASSERT_TRUE(stillRunning(saver.program())) << saver.program().output();
  EXPECT_EQ(saver.unlock(), "") << saver.program().output();
}

INSTANTIATE_TEST_SUITE_P(, BurstE2ETest,
                         ::testing::Values(WindowManagerCase{"Bare", false},
                                           WindowManagerCase{"Openbox", true}),
                         [](const auto& info) { return info.param.name; });

struct FuzzCase {
  unsigned seed;
  bool windowManager;
};

void PrintTo(const FuzzCase& c, std::ostream* os) { *os << "seed " << c.seed; }

// Random strokes against the prompt and the message box: keys that move the
// focus, press buttons and type, and clicks on the buttons, the box and the
// saver, aimed where each window was last seen.
class BurstFuzz {
 public:
  BurstFuzz(Desktop& desktop, unsigned seed) : desktop_(desktop), random_(seed) {}

  std::vector<Stroke> next(int count) {
    look();
    std::vector<Stroke> strokes;
    for (int i = 0; i < count; ++i) {
      strokes.push_back(pick());
    }
    return strokes;
  }

 private:
  void look() {
    if (const std::optional<xcb_window_t> prompt = desktop_.prompt()) {
      prompt_ = desktop_.display().geometry(*prompt);
    }
    if (const std::optional<xcb_window_t> box = desktop_.messageBox()) {
      box_ = desktop_.display().geometry(*box);
    }
  }

  int upTo(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

  Stroke pick() {
    static const std::vector<xcb_keysym_t> kKeys{key::Tab,    key::Tab,    key::Space, key::Space,
                                                 key::Return, key::Escape, 'a',        'Z'};
    switch (upTo(6)) {
      case 0:
        return {.x = prompt_.x + MiddleX(kOk), .y = prompt_.y + MiddleY(kOk)};
      case 1:
        return {.x = prompt_.x + MiddleX(kCancel), .y = prompt_.y + MiddleY(kOk)};
      case 2:
        return {.x = box_.x + upTo(std::max(box_.width, 1)),
                .y = box_.y + upTo(std::max(box_.height, 1))};
      case 3:
        return {.x = upTo(desktop_.display().screenSize().width), .y = 5};
      default:
        return {kKeys[upTo(static_cast<int>(kKeys.size()))]};
    }
  }

  Desktop& desktop_;
  std::mt19937 random_;
  Rect prompt_;
  Rect box_;
};

class BurstFuzzE2ETest : public ::testing::TestWithParam<FuzzCase> {};

// A few hundred strokes a seed keep each case to seconds; the seeds fix the
// strokes, so that a failure can be replayed.
constexpr int kRounds = 8;
constexpr int kStrokesPerRound = 40;

TEST_P(BurstFuzzE2ETest, SaverSurvivesAndEndsOnlyWithThePassword) {
  SCOPED_TRACE("seed " + std::to_string(GetParam().seed));
  Desktop desktop({.windowManager = GetParam().windowManager});
  GuardedSaver saver(desktop);
  ASSERT_TRUE(saver.ready()) << saver.program().output();
  ASSERT_TRUE(desktop.openPrompt());
  BurstFuzz fuzz(desktop, GetParam().seed);
  for (int round = 0; round < kRounds; ++round) {
    desktop.display().burst(fuzz.next(kStrokesPerRound));
    ASSERT_TRUE(stillRunning(saver.program()))
        << "seed " << GetParam().seed << ", round " << round << "\n"
        << saver.program().output();
  }
  EXPECT_EQ(saver.unlock(), "") << "seed " << GetParam().seed << "\n" << saver.program().output();
}

INSTANTIATE_TEST_SUITE_P(, BurstFuzzE2ETest,
                         ::testing::Values(FuzzCase{1, false}, FuzzCase{2, false},
                                           FuzzCase{3, false}, FuzzCase{4, true}, FuzzCase{5, true},
                                           FuzzCase{6, true}),
                         [](const auto& info) {
                           return "Seed" + std::to_string(info.param.seed) +
                                  (info.param.windowManager ? "Openbox" : "Bare");
                         });

}  // namespace
