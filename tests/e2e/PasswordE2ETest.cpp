/*
 * Drives the saver and its password dialogs on an X display with keys, clicks and pixel checks,
 * from storing a password with /A to unlocking with it. A test builds its own Desktop, and those
 * that lock it start a RunningSaver, check that it is ready, then open the prompt and answer. A
 * right answer ends the saver with exit code 0; a wrong one brings a message box and leaves it
 * running. Windows and pixels change some time after the input that causes them, so waitFor is
 * used to reach a state and holdsFor to show that a state lasts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "Desktop.h"
#include "PromptLayout.h"

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace {

// MatchesRegex must match the whole string, so nothing may follow the hash. In base64 without
// padding, 22 characters hold a salt of 16 bytes and 43 hold a hash of 32.
const char* const kVerifierPattern =
    R"(\$pbkdf2-sha256\$i=600000\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})";
// A password kept as plain text, which the saver still accepts. Writing it straight to the
// settings spares a test the run of /A.
const char* const kLegacySecret = "[Settings]\nPassword=secret\n";

using prompt_layout::kCancel;
using prompt_layout::kOk;
using prompt_layout::MiddleX;
using prompt_layout::MiddleY;

int area(const Rect& r) { return r.width * r.height; }

// A saver running on desktop that holds the keyboard.
class RunningSaver {
 public:
  // The outcome goes into ready because gtest's ASSERT macros cannot be used in a constructor; the
  // test must assert ready itself before it sends any key. Both the window and the grabs are
  // awaited, as the window can be up before the input is held.
  explicit RunningSaver(Desktop& desktop) : program(desktop.start({"/S"})) {
    const std::optional<xcb_window_t> window = desktop.display().waitForWindow("Veltrin");
    ready = window && desktop.waitForGrabs();
  }
  Program program;
  bool ready = false;
};

struct WindowManagerCase {
  std::string name;
  bool windowManager;
};

void PrintTo(const WindowManagerCase& c, std::ostream* os) { *os << c.name; }

class PasswordRoadE2ETest : public ::testing::TestWithParam<WindowManagerCase> {};

TEST_P(PasswordRoadE2ETest, SetRefuseThenUnlock) {
  Desktop desktop({.windowManager = GetParam().windowManager});
  Display& display = desktop.display();
  const std::string password = "Open Sesame 1!";
  ASSERT_TRUE(desktop.storePassword(password));
  // With nothing stored this becomes an empty string, which fails the pattern check below with a
  // readable message instead of reading an empty optional.
  const std::string stored = desktop.home().storedPassword().value_or("");
  EXPECT_THAT(stored, MatchesRegex(kVerifierPattern));
  EXPECT_THAT(stored, Not(HasSubstr(password)));

  RunningSaver saver(desktop);
  ASSERT_TRUE(saver.ready) << saver.program.output();
  const std::optional<xcb_window_t> prompt = desktop.openPrompt();
  ASSERT_TRUE(prompt);
  EXPECT_TRUE(display.pointerHidden()) << "over the prompt";
  desktop.answer("wrong");

  std::optional<xcb_window_t> box;
  // The box must be up and the prompt gone in the same look, and box keeps the window found in
  // that last look.
  ASSERT_TRUE(waitFor([&] { return (box = desktop.messageBox()) && !desktop.prompt(); }));
  const Rect boxArea = display.geometry(*box);
  EXPECT_GT(area(boxArea), area(display.geometry(*prompt)));
  ASSERT_TRUE(desktop.waitForFocus(*box));
  EXPECT_TRUE(display.pointerHidden()) << "over the message box";

  // Two points on the dot's path, below the box (and any frame around it).
  const int x = desktop.centreX();
  // The greater of the two keeps the point clear of the box whatever its height. With the centre
  // at 384 and the box ending at 450, nearY is max(404, 480) = 480 and farY is 630.
  const int nearY = std::max(desktop.centreY() + 20, boxArea.y + boxArea.height + 30);
  const int farY = nearY + 150;
  // A far point off the screen could never turn green, so this stops the test before the waits
  // that depend on it.
  ASSERT_LT(farY, display.screenSize().height);
  // Close the box early in a green round: the dot has passed the near point, not the far one.
  ASSERT_TRUE(waitFor(
      [&] { return display.pixel(x, nearY) == kGreen && display.pixel(x, farY) == kBlack; }));
  display.tap(key::Space);
  EXPECT_TRUE(waitFor([&] { return display.windows("Password").empty(); }));
  // A restarted animation would turn the near point white before the green dot got far.
  EXPECT_TRUE(waitFor(
      [&] { return display.pixel(x, farY) == kGreen || display.pixel(x, nearY) != kGreen; }));
  // The wait above ends on either outcome, the green arriving or the near point losing it, so
  // these two checks decide which one it was.
  EXPECT_EQ(display.pixel(x, farY), kGreen);
  EXPECT_EQ(display.pixel(x, nearY), kGreen);
  EXPECT_THAT(display.windows("Password"), IsEmpty());
  ASSERT_TRUE(saver.program.running());

  // The new prompt is empty: the right password alone unlocks.
  const std::optional<xcb_window_t> again = desktop.openPrompt();
  ASSERT_TRUE(again);
  display.type(password);
  // The button positions are relative to the prompt's client area, so its place on the screen has
  // to be added before clicking. This answer goes by mouse, where the wrong one went through
  // desktop.answer.
  const Rect client = display.geometry(*again);
  display.click(client.x + MiddleX(kOk), client.y + MiddleY(kOk));
  EXPECT_EQ(saver.program.waitExit(), 0) << saver.program.output();
}

INSTANTIATE_TEST_SUITE_P(, PasswordRoadE2ETest,
                         ::testing::Values(WindowManagerCase{"Bare", false},
                                           WindowManagerCase{"Openbox", true}),
                         [](const auto& info) { return info.param.name; });

// Typed text must not show: two different texts of one length look the same.
TEST(PasswordPromptE2ETest, ShowsStarsInsteadOfTheText) {
  Desktop desktop;
  Display& display = desktop.display();
  desktop.home().writeSettings(kLegacySecret);
  RunningSaver saver(desktop);
  ASSERT_TRUE(saver.ready) << saver.program.output();
  const std::optional<xcb_window_t> prompt = desktop.openPrompt();
  ASSERT_TRUE(prompt);
  // The first few characters of the entry box, inside its border; typing twelve
  // characters puts the blinking caret well to the right of this.
  const Rect client = display.geometry(*prompt);
  const Rect& entry = prompt_layout::kEntry;
  const Rect start{client.x + entry.x + 2, client.y + entry.y + 2, 30, 15};
  // Keys reach the entry box within a frame or two of being typed: a picture
  // that stays the same for this long has all of them drawn.
  constexpr std::chrono::milliseconds kDrawn = 200ms;
  // Takes a picture that differs from before and then stays the same for kDrawn; if it changes
  // meanwhile, waitFor tries again with a new one. On a time-out the test is marked failed but
  // goes on with the last picture taken.
  const auto settledAfter = [&](const std::vector<std::uint32_t>& before) {
    std::vector<std::uint32_t> now;
    EXPECT_TRUE(waitFor([&] {
      now = display.image(start);
      return now != before && holdsFor([&] { return display.image(start) == now; }, kDrawn);
    }));
    return now;
  };
  // No picture equals an empty vector, so this first call waits only for the box to stop changing.
  const std::vector<std::uint32_t> empty = settledAfter({});
  display.type("iiiiiiiiiiii");
  const std::vector<std::uint32_t> narrow = settledAfter(empty);
  // One BackSpace for each typed i empties the entry again, so the twelve W start from the same
  // place.
  for (int i = 0; i < 12; ++i) {
    display.tap(key::BackSpace);
  }
  display.type("WWWWWWWWWWWW");
  // Drawn as text, a row of W would be far wider than a row of i and the two pictures would
  // differ. Waiting for equality also gives the deletions and the new keys time to be drawn.
  EXPECT_TRUE(waitFor([&] { return display.image(start) == narrow; }))
      << "twelve W look unlike twelve i";
}

struct KeyCase {
  std::string name;
  xcb_keysym_t keysym;
  // Whether the key's release reaches the saver and opens a new prompt by itself. Cases that leave
  // it out get false.
  bool asksAgain;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

std::string keyName(const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; }

class MessageBoxKeyE2ETest : public ::testing::TestWithParam<KeyCase> {};

// Return closes the box as it goes down, so its release is a key stroke on
// the saver and asks again, with an empty prompt; Space closes the box on its
// release and leaves the saver alone.
TEST_P(MessageBoxKeyE2ETest, ClosesItAndTheSaverGoesOn) {
  Desktop desktop;
  desktop.home().writeSettings(kLegacySecret);
  RunningSaver saver(desktop);
  ASSERT_TRUE(saver.ready) << saver.program.output();
  ASSERT_TRUE(desktop.openPrompt());
  desktop.answer("wrong");
  std::optional<xcb_window_t> box;
  ASSERT_TRUE(waitFor([&] { return (box = desktop.messageBox()).has_value(); }));
  ASSERT_TRUE(desktop.waitForFocus(*box));

  // Return's release waits for the box to go, as a person's comes long after.
  if (GetParam().asksAgain) {
    // The condition is awaited between press and release. Released too early, Return could still
    // go to the box instead of the saver, and no new prompt would come.
    EXPECT_TRUE(desktop.display().tap(GetParam().keysym, [&] { return !desktop.messageBox(); }));
  } else {
    desktop.display().tap(GetParam().keysym);
  }
  EXPECT_TRUE(waitFor([&] { return !desktop.messageBox(); }));
  if (GetParam().asksAgain) {
    // The prompt must come without another key here, so the test looks for it rather than calling
    // openPrompt, which would hide a missing one.
    std::optional<xcb_window_t> prompt;
    ASSERT_TRUE(waitFor([&] { return (prompt = desktop.prompt()).has_value(); }));
    ASSERT_TRUE(desktop.waitForFocus(*prompt));
  } else {
    // Absence cannot be waited for, so the state is watched for a while: no prompt and no box may
    // return, and the saver must not end. Only then does the test open a prompt itself.
    EXPECT_TRUE(holdsFor(
        [&] { return desktop.display().windows("Password").empty() && saver.program.running(); },
        500ms))
        << "after the box closed, a Password window came back or the saver ended";
    ASSERT_TRUE(desktop.openPrompt());
  }
  // Both roads meet here. The right password unlocks only if the new prompt starts empty, without
  // the earlier "wrong" in it.
  desktop.answer("secret");
  EXPECT_EQ(saver.program.waitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(, MessageBoxKeyE2ETest,
                         ::testing::Values(KeyCase{"Return", key::Return, true},
                                           KeyCase{"Space", key::Space, false}),
                         keyName);

// One way to dismiss the prompt; act gets the prompt's window for the cases that need its place or
// close it.
struct DismissCase {
  std::string name;
  std::function<void(Desktop&, xcb_window_t)> act;
};

void PrintTo(const DismissCase& c, std::ostream* os) { *os << c.name; }

class PromptDismissE2ETest : public ::testing::TestWithParam<DismissCase> {};

TEST_P(PromptDismissE2ETest, SaverGoesOnAndAsksAgain) {
  Desktop desktop;
  desktop.home().writeSettings(kLegacySecret);
  RunningSaver saver(desktop);
  ASSERT_TRUE(saver.ready) << saver.program.output();
  const std::optional<xcb_window_t> prompt = desktop.openPrompt();
  ASSERT_TRUE(prompt);
  // Leaves part of the password in the entry before dismissing. If the next prompt kept it, the
  // answer would read "secsecret" and be refused.
  desktop.display().type("sec");
  GetParam().act(desktop, *prompt);
  EXPECT_TRUE(waitFor([&] { return !desktop.prompt(); }));
  // Dismissing is not answering: the partial text must not be checked and turned down with a
  // message box.
  EXPECT_FALSE(desktop.messageBox());
  ASSERT_TRUE(saver.program.running());

  ASSERT_TRUE(desktop.openPrompt());
  desktop.answer("secret");
  EXPECT_EQ(saver.program.waitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(, PromptDismissE2ETest,
                         ::testing::Values(DismissCase{"CancelByKeys",
                                                       [](Desktop& d, xcb_window_t) {
                                                         // From the entry the first Tab reaches OK and the
                                                         // second Cancel, which Space then presses.
                                                         d.display().tap(key::Tab);
                                                         d.display().tap(key::Tab);
                                                         d.display().tap(key::Space);
                                                       }},
                                           DismissCase{"CancelByClick",
                                                       [](Desktop& d, xcb_window_t prompt) {
                                                         const Rect r =
                                                             d.display().geometry(prompt);
                                                         d.display().click(r.x + MiddleX(kCancel),
                                                                           r.y + MiddleY(kOk));
                                                       }},
                                           DismissCase{"CloseBox",
                                                       [](Desktop& d, xcb_window_t prompt) {
                                                         d.display().close(prompt);
                                                       }}),
                         [](const auto& info) { return info.param.name; });

// Shared by the saver's prompt and the /A dialog. asksAgain is left out because neither test reads
// it.
const auto kEntryKeys =
    ::testing::Values(KeyCase{"Return", key::Return}, KeyCase{"Escape", key::Escape});

class PromptEntryKeyE2ETest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PromptEntryKeyE2ETest, PressesNoButton) {
  Desktop desktop;
  desktop.home().writeSettings(kLegacySecret);
  RunningSaver saver(desktop);
  ASSERT_TRUE(saver.ready) << saver.program.output();
  ASSERT_TRUE(desktop.openPrompt());
  desktop.display().type("secret");
  desktop.display().tap(GetParam().keysym);
  // Were the key to press OK, the right password would end the saver; were it to press Cancel, the
  // prompt would go. Either breaks one of these conditions within the half second.
  EXPECT_TRUE(holdsFor(
      [&] { return desktop.prompt() && !desktop.messageBox() && saver.program.running(); }, 500ms));
  // The text and the focus are still where they were.
  desktop.display().tap(key::Tab);
  // One Tab and Space reach OK only from the entry, and the saver ends only if "secret" is still
  // there, so the exit proves both at once.
  desktop.display().tap(key::Space);
  EXPECT_EQ(saver.program.waitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(, PromptEntryKeyE2ETest, kEntryKeys, keyName);

class SetupEntryKeyE2ETest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SetupEntryKeyE2ETest, PressesNoButton) {
  Desktop desktop;
  Program setup = desktop.start({"/A"});
  const std::optional<xcb_window_t> dialog = desktop.display().waitForWindow("Password");
  ASSERT_TRUE(dialog) << setup.output();
  ASSERT_TRUE(desktop.waitForFocus(*dialog));
  desktop.display().type("n3w");
  desktop.display().tap(GetParam().keysym);
  // Exactly one Password window means that the dialog neither closed nor brought up a second
  // window of that title.
  EXPECT_TRUE(holdsFor(
      [&] { return desktop.display().windows("Password").size() == 1 && setup.running(); }, 500ms));
  // Checked before OK is pressed, so a password stored by the Return or Escape itself cannot pass
  // for the one OK stores next.
  EXPECT_FALSE(desktop.home().storedPassword());
  desktop.display().tap(key::Tab);
  desktop.display().tap(key::Space);
  EXPECT_EQ(setup.waitExit(), 0);
  EXPECT_THAT(desktop.home().storedPassword().value_or(""), MatchesRegex(kVerifierPattern));
}

INSTANTIATE_TEST_SUITE_P(, SetupEntryKeyE2ETest, kEntryKeys, keyName);

struct CheckCase {
  std::string name;
  // Either a settings file written as is, or a password stored through /A.
  std::string settings;
  // Read only when settings is empty; the legacy cases leave it empty and write their file
  // instead.
  std::string setUp;
  std::string typed;
  bool unlocks;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class PasswordCheckE2ETest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PasswordCheckE2ETest, UnlocksOnlyWithTheStoredPassword) {
  const CheckCase& c = GetParam();
  Desktop desktop;
  // An empty settings string sends the password through the /A dialog, so the check runs against a
  // stored verifier; otherwise it runs against the file's plain text.
  if (c.settings.empty()) {
    ASSERT_TRUE(desktop.storePassword(c.setUp));
  } else {
    desktop.home().writeSettings(c.settings);
  }
  RunningSaver saver(desktop);
  ASSERT_TRUE(saver.ready) << saver.program.output();
  ASSERT_TRUE(desktop.openPrompt());
  desktop.answer(c.typed);
  if (c.unlocks) {
    EXPECT_EQ(saver.program.waitExit(), 0) << saver.program.output();
  } else {
    // A refusal needs both signs: the box shows that the answer was looked at, and the running
    // program that it did not unlock.
    EXPECT_TRUE(waitFor([&] { return desktop.messageBox().has_value(); }));
    EXPECT_TRUE(saver.program.running());
  }
}

// 26 letters, 10 digits and 9 capitals make 45 characters. Its first 40 end in "ABCD", and since
// they alone unlock, the five after them cannot have counted when the password was stored.
const std::string kFortyFive = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHI";

INSTANTIATE_TEST_SUITE_P(
    , PasswordCheckE2ETest,
    ::testing::Values(CheckCase{"OtherCaseRefused", "", "Hunter2", "hUNTER2", false},
                      CheckCase{"PrefixRefused", "", "Hunter2", "Hunter", false},
                      CheckCase{"KeptToFortyCharacters", "", kFortyFive, kFortyFive.substr(0, 40),
                                true},
                      CheckCase{"EmptyRefused", "", "Hunter2", "", false},
                      CheckCase{"LegacyPlainText", kLegacySecret, "", "secret", true},
                      CheckCase{"LegacyOtherCaseRefused", kLegacySecret, "", "SECRET", false}),
    [](const auto& info) { return info.param.name; });

// Another copy's change to the setting counts from the saver's next check.
TEST(PasswordChangeE2ETest, SetWhileSavingGuardsTheNextKey) {
  Desktop desktop;
  RunningSaver saver(desktop);
  ASSERT_TRUE(saver.ready) << saver.program.output();
  // The saver started without a password, when a key would simply have ended it. That a prompt
  // opens now shows that the setting is read again after the start.
  desktop.home().writeSettings(kLegacySecret);
  ASSERT_TRUE(desktop.openPrompt()) << saver.program.output();
  desktop.answer("secret");
  EXPECT_EQ(saver.program.waitExit(), 0) << saver.program.output();
}

TEST(PasswordChangeE2ETest, ClearedWhileAskingLetsAnEmptyAnswerEnd) {
  Desktop desktop;
  desktop.home().writeSettings(kLegacySecret);
  RunningSaver saver(desktop);
  ASSERT_TRUE(saver.ready) << saver.program.output();
  ASSERT_TRUE(desktop.openPrompt());
  // Written while the prompt is already open, so the answer must be checked against the setting as
  // it is then and not as it was when the prompt appeared. With a password still set, an empty
  // answer is refused, as EmptyRefused shows.
  desktop.home().writeSettings("[Settings]\nPassword=\n");
  desktop.answer("");
  EXPECT_EQ(saver.program.waitExit(), 0) << saver.program.output();
}

// One way to leave the /A dialog, what the settings must hold afterwards, and how a saver then
// ends.
struct SetupCase {
  std::string name;
  std::function<void(Display&, xcb_window_t)> act;
  ::testing::Matcher<const std::string&> stored;
  // What a saver started afterwards accepts; nullopt: no password, a key ends it.
  std::optional<std::string> unlocksWith;
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class PasswordSetupE2ETest : public ::testing::TestWithParam<SetupCase> {};

TEST_P(PasswordSetupE2ETest, StoresWhatTheSaverThenWants) {
  const SetupCase& c = GetParam();
  Desktop desktop;
  Display& display = desktop.display();
  desktop.home().writeSettings("[Settings]\nPassword=oldsecret\n");
  {
    // The block ends the dialog's Program before the saver starts, so that only one of them runs
    // on the display at a time.
    Program setup = desktop.start({"/A"});
    const std::optional<xcb_window_t> dialog = display.waitForWindow("Password");
    ASSERT_TRUE(dialog) << setup.output();
    ASSERT_TRUE(desktop.waitForFocus(*dialog));
    c.act(display, *dialog);
    ASSERT_EQ(setup.waitExit(), 0) << setup.output();
  }
  // A setting that is missing and one that is empty look the same here, so IsEmpty accepts either
  // form of a cleared password.
  EXPECT_THAT(desktop.home().storedPassword().value_or(""), c.stored);

  RunningSaver saver(desktop);
  ASSERT_TRUE(saver.ready) << saver.program.output();
  // With no password stored there is no prompt to open, and one key must be enough to end the
  // saver.
  if (!c.unlocksWith) {
    display.tap('a');
  } else {
    ASSERT_TRUE(desktop.openPrompt());
    desktop.answer(*c.unlocksWith);
  }
  EXPECT_EQ(saver.program.waitExit(), 0) << saver.program.output();
}

INSTANTIATE_TEST_SUITE_P(, PasswordSetupE2ETest,
                         ::testing::Values(SetupCase{"OkStoresNew",
                                                     [](Display& d, xcb_window_t) {
                                                       d.type("n3w pass");
                                                       d.tap(key::Tab);
                                                       d.tap(key::Space);
                                                     },
                                                     MatchesRegex(kVerifierPattern), "n3w pass"},
                                           SetupCase{"OkWhenEmptyClears",
                                                     [](Display& d, xcb_window_t) {
                                                       // Nothing is typed, so OK stores an empty password
                                                       // over the old one instead of leaving it alone.
                                                       d.tap(key::Tab);
                                                       d.tap(key::Space);
                                                     },
                                                     IsEmpty(), std::nullopt},
                                           SetupCase{"CancelKeepsOld",
                                                     [](Display& d, xcb_window_t) {
                                                       // Text is typed first so that a dialog which saved
                                                       // on Cancel would be caught. The old value must come
                                                       // back as the same plain text, not even turned into
                                                       // a verifier.
                                                       d.type("n3w pass");
                                                       d.tap(key::Tab);
                                                       d.tap(key::Tab);
                                                       d.tap(key::Space);
                                                     },
                                                     "oldsecret", "oldsecret"},
                                           SetupCase{"CloseBoxKeepsOld",
                                                     [](Display& d, xcb_window_t dialog) {
                                                       d.type("n3w pass");
                                                       d.close(dialog);
                                                     },
                                                     "oldsecret", "oldsecret"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
