// The hotkeys box: the key text rules of a capture, the rows, and "Ok" putting new shortcuts into
// service over the real hotkey service, with its way back when the system refuses one.
#include <gtest/gtest.h>

#include "app/hotkeys_box.hpp"
#include "support/box_fixture.hpp"

namespace pelorin::testing {
namespace {

using quelk::HotkeySlot;
using quelk::Shortcut;
using quelk::ShortcutKey;

// The toolkit's key text of a function key: U+F704 for F1 onwards, in UTF-8.
std::string fkey(int n) {
  // Function keys use consecutive code points from 0xF704, so fkey(13) is 0xF704 + 12 = 0xF710;
  // fkey(0) gives 0xF703 and fkey(25) gives 0xF71C, one step outside each end of the F1 to F24
  // range the cases accept.
  const char32_t cp = 0xF704 + static_cast<char32_t>(n - 1);
  std::string s;
  // The code point needs 16 bits, so it is written as three-byte UTF-8: a lead byte with the 1110
  // marker and the top four bits, then two continuation bytes with the 10 marker and six bits
  // each.
  s += static_cast<char>(0xE0 | (cp >> 12));
  s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  s += static_cast<char>(0x80 | (cp & 0x3F));
  return s;
}

// The shortcuts the boxes show at start: F6 for Click, Ctrl+1 for Play and Ctrl+3 for Record. The
// three bools after the key are ctrl, alt and shift, the same order captured_shortcut takes.
const Shortcut kF6{ShortcutKey::f(6)};
const Shortcut kCtrl1{ShortcutKey::digit(1), true, false, false};
const Shortcut kCtrl3{ShortcutKey::digit(3), true, false, false};
// The notice for a captured key that breaks the rules, as in the Shift-only letter typed in the
// capture test below.
constexpr const char* kNotAHotkey = "Use a function key, or hold Ctrl or Alt with a letter or a digit.";

// One parameterised case: the modifier flags and toolkit key text given to captured_shortcut, and
// the Shortcut it must return, or nullopt when the key is refused.
struct KeyCase {
  const char* name;
  bool ctrl, alt, shift;
  std::string text;
  std::optional<Shortcut> expected;
};
class CapturedKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(CapturedKey, FollowsTheKeyTextRules) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(captured_shortcut(c.ctrl, c.alt, c.shift, c.text), c.expected);
}

// The cases trace these rules. A letter or digit needs Ctrl or Alt, and Shift alone is refused. A
// lower-case letter is stored upper-case. F1 to F24 may stand alone or with Shift. Control
// characters, two characters, empty text, non-ASCII letters, truncated UTF-8 and punctuation are
// refused. The lambda names each case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapturedKey,
    ::testing::Values(
        KeyCase{"ctrl_letter", true, false, false, "q", Shortcut{ShortcutKey::letter('Q'), true, false, false}},
        KeyCase{"alt_shift_letter", false, true, true, "Q", Shortcut{ShortcutKey::letter('Q'), false, true, true}},
        KeyCase{"ctrl_digit", true, false, false, "7", Shortcut{ShortcutKey::digit(7), true, false, false}},
        KeyCase{"shift_letter_refused", false, false, true, "A", std::nullopt},
        KeyCase{"bare_digit_refused", false, false, false, "0", std::nullopt},
        KeyCase{"f1_alone", false, false, false, fkey(1), Shortcut{ShortcutKey::f(1)}},
        KeyCase{"f13_alone", false, false, false, fkey(13), Shortcut{ShortcutKey::f(13)}},
        KeyCase{"shift_f24", false, false, true, fkey(24), Shortcut{ShortcutKey::f(24), false, false, true}},
        KeyCase{"past_f24_refused", false, false, false, fkey(25), std::nullopt},
        KeyCase{"before_f1_refused", false, false, false, fkey(0), std::nullopt},
        KeyCase{"escape_refused", true, false, false, "\x1b", std::nullopt},
        KeyCase{"control_key_alone_refused", true, false, false, "\x11", std::nullopt},
        KeyCase{"two_characters_refused", true, false, false, "ab", std::nullopt},
        KeyCase{"empty_refused", true, false, false, "", std::nullopt},
        KeyCase{"accented_letter_refused", true, false, false, "\xc3\xa9", std::nullopt},
        KeyCase{"broken_utf8_refused", true, false, false, "\xef\x9c", std::nullopt},
        KeyCase{"punctuation_refused", true, false, false, "-", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Helpers that run on the app thread: capture puts a row into key-capture mode, type hands it one
// key press, and row_texts reads the shortcut column the box window shows.
class HotkeysBoxTest : public BoxTest {
 protected:
  void capture(std::int32_t row) {
    on_app([row](App& a) { a.start_key_capture(row); });
  }
  void type(bool ctrl, bool alt, bool shift, const std::string& key) {
    on_app([=](App& a) { a.take_captured_key(ctrl, alt, shift, key); });
  }
  std::vector<std::string> row_texts() const {
    std::vector<std::string> out;
    for (const HotkeyRow& r : windows.hotkeys->rows_) out.push_back(r.shortcut);
    return out;
  }
};

TEST_F(HotkeysBoxTest, OpensWithItsTitleAndRows) {
  start();
  ASSERT_TRUE(open(BoxKind::ClickHotkeys));
  EXPECT_EQ(windows.hotkeys->title_, "Hotkey setting");
  EXPECT_EQ(windows.hotkeys->rows_, (std::vector<HotkeyRow>{{"Start / Stop", "F6"}}));
  EXPECT_EQ(windows.hotkeys->capture_row_, -1);
  cancel();
  show_recorder();
  ASSERT_TRUE(open(BoxKind::RecorderHotkeys));
  EXPECT_EQ(windows.hotkeys->title_, "Hotkeys setting");
  EXPECT_EQ(windows.hotkeys->rows_, (std::vector<HotkeyRow>{{"Playback/Stop", "Ctrl+1"}, {"Record/Stop", "Ctrl+3"}}));
}

TEST_F(HotkeysBoxTest, AnUnregisteredSlotReadsNone) {
  // A slot whose registration was refused at start is shown as None rather than as its stored F6.
  ports->refuse(kF6, quelk::HotkeyError::already_registered());
  start();
  ASSERT_TRUE(open(BoxKind::ClickHotkeys));
  EXPECT_EQ(row_texts(), std::vector<std::string>{"None"});
}

// Traces a capture through to Ok. While a row captures, no hotkey is held. A refused key leaves
// the row waiting and adds one notice. An accepted key updates the row and re-registers the old
// F6. Only Ok swaps the registration, stores the setting and updates the main window's label.
TEST_F(HotkeysBoxTest, ACapturedKeyBecomesTheNewHotkeyOnOk) {
  start();
  ASSERT_TRUE(open(BoxKind::ClickHotkeys));
  capture(0);
  EXPECT_EQ(windows.hotkeys->capture_row_, 0);
  EXPECT_TRUE(held().empty());  // the keys reach the box, not the old hotkey

  type(false, false, true, "A");
  EXPECT_EQ(notice_texts(), std::vector<std::string>{kNotAHotkey});
  EXPECT_EQ(app().box.state, OpenBox::State::Capturing);  // the row keeps waiting

  type(false, false, false, fkey(13));
  EXPECT_EQ(app().box.state, OpenBox::State::Hotkeys);
  EXPECT_EQ(windows.hotkeys->capture_row_, -1);
  EXPECT_EQ(row_texts(), std::vector<std::string>{"F13"});
  EXPECT_EQ(held(), std::vector<Shortcut>{kF6});  // the old one is back in force until Ok

  accept();
  EXPECT_FALSE(app().box_open());
  EXPECT_EQ(app().settings.shortcut, Shortcut{ShortcutKey::f(13)});
  EXPECT_EQ(held(), std::vector<Shortcut>{Shortcut{ShortcutKey::f(13)}});
  EXPECT_EQ(windows.main->shortcut_text_, "F13");
  // Still only the earlier refusal notice: a successful Ok adds none of its own.
  EXPECT_EQ(notice_texts().size(), 1u);
}

// Typing back the hotkey already in force clears the row's pending flag, so no change to the same
// value is left waiting for Ok.
TEST_F(HotkeysBoxTest, TypingTheHotkeyInForceAgainIsNoChange) {
  start();
  ASSERT_TRUE(open(BoxKind::ClickHotkeys));
  capture(0);
  type(true, false, false, "Q");
  EXPECT_EQ(row_texts(), std::vector<std::string>{"Ctrl+Q"});
  capture(0);
  type(false, false, false, fkey(6));
  EXPECT_FALSE(app().box.rows[0].pending);
  EXPECT_EQ(row_texts(), std::vector<std::string>{"F6"});
}

// Ok is ignored while a row is still capturing: the box stays open and visible, in the Capturing
// state, with no notice.
TEST_F(HotkeysBoxTest, OkWhileARowWaitsForAKeyDoesNothing) {
  start();
  ASSERT_TRUE(open(BoxKind::ClickHotkeys));
  capture(0);
  accept();
  EXPECT_TRUE(app().box_open());
  EXPECT_EQ(app().box.state, OpenBox::State::Capturing);
  EXPECT_TRUE(windows.hotkeys->win.visible);
  EXPECT_TRUE(notice_texts().empty());
}

// Clashes are checked against all three slots, not only the rows of the open box. F6 typed for
// Play collides with Click's shortcut, so Ok is refused, the box stays open and Play keeps holding
// Ctrl+1.
TEST_F(HotkeysBoxTest, EqualHotkeysAreRefusedEvenAgainstClickFromTheRecorderBox) {
  start();
  show_recorder();
  ASSERT_TRUE(open(BoxKind::RecorderHotkeys));
  capture(0);
  type(false, false, false, fkey(6));  // Click's shortcut for Play
  accept();
  EXPECT_EQ(notice_texts(), std::vector<std::string>{"Each hotkey must be different from the others."});
  EXPECT_TRUE(app().box_open());
  EXPECT_EQ(app().settings.play_shortcut, kCtrl1);
  EXPECT_TRUE(holds(kCtrl1));
}

// Ok takes both rows as one change, so swapping Ctrl+1 and Ctrl+3 is not refused as a clash with
// the other row's old value, and Play ends up registered under its new shortcut.
TEST_F(HotkeysBoxTest, TwoRowsSwappedAreTakenTogether) {
  start();
  show_recorder();
  ASSERT_TRUE(open(BoxKind::RecorderHotkeys));
  capture(0);
  type(true, false, false, "3");
  capture(1);
  type(true, false, false, "1");
  accept();
  EXPECT_FALSE(app().box_open());
  EXPECT_EQ(app().settings.play_shortcut, kCtrl3);
  EXPECT_EQ(app().settings.record_shortcut, kCtrl1);
  EXPECT_EQ(windows.recorder->play_shortcut_text_, "Ctrl+3");
  EXPECT_EQ(ports->id_of(HotkeySlot::Play).has_value(), true);
}

// Another program holds Ctrl+Q; the recorder's hotkeys box has it typed for Play.
class RefusedPlay : public HotkeysBoxTest {
 protected:
  // Leaves the box with row 0 holding Ctrl+Q as a pending change (the lower-case q is stored
  // upper-case), so each test only decides what happens on Ok.
  void SetUp() override {
    ports->refuse(ctrl_q, quelk::HotkeyError::already_registered());
    start();
    show_recorder();
    ASSERT_TRUE(open(BoxKind::RecorderHotkeys));
    capture(0);
    type(true, false, false, "q");
  }
  const Shortcut ctrl_q{ShortcutKey::letter('Q'), true, false, false};
};

// After the refusal the old Ctrl+1 is registered again, the pending row is dropped and both rows
// show the shortcuts in force, while the box stays open for another try.
TEST_F(RefusedPlay, KeepsTheOldOne) {
  accept();
  EXPECT_EQ(notice_texts(),
            std::vector<std::string>{"Ctrl+Q is being used by another program. Your hotkey is still Ctrl+1."});
  EXPECT_TRUE(app().box_open());
  EXPECT_EQ(app().settings.play_shortcut, kCtrl1);
  EXPECT_TRUE(app().hotkey_registered[1]);
  EXPECT_TRUE(holds(kCtrl1));
  EXPECT_FALSE(holds(ctrl_q));
  EXPECT_FALSE(app().box.rows[0].pending);
  EXPECT_EQ(row_texts(), (std::vector<std::string>{"Ctrl+1", "Ctrl+3"}));
}

// When the old shortcut cannot be restored either, each of the two shortcuts gets its own notice,
// Play ends up unregistered, and the log line names both keys and the slot.
TEST_F(RefusedPlay, AHotkeyLostOnTheWayBackIsNamedAndLogged) {
  // Meanwhile another program took Ctrl+1, so Play cannot get its old shortcut back.
  ports->refuse(kCtrl1, quelk::HotkeyError::already_registered());
  accept();
  EXPECT_EQ(notice_texts(),
            (std::vector<std::string>{"Ctrl+Q is being used by another program. Choose a different hotkey.",
                                      "Ctrl+1 is being used by another program. Choose a different hotkey."}));
  EXPECT_FALSE(app().hotkey_registered[1]);
  // The recorder's label is emptied rather than left showing a shortcut that is no longer held.
  EXPECT_EQ(windows.recorder->play_shortcut_text_, "");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "the shortcut Ctrl+1 for Play could not be registered again after Ctrl+Q was refused");
}

// Play starts out equal to Click and so unregistered. Once Click moves to F7, the same Ok also
// registers Play on F6, with no notice.
TEST_F(HotkeysBoxTest, ASlotHeldBackByAnEqualShortcutIsFreedWhenTheOtherChanges) {
  quelk::Settings s;
  s.play_shortcut = kF6;  // equal to Click: Play stays unregistered
  start(s);
  show_recorder();
  EXPECT_FALSE(app().hotkey_registered[1]);
  ASSERT_TRUE(open(BoxKind::ClickHotkeys));
  capture(0);
  type(false, false, false, fkey(7));
  accept();
  EXPECT_FALSE(app().box_open());
  EXPECT_TRUE(app().hotkey_registered[0]);
  EXPECT_TRUE(app().hotkey_registered[1]);
  EXPECT_TRUE(holds(kF6));
  EXPECT_TRUE(holds(Shortcut{ShortcutKey::f(7)}));
  EXPECT_TRUE(notice_texts().empty());
}

// Esc works in two steps: the first ends the capture and puts F6 back while the box stays open,
// the second closes the box and hides its window.
TEST_F(HotkeysBoxTest, EscEndsACaptureFirstThenClosesTheBox) {
  start();
  ASSERT_TRUE(open(BoxKind::ClickHotkeys));
  capture(0);
  dispatch->run_on_app([](App& a, AppHandles& h) { a.escape_hotkeys_box(h); });
  EXPECT_TRUE(app().box_open());
  EXPECT_EQ(app().box.state, OpenBox::State::Hotkeys);
  EXPECT_EQ(held(), std::vector<Shortcut>{kF6});
  dispatch->run_on_app([](App& a, AppHandles& h) { a.escape_hotkeys_box(h); });
  EXPECT_FALSE(app().box_open());
  EXPECT_FALSE(windows.hotkeys->win.visible);
}

// Closing while row 0 captures restores the held F6 and discards the Ctrl+Q typed before, so the
// stored shortcut is unchanged.
TEST_F(HotkeysBoxTest, ClosingWhileCapturingPutsTheHotkeysBackAndDropsThePendingOne) {
  start();
  ASSERT_TRUE(open(BoxKind::ClickHotkeys));
  capture(0);
  type(true, false, false, "Q");
  capture(0);
  cancel();
  EXPECT_FALSE(app().box_open());
  EXPECT_EQ(app().settings.shortcut, kF6);
  EXPECT_EQ(held(), std::vector<Shortcut>{kF6});
}

// Record was refused at start, so ending the capture gives no warning for it. Click was registered
// before, but F6 was taken meanwhile, so putting it back fails with one notice. Play's Ctrl+1
// comes back.
TEST_F(HotkeysBoxTest, EndingACaptureWarnsOnlyForASlotThatWasRegisteredBefore) {
  ports->refuse(kCtrl3, quelk::HotkeyError::already_registered());
  start();
  show_recorder();
  EXPECT_FALSE(app().hotkey_registered[2]);
  ASSERT_TRUE(open(BoxKind::RecorderHotkeys));
  capture(1);
  ports->refuse(kF6, quelk::HotkeyError::already_registered());  // taken while the box captured
  dispatch->run_on_app([](App& a, AppHandles& h) { a.escape_hotkeys_box(h); });
  EXPECT_EQ(notice_texts(),
            std::vector<std::string>{"F6 is being used by another program. Choose a different hotkey."});
  EXPECT_FALSE(app().hotkey_registered[0]);
  EXPECT_TRUE(app().hotkey_registered[1]);
}

}  // namespace
}  // namespace pelorin::testing
