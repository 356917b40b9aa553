// The option boxes as the controller meets them: through their bridges, with real key events (held
// keys repeat, and the platform's texts for Ctrl with a letter are control characters, which Qt Quick
// Test cannot type) and through assistive technology.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "qt/qml_windows.hpp"

namespace {

using pelorin::HotkeyRow;

// The text a key press of an F key carries to the controller, as UTF-8.
std::string function_key_text(int n) { return QString(QChar(0xF704 + n - 1)).toStdString(); }

// Filled by the callbacks the fixtures install. Each tuple in keys holds ctrl, alt, shift and the
// key's text of one reported press, in the order reported. rows lists the rows whose button was
// pressed.
struct Reports {
  std::vector<std::tuple<bool, bool, bool, std::string>> keys;
  std::vector<std::int32_t> rows;
  int escapes = 0;
  int oks = 0;
  int cancels = 0;
};

// The ten windows as the program makes them; each test drives one box through its bridge.
class BoxBridge : public ::testing::Test {
 protected:
  // Kept out of SetUp so that each fixture picks its box after the windows exist. Callers wrap it
  // in ASSERT_NO_FATAL_FAILURE because a failed ASSERT here returns only from this helper and
  // leaves windows empty.
  void make_windows() {
    engine.addImportPath(QStringLiteral("qrc:/ui"));
    auto made = pelorin::make_qml_windows(engine);
    ASSERT_TRUE(made) << made.error();
    windows = std::move(made.value());
  }
  // The window of the component `name`, shown and active.
  QQuickWindow* show(pelorin::WindowBase& bridge, const char* name) {
    // Windows are matched by class name, which for a QML component starts with the component's
    // name. The added underscore keeps "SpeedBox" from matching a longer name that merely begins
    // with it, and when several match, the last one found is returned.
    EXPECT_TRUE(bridge.window().show());
    QQuickWindow* found = nullptr;
    for (QWindow* w : QGuiApplication::topLevelWindows())
      if (QString::fromLatin1(w->metaObject()->className()).startsWith(QLatin1String(name) + QLatin1Char('_')))
        found = qobject_cast<QQuickWindow*>(w);
    EXPECT_NE(found, nullptr) << name;
    if (!found) return nullptr;
    // Activation is asked for and pending events are processed once, so key events sent afterwards
    // meet a focus item; nothing waits longer for the activation itself.
    found->requestActivate();
    QCoreApplication::processEvents();
    return found;
  }

  // By object name among the visual descendants (a Repeater's rows are not QObject children).
  static QQuickItem* find(QQuickItem* parent, const QString& name) {
    // Depth first in child order: a match deep under an earlier child wins over a later sibling,
    // and the first match ends the search.
    for (QQuickItem* child : parent->childItems()) {
      if (child->objectName() == name) return child;
      if (QQuickItem* found = find(child, name)) return found;
    }
    return nullptr;
  }
  // Searches the shown window's content item unless a parent is given, so show must have set qml
  // first. A missing item is a non-fatal failure naming it, and nullptr comes back.
  QQuickItem* item(const char* name, QQuickItem* parent = nullptr) {
    QQuickItem* found = find(parent ? parent : qml->contentItem(), QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  void press(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text, bool repeat = false) {
    // Sent to the window rather than to an item, so the window hands it to whichever item has the
    // active focus, as a real key press would go.
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text, repeat);
    QCoreApplication::sendEvent(qml, &event);
  }
  // A key held down: the press, three repeats, the release.
  void hold(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    // One press then three auto-repeats, so a component that acts on repeats acts four times and
    // one that ignores them acts once.
    for (bool repeat : {false, true, true, true}) press(key, modifiers, text, repeat);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(qml, &release);
  }

  // Kept in the fixture so the callbacks capturing this reach it for the whole test; windows stays
  // empty until make_windows, and qml stays null until show.
  Reports reports;
  QQmlEngine engine;
  std::optional<pelorin::UiWindows> windows;
  QQuickWindow* qml = nullptr;
};

class HotkeysBoxBridge : public BoxBridge {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(make_windows());
    box = windows->hotkeys.get();
    // The row, key and Esc callbacks are given in that order; set_box_callbacks takes Ok and
    // Cancel.
    box->set_callbacks({[this](std::int32_t row) { reports.rows.push_back(row); },
                        [this](bool ctrl, bool alt, bool shift, std::string key) {
                          reports.keys.emplace_back(ctrl, alt, shift, std::move(key));
                        },
                        [this] { ++reports.escapes; }});
    box->set_box_callbacks({[this] { ++reports.oks; }, [this] { ++reports.cancels; }});
    box->set_title("Hotkeys setting");
    // Two rows, and capture row -1 means no row waits for a key.
    box->set_rows({{"Playback/Stop", "Ctrl+1"}, {"Record/Stop", "Ctrl+3"}});
    box->set_capture_row(-1);
    qml = show(*box, "HotkeysBox");
    ASSERT_NE(qml, nullptr);
  }

  // Rows are found by the object names row_0, row_1 and so on; row_text reads the shortcut text
  // inside the given row.
  QQuickItem* row(int i) { return item(("row_" + std::to_string(i)).c_str()); }
  QString row_text(int i) { return item("shortcut_text", row(i))->property("text").toString(); }

  pelorin::HotkeysBox* box = nullptr;
};

TEST_F(HotkeysBoxBridge, ShowsTheControllersRowsAndReplacesOneInPlace) {
  EXPECT_EQ(qml->title(), QStringLiteral("Hotkeys setting"));
  EXPECT_EQ(row_text(0), QStringLiteral("Ctrl+1"));
  EXPECT_EQ(row_text(1), QStringLiteral("Ctrl+3"));
  EXPECT_EQ(item("row_button", row(1))->property("text").toString(), QStringLiteral("Record/Stop"));

  QQuickItem* button = item("row_button", row(0));
  button->forceActiveFocus(Qt::TabFocusReason);
  // The focus check after this replace shows whether the row was updated in place or rebuilt.
  box->set_row(0, {"Playback/Stop", "Ctrl+Alt+Q"});
  EXPECT_EQ(row_text(0), QStringLiteral("Ctrl+Alt+Q"));
  EXPECT_TRUE(button->hasActiveFocus()) << "a row replaced in place keeps the focus where it is";
  // Index 2 lies past the two rows; the check after it shows that row 1 kept its text.
  box->set_row(2, {"Nothing", "F1"});
  EXPECT_EQ(row_text(1), QStringLiteral("Ctrl+3"));

  box->set_capture_row(1);
  EXPECT_EQ(row_text(1), QStringLiteral("Press a key"));
  box->set_capture_row(-1);
  EXPECT_EQ(row_text(1), QStringLiteral("Ctrl+3"));
}

TEST_F(HotkeysBoxBridge, ANewListTakesTheFocusToTheKeyHandler) {
  item("row_button", row(1))->forceActiveFocus(Qt::TabFocusReason);
  box->set_title("Hotkey setting");
  // One row replaces the two, so row_1 disappears along with the focused button, and the focus is
  // expected on key_handler.
  box->set_rows({{"Start / Stop", "F6"}});
  QCoreApplication::processEvents();
  EXPECT_EQ(qml->activeFocusItem(), item("key_handler"));
  EXPECT_EQ(row_text(0), QStringLiteral("F6"));
  EXPECT_EQ(find(qml->contentItem(), QStringLiteral("row_1")), nullptr);
  EXPECT_EQ(qml->title(), QStringLiteral("Hotkey setting"));
}

// capture_row -1 means no row captures. escapes and keys are what a single hold must report; the
// test doubles them when it holds the key twice.
struct HeldCase {
  const char* name;
  int capture_row;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  const char* text;
  int escapes;
  std::vector<std::tuple<bool, bool, bool, std::string>> keys;
};

class HeldKeyInHotkeysBox : public HotkeysBoxBridge, public ::testing::WithParamInterface<HeldCase> {};

// Whatever holds the focus and however long the key is held, the box reports a press once.
TEST_P(HeldKeyInHotkeysBox, ReportsThePressOnce) {
  const HeldCase& c = GetParam();
  box->set_capture_row(c.capture_row);
  hold(c.key, c.modifiers, QString::fromUtf8(c.text));
  // Again with the capturing row's button holding the focus, as after the click that started it.
  if (c.capture_row >= 0) {
    item("row_button", row(c.capture_row))->forceActiveFocus(Qt::MouseFocusReason);
    hold(c.key, c.modifiers, QString::fromUtf8(c.text));
  }
  // Two holds when a row captures, one otherwise. For ctrl_letter with capture row 1, the expected
  // keys are two copies of {true, false, false, "a"}, and escapes stays 0.
  const int times = c.capture_row >= 0 ? 2 : 1;
  EXPECT_EQ(reports.escapes, c.escapes * times);
  std::vector<std::tuple<bool, bool, bool, std::string>> expected;
  for (int i = 0; i < times; ++i) expected.insert(expected.end(), c.keys.begin(), c.keys.end());
  EXPECT_EQ(reports.keys, expected);
  // Here Esc goes to the Esc callback rather than to Cancel. Keys reported while capturing press
  // no row button, even Space on the focused button.
  EXPECT_EQ(reports.cancels, 0);
  EXPECT_TRUE(reports.rows.empty());
}

using K = std::tuple<bool, bool, bool, std::string>;
// When idle, only Esc is reported; Ctrl+A reports nothing. While capturing, Meta is not among the
// flags (meta_f2 reports all three false), F-keys carry function_key_text's character, Left
// carries empty text, and a modifier or AltGr held alone reports nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, HeldKeyInHotkeysBox,
    ::testing::Values(
        HeldCase{"escape_idle", -1, Qt::Key_Escape, Qt::NoModifier, "\x1b", 1, {}},
        HeldCase{"letter_idle", -1, Qt::Key_A, Qt::ControlModifier, "\x01", 0, {}},
        HeldCase{"escape_capturing", 0, Qt::Key_Escape, Qt::NoModifier, "\x1b", 1, {}},
        // The platform reports Ctrl with a letter as a control character; the key's own character goes on.
        HeldCase{"ctrl_letter", 1, Qt::Key_A, Qt::ControlModifier, "\x01", 0, {K{true, false, false, "a"}}},
        HeldCase{"ctrl_shift_letter", 1, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, "\x01", 0,
                 {K{true, false, true, "A"}}},
        HeldCase{"ctrl_digit_without_text", 0, Qt::Key_2, Qt::ControlModifier, "", 0, {K{true, false, false, "2"}}},
        HeldCase{"space_on_the_button", 0, Qt::Key_Space, Qt::NoModifier, " ", 0, {K{false, false, false, " "}}},
        HeldCase{"f13", 0, Qt::Key_F13, Qt::NoModifier, "", 0, {K{false, false, false, function_key_text(13)}}},
        HeldCase{"meta_f2", 0, Qt::Key_F2, Qt::MetaModifier, "", 0, {K{false, false, false, function_key_text(2)}}},
        HeldCase{"arrow_without_text", 0, Qt::Key_Left, Qt::NoModifier, "", 0, {K{false, false, false, ""}}},
        HeldCase{"altgr_alone", 0, Qt::Key_AltGr, Qt::NoModifier, "", 0, {}},
        HeldCase{"windows_key_alone", 0, Qt::Key_Super_L, Qt::MetaModifier, "", 0, {}},
        HeldCase{"right_windows_key_alone", 0, Qt::Key_Super_R, Qt::MetaModifier, "", 0, {}},
        HeldCase{"shift_alone", 1, Qt::Key_Shift, Qt::ShiftModifier, "", 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

QAccessibleInterface* accessible(QQuickItem* item) { return QAccessible::queryAccessibleInterface(item); }

// The ASSERTs end only this helper, so a missing interface fails the test while the caller goes
// on.
void press_action(QQuickItem* item) {
  QAccessibleInterface* a = accessible(item);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->actionInterface(), nullptr);
  a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

TEST_F(HotkeysBoxBridge, AssistiveTechnologySeesRowsAndButtons) {
  QAccessibleInterface* button = accessible(item("row_button", row(1)));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->role(), QAccessible::Button);
  EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Record/Stop"));
  EXPECT_FALSE(button->state().checkable);
  QAccessibleInterface* text = accessible(item("shortcut_text", row(1)));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->role(), QAccessible::StaticText);
  EXPECT_EQ(text->text(QAccessible::Name), QStringLiteral("Ctrl+3"));
  // The interface fetched before the capture reports the new text, so the accessible name follows
  // the row.
  box->set_capture_row(1);
  EXPECT_EQ(text->text(QAccessible::Name), QStringLiteral("Press a key"));

  press_action(item("row_button", row(1)));
  press_action(item("row_button", row(0)));  // disabled while row 1 captures
  EXPECT_EQ(reports.rows, std::vector<std::int32_t>{1});
  // Ok is ignored too while a row captures.
  press_action(item("ok_button"));
  EXPECT_EQ(reports.oks, 0);
  box->set_capture_row(-1);
  // With the capture ended, row 0's button, Ok and Cancel each act once.
  press_action(item("row_button", row(0)));
  press_action(item("ok_button"));
  press_action(item("cancel_button"));
  EXPECT_EQ(reports.rows, (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(reports.oks, 1);
  EXPECT_EQ(reports.cancels, 1);
  EXPECT_EQ(accessible(item("ok_button"))->text(QAccessible::Name), QStringLiteral("Ok"));
  EXPECT_EQ(accessible(item("cancel_button"))->text(QAccessible::Name), QStringLiteral("Cancel"));
}

// The option boxes answer Esc like Cancel, once however long it is held, wherever the focus is.
struct EscapeCase {
  const char* name;
  // Both picks the bridge below and is the prefix show looks for in window class names.
  const char* component;
  const char* focus;  // empty: the key handler
};

class HeldEscapeInBox : public BoxBridge, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(HeldEscapeInBox, CancelsOnce) {
  ASSERT_NO_FATAL_FAILURE(make_windows());
  const EscapeCase& c = GetParam();
  const std::string component = c.component;
  // Any name not listed, ViewBox here, falls through to the view box.
  pelorin::OptionBox* box = component == "SpeedBox"       ? static_cast<pelorin::OptionBox*>(windows->speed.get())
                            : component == "RepeatBox"    ? static_cast<pelorin::OptionBox*>(windows->repeat.get())
                            : component == "RecordingBox" ? static_cast<pelorin::OptionBox*>(windows->recording.get())
                            : component == "OtherBox"     ? static_cast<pelorin::OptionBox*>(windows->other.get())
                                                          : windows->view.get();
  box->set_box_callbacks({[this] { ++reports.oks; }, [this] { ++reports.cancels; }});
  qml = show(*box, c.component);
  ASSERT_NE(qml, nullptr);
  // A non-empty focus names the item to focus; an empty one leaves the focus where showing the box
  // put it.
  if (*c.focus) item(c.focus)->forceActiveFocus(Qt::TabFocusReason);
  // Plain and Shift+Esc are each held once, and despite the repeats each hold must cancel exactly
  // once: two cancels and no Ok.
  hold(Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
  hold(Qt::Key_Escape, Qt::ShiftModifier, QStringLiteral("\x1b"));
  EXPECT_EQ(reports.cancels, 2);
  EXPECT_EQ(reports.oks, 0);
}

// SpeedBox, ViewBox, RepeatBox and OtherBox are each tried with the key handler focused and with
// one of their controls focused; RecordingBox is tried only with delays_check focused.
INSTANTIATE_TEST_SUITE_P(Boxes, HeldEscapeInBox,
                         ::testing::Values(EscapeCase{"speed", "SpeedBox", ""},
                                           EscapeCase{"speed_slider", "SpeedBox", "speed_slider"},
                                           EscapeCase{"view", "ViewBox", ""},
                                           EscapeCase{"view_check_box", "ViewBox", "recording_check"},
                                           EscapeCase{"view_ok", "ViewBox", "ok_button"},
                                           EscapeCase{"repeat", "RepeatBox", ""},
                                           EscapeCase{"repeat_choice", "RepeatBox", "until_stopped_choice"},
                                           EscapeCase{"recording", "RecordingBox", "delays_check"},
                                           EscapeCase{"other", "OtherBox", ""},
                                           EscapeCase{"other_check_box", "OtherBox", "sharing_check"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoxBridge, SpeedTravelsBothWaysAndFollowsAssistiveTechnology) {
  ASSERT_NO_FATAL_FAILURE(make_windows());
  pelorin::SpeedBox& box = *windows->speed;
  qml = show(box, "SpeedBox");
  ASSERT_NE(qml, nullptr);
  // The box starts at 3, and set_speed(5) must move the slider to 5.
  EXPECT_EQ(box.speed(), 3);
  box.set_speed(5);
  QQuickItem* slider = item("speed_slider");
  EXPECT_EQ(slider->property("value").toDouble(), 5.0);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(slider);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Slider);
  // The name gives the step's multiplier, not the step: step 5 reads 3× here, and step 2 reads ¾×
  // below.
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Speed: 3×"));
  ASSERT_NE(a->actionInterface(), nullptr);
  // Increase goes from 5 to 6, a second increase stays at 6, so 6 is the top step; decrease
  // returns to 5.
  a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_EQ(box.speed(), 6);
  a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_EQ(box.speed(), 6);
  a->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
  EXPECT_EQ(box.speed(), 5);
  ASSERT_NE(a->valueInterface(), nullptr);
  // 1.6 becomes 2, not the 1 that dropping the fraction would give, and both the box and the
  // slider then report 2.
  a->valueInterface()->setCurrentValue(1.6);
  EXPECT_EQ(box.speed(), 2);
  EXPECT_EQ(slider->property("value").toDouble(), 2.0);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Speed: ¾×"));
}

TEST_F(BoxBridge, ViewOptionsAreTheCheckBoxesOwnState) {
  ASSERT_NO_FATAL_FAILURE(make_windows());
  pelorin::ViewBox& box = *windows->view;
  qml = show(box, "ViewBox");
  ASSERT_NE(qml, nullptr);
  box.set_minimize_playing(true);
  EXPECT_TRUE(item("playing_check")->property("checked").toBool());
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item("recording_check"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::CheckBox);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Minimized when recording"));
  ASSERT_NE(a->actionInterface(), nullptr);
  // Toggling recording_check sets minimize_recording and leaves the playing option set just
  // before, so each check box keeps its own state.
  a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(box.minimize_recording());
  EXPECT_TRUE(box.minimize_playing());
  box.set_minimize_playing(false);
  EXPECT_FALSE(box.minimize_playing());
  EXPECT_FALSE(item("playing_check")->property("checked").toBool());
}

// The countdown notice answers a held Esc once, with the focus where it appears and on its button.
TEST_F(BoxBridge, ACountdownIsCalledOffOncePerEscPress) {
  ASSERT_NO_FATAL_FAILURE(make_windows());
  pelorin::CountdownBox& notice = *windows->countdown;
  notice.set_cancel_clicked([this] { ++reports.cancels; });
  // Action 2 with 10 seconds shows the playback-finished message; 1 second further down switches
  // it to the singular.
  notice.set_action(2);
  notice.set_seconds_left(10);
  qml = show(notice, "CountdownBox");
  ASSERT_NE(qml, nullptr);
  EXPECT_EQ(qml->title(), QStringLiteral("Pelorin"));
  EXPECT_EQ(qml->activeFocusItem(), item("key_handler"));
  EXPECT_EQ(item("message_text")->property("text").toString(),
            QStringLiteral("Playback finished. Shutting down in 10 seconds."));
  hold(Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
  EXPECT_EQ(reports.cancels, 1);
  // The focus moves to the button and Shift is added; the second hold must still cancel exactly
  // once more.
  item("cancel_button")->forceActiveFocus(Qt::TabFocusReason);
  hold(Qt::Key_Escape, Qt::ShiftModifier, QStringLiteral("\x1b"));
  EXPECT_EQ(reports.cancels, 2);
  notice.set_seconds_left(1);
  EXPECT_EQ(item("message_text")->property("text").toString(),
            QStringLiteral("Playback finished. Shutting down in 1 second."));
}

// A start with the system that this copy may not change cannot be toggled by assistive technology
// either; once the controller allows it, the accessible toggle works like a click.
TEST_F(BoxBridge, TheDisabledStartWithTheSystemIgnoresAssistiveTechnology) {
  ASSERT_NO_FATAL_FAILURE(make_windows());
  pelorin::OtherBox& box = *windows->other;
  // The box starts checked and locked, so neither accessible action may clear start_with_windows.
  box.set_start_with_windows(true);
  box.set_can_change_startup(false);
  qml = show(box, "OtherBox");
  ASSERT_NE(qml, nullptr);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item("startup_check"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::CheckBox);
  ASSERT_NE(a->actionInterface(), nullptr);
  for (const QString& action : {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
    a->actionInterface()->doAction(action);
    EXPECT_TRUE(box.start_with_windows()) << action.toStdString();
  }
  // Once changes are allowed, one accessible toggle clears it, as a click would.
  box.set_can_change_startup(true);
  a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_FALSE(box.start_with_windows());
  // The other check boxes answer as usual.
  QAccessibleInterface* balloon = QAccessible::queryAccessibleInterface(item("notify_check"));
  ASSERT_NE(balloon, nullptr);
  EXPECT_EQ(balloon->text(QAccessible::Name), QStringLiteral("Display balloon tip"));
  // notify starts set, so one toggle leaves it false.
  balloon->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_FALSE(box.notify());
}

// The values the controller writes are the controls' own states, read back unchanged.
TEST_F(BoxBridge, RepeatRecordingAndOtherValuesTravelBothWays) {
  ASSERT_NO_FATAL_FAILURE(make_windows());
  pelorin::RepeatBox& repeat = *windows->repeat;
  repeat.set_counted(false);
  // The count is a string and must come back exactly as written, all seven digits included.
  repeat.set_count("9999999");
  repeat.set_gap_on(true);
  repeat.set_gap_hours("1");
  repeat.set_gap_minutes("2");
  repeat.set_gap_seconds("3");
  EXPECT_FALSE(repeat.counted());
  EXPECT_EQ(repeat.count(), "9999999");
  EXPECT_TRUE(repeat.gap_on());
  // The three gap strings are compared joined, so "123" checks hours, minutes and seconds in order
  // with one comparison.
  EXPECT_EQ(repeat.gap_hours() + repeat.gap_minutes() + repeat.gap_seconds(), "123");
  pelorin::RecordingBox& recording = *windows->recording;
  recording.set_clicks(false);
  recording.set_delays(false);
  EXPECT_FALSE(recording.clicks());
  // moves is never set here and must read true; start_with_windows at the end likewise reads false
  // without being set.
  EXPECT_TRUE(recording.moves());
  EXPECT_FALSE(recording.delays());
  pelorin::OtherBox& other = *windows->other;
  other.set_on_finish(6);
  other.set_notify(false);
  other.set_usage_data(false);
  other.set_sharing(true);
  EXPECT_EQ(other.on_finish(), 6);
  EXPECT_FALSE(other.notify());
  EXPECT_FALSE(other.usage_data());
  EXPECT_TRUE(other.sharing());
  EXPECT_FALSE(other.start_with_windows());
}

}  // namespace
