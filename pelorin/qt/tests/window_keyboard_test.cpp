// The program's windows as keyboard users and assistive technology meet them:
// the order in which Tab visits the controls, the keys that act on each, and the press and toggle
// actions of the accessible interfaces, which a disabled control refuses.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ui_contracts/windows.hpp"

namespace {

// One of the program's windows, built from the compiled-in UI, shown and active.
class WindowScene {
 public:
  // Each scene owns its engine and the created root object. window_ stays null when creation fails
  // or when the root is not a QQuickWindow. ADD_FAILURE only records a non-fatal failure, so every
  // caller must check window() before going on.
  explicit WindowScene(const char* name) {
    // As with a screen reader running: the toolkit's controls report their states only then.
    QAccessible::setActive(true);
    // Lets the components under qrc:/ui resolve their imports.
    engine_.addImportPath(QStringLiteral("qrc:/ui"));
    // For example, AboutBox loads qrc:/ui/AboutBox.qml.
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/ui/%1.qml").arg(QLatin1String(name))));
    // create() returns null on error; the unique_ptr then holds nothing, and the check below
    // reports the component's errors.
    object_.reset(component.create());
    window_ = qobject_cast<QQuickWindow*>(object_.get());
    if (!window_) {
      ADD_FAILURE() << component.errorString().toStdString();
      return;
    }
  }

  // Shows the window and waits until it has the keyboard.
  bool show() {
    window_->show();
    window_->requestActivate();
    // False when the window never becomes active within QTest's default wait, which the callers
    // turn into an ASSERT failure.
    return QTest::qWaitForWindowActive(window_);
  }

  // The main window in one state of the run: clicking, or busy recording or playing back.
  bool show_in_state(bool clicking, bool recorder_busy) {
    set("clicking", clicking);
    set("recorder_busy", recorder_busy);
    // The properties are written before the window is shown, so its first frame already reflects
    // the state.
    return show();
  }

  QQuickWindow* window() const { return window_; }

  // Finds the first descendant with this object name; a missing one is recorded as a test failure
  // and comes back as null.
  QQuickItem* part(const QString& name) const {
    QQuickItem* found = find(window_->contentItem(), name);
    if (!found) ADD_FAILURE() << "no element " << name.toStdString();
    return found;
  }

  // The item that takes the keyboard for `name`: the line edit of a field, the button of a transport
  // button, else the element itself.
  QQuickItem* focus_target(const QString& name) const {
    QQuickItem* item = part(name);
    if (!item) return nullptr;
    // A field exposes its inner editor through a line_edit property and a transport button its
    // inner control through button; qvariant_cast yields null when the property is absent or holds
    // no item, so the loop falls through to the element itself.
    for (const char* inner : {"line_edit", "button"})
      if (auto* target = qvariant_cast<QQuickItem*>(item->property(inner))) return target;
    return item;
  }

  // The element whose focus target holds the keyboard focus, or the focus item's own name.
  QString focused(const std::vector<QString>& names) const {
    // Compares the window's active focus item with each name's focus target, in the order given.
    QQuickItem* active = window_->activeFocusItem();
    for (const QString& name : names)
      if (focus_target(name) == active) return name;
    return active ? QStringLiteral("<%1>").arg(active->objectName()) : QStringLiteral("<none>");
  }

  // setProperty on a name the window does not declare adds a dynamic property rather than failing,
  // so a misspelled name does not surface here.
  void set(const char* property, const QVariant& value) { window_->setProperty(property, value); }
  QVariant get(const char* property) const { return window_->property(property); }

  // QTest::keyClick sends a press and a release to the window, which delivers them to its active
  // focus item.
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(window_, key, modifiers); }

 private:
  // Depth-first, in child order; with duplicate names, the first reached wins.
  static QQuickItem* find(QQuickItem* parent, const QString& name) {
    for (QQuickItem* child : parent->childItems()) {
      if (child->objectName() == name) return child;
      if (QQuickItem* found = find(child, name)) return found;
    }
    return nullptr;
  }

  QQmlEngine engine_;
  // Declared after engine_, so the created object is destroyed before the engine that made it.
  std::unique_ptr<QObject> object_;
  QQuickWindow* window_ = nullptr;
};

// The main window's focusable elements in the order the keyboard visits them.
const std::vector<QString> kFocusOrder = {
    "hours_field",         "minutes_field", "seconds_field", "millis_field",   "offset_help_button",
    "vary_check",          "offset_field",  "button_combo",  "kind_combo",     "counted_radio",
    "count_field",         "until_stopped_radio",            "current_radio",  "picked_radio",
    "pick_button",         "spot_x_field",  "spot_y_field",  "start_button",   "stop_button",
    "hotkey_button",       "record_playback_button"};

struct FocusCase {
  // Lets gtest print the case by its name in failure messages.
  friend void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  bool clicking;
  bool recorder_busy;
  // Names in kFocusOrder that this state disables and Tab must skip.
  std::vector<QString> skipped;  // disabled in this state
};

class TabOrder : public ::testing::TestWithParam<FocusCase> {};

// Tab visits every enabled control once in the window's order and comes back to the first; Shift+Tab
// walks the same ring the other way.
TEST_P(TabOrder, VisitsTheEnabledControlsInOrder) {
  const FocusCase& c = GetParam();
  WindowScene scene("AppWindow");
  ASSERT_NE(scene.window(), nullptr);
  ASSERT_TRUE(scene.show_in_state(c.clicking, c.recorder_busy));
  std::vector<QString> expected;
  // Keeps kFocusOrder's order. Idle: 21 names minus stop_button leaves 20; recorder_busy leaves
  // 17; clicking leaves 3: offset_help_button, stop_button and record_playback_button.
  for (const QString& name : kFocusOrder)
    if (std::find(c.skipped.begin(), c.skipped.end(), name) == c.skipped.end()) expected.push_back(name);

  // Focus starts on the first enabled control, so the walk starts from a known place.
  scene.focus_target(expected.front())->forceActiveFocus(Qt::TabFocusReason);
  // focused() gets the full kFocusOrder, not just the expected names, so a disabled control that
  // wrongly takes the focus shows up by its name.
  std::vector<QString> forward{scene.focused(kFocusOrder)};
  // One Tab per expected control: idle's 20 presses yield 21 entries, ending back on hours_field.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    scene.key(Qt::Key_Tab);
    forward.push_back(scene.focused(kFocusOrder));
  }
  std::vector<QString> ring = expected;
  // The ring closes on its first element, so a wrap that lands elsewhere fails.
  ring.push_back(expected.front());
  EXPECT_EQ(forward, ring);

  // Starts where the forward walk ended, on the first control, which is also the first element of
  // the reversed ring.
  std::vector<QString> backward{scene.focused(kFocusOrder)};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    scene.key(Qt::Key_Backtab, Qt::ShiftModifier);
    backward.push_back(scene.focused(kFocusOrder));
  }
  std::reverse(ring.begin(), ring.end());
  EXPECT_EQ(backward, ring);
}

// In the clicking state only the help button, Stop and Record & Playback remain in the ring.
INSTANTIATE_TEST_SUITE_P(
    States, TabOrder,
    ::testing::Values(
        FocusCase{"idle", false, false, {"stop_button"}},
        FocusCase{"recorder_busy", false, true, {"pick_button", "start_button", "stop_button", "hotkey_button"}},
        FocusCase{"clicking",
                  true,
                  false,
                  {"hours_field", "minutes_field", "seconds_field", "millis_field", "vary_check", "offset_field",
                   "button_combo", "kind_combo", "counted_radio", "count_field", "until_stopped_radio",
                   "current_radio", "picked_radio", "pick_button", "spot_x_field", "spot_y_field", "start_button",
                   "hotkey_button"}}),
    [](const auto& info) { return std::string(info.param.name); });

// What one key press on a focused control of the idle main window does.
struct KeyCase {
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* element;
  Qt::Key key;
  // Given through SIGNAL(), so QSignalSpy can find it by its signature.
  const char* signal;    // the window's callback that must fire once
  const char* property;  // a window property the action changes, or null
  QVariant value;
};

class KeyActivation : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyActivation, ActsOnTheFocusedControl) {
  const KeyCase& c = GetParam();
  WindowScene scene("AppWindow");
  ASSERT_NE(scene.window(), nullptr);
  ASSERT_TRUE(scene.show());
  QSignalSpy fired(scene.window(), c.signal);
  // Watched in every case, so a key that should only click a button is caught if it also reports a
  // settings edit.
  QSignalSpy edited(scene.window(), SIGNAL(settings_edited()));
  QQuickItem* target = scene.focus_target(c.element);
  ASSERT_NE(target, nullptr);
  target->forceActiveFocus(Qt::TabFocusReason);
  // Without the focus the key would go elsewhere, and the counts below would not test this
  // control.
  ASSERT_TRUE(target->hasActiveFocus());
  scene.key(c.key);
  EXPECT_EQ(fired.count(), 1);
  if (c.property) {
    EXPECT_EQ(scene.get(c.property), c.value);
  }
  // Only changes of a setting report an edit.
  if (QByteArray(c.signal) != QByteArray(SIGNAL(settings_edited()))) {
    EXPECT_EQ(edited.count(), 0);
  }
}

// Setting controls fire settings_edited and change one property, such as button becoming 1 after
// one Down on button_combo; buttons only fire their own click signal.
INSTANTIATE_TEST_SUITE_P(
    Controls, KeyActivation,
    ::testing::Values(
        KeyCase{"vary_check_space", "vary_check", Qt::Key_Space, SIGNAL(settings_edited()), "vary", true},
        KeyCase{"counted_radio_space", "counted_radio", Qt::Key_Space, SIGNAL(settings_edited()), "counted", true},
        KeyCase{"picked_radio_return", "picked_radio", Qt::Key_Return, SIGNAL(settings_edited()), "use_spot", true},
        KeyCase{"button_combo_down", "button_combo", Qt::Key_Down, SIGNAL(settings_edited()), "button", 1},
        KeyCase{"help_return", "offset_help_button", Qt::Key_Return, SIGNAL(random_offset_help_clicked()), nullptr,
                {}},
        KeyCase{"pick_space", "pick_button", Qt::Key_Space, SIGNAL(pick_location_clicked()), nullptr, {}},
        KeyCase{"start_space", "start_button", Qt::Key_Space, SIGNAL(start_clicked()), nullptr, {}},
        KeyCase{"hotkey_space", "hotkey_button", Qt::Key_Space, SIGNAL(hotkey_setting_clicked()), nullptr, {}},
        KeyCase{"record_playback_space", "record_playback_button", Qt::Key_Space,
                SIGNAL(record_playback_clicked()), nullptr, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every push button of the windows, focused, takes Return, Enter and Space alike: each press clicks it
// once, whichever kind of button it is.
struct ButtonCase {
  friend void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.window << "." << c.element; }
  const char* window;
  const char* element;
  const char* signal;
  // Property writes applied before the window is shown, such as has_recording for Play, because
  // without them the button is disabled and the test's enabled check fails.
  std::vector<std::pair<const char*, QVariant>> state;  // what the window shows, so the button is enabled
};

class ButtonKeys : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ButtonKeys, ReturnEnterAndSpaceEachClickTheFocusedButtonOnce) {
  const ButtonCase& c = GetParam();
  WindowScene scene(c.window);
  ASSERT_NE(scene.window(), nullptr);
  for (const auto& [property, value] : c.state) scene.set(property, value);
  ASSERT_TRUE(scene.show());
  QSignalSpy fired(scene.window(), c.signal);
  QQuickItem* button = scene.focus_target(c.element);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled());
  int expected = 0;
  // The expected count grows by one per key, so each of Return, Enter and Space must click exactly
  // once.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    SCOPED_TRACE(QTest::toString(key));
    // Focus is forced again before each key, so every key is pressed on this button whatever the
    // previous click did.
    button->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasActiveFocus());
    scene.key(key);
    EXPECT_EQ(fired.count(), ++expected);
  }
}

// Test names join window and element, such as AppWindow_start_button, so each case has its own
// name.
INSTANTIATE_TEST_SUITE_P(
    Buttons, ButtonKeys,
    ::testing::Values(
        ButtonCase{"AppWindow", "start_button", SIGNAL(start_clicked()), {}},
        ButtonCase{"AppWindow", "stop_button", SIGNAL(stop_clicked()), {{"clicking", true}}},
        ButtonCase{"AppWindow", "hotkey_button", SIGNAL(hotkey_setting_clicked()), {}},
        ButtonCase{"AppWindow", "record_playback_button", SIGNAL(record_playback_clicked()), {}},
        ButtonCase{"AppWindow", "pick_button", SIGNAL(pick_location_clicked()), {}},
        ButtonCase{"AppWindow", "offset_help_button", SIGNAL(random_offset_help_clicked()), {}},
        ButtonCase{"AboutBox", "check_button", SIGNAL(check_now_clicked()), {}},
        ButtonCase{"AboutBox", "restart_button", SIGNAL(restart_now_clicked()),
                   {{"update_state", static_cast<int>(pelorin::UpdateStateShown::Ready)}}},
        ButtonCase{"AboutBox", "close_button", SIGNAL(close_clicked()), {}},
        ButtonCase{"SpeedBox", "ok_button", SIGNAL(ok_clicked()), {}},
        ButtonCase{"SpeedBox", "cancel_button", SIGNAL(cancel_clicked()), {}},
        ButtonCase{"RecorderWindow", "play_button", SIGNAL(play_clicked()), {{"has_recording", true}}},
        ButtonCase{"RecorderWindow", "record_button", SIGNAL(record_clicked()), {}},
        ButtonCase{"RecorderWindow", "more_button", SIGNAL(help_clicked()), {{"help_available", true}}},
        ButtonCase{"CountdownBox", "cancel_button", SIGNAL(cancel_clicked()), {}}),
    [](const auto& info) { return std::string(info.param.window) + "_" + info.param.element; });

TEST(KeyActivation, CheckedRadioItemAndTypedDigitsReportOnlyRealChanges) {
  WindowScene scene("AppWindow");
  ASSERT_NE(scene.window(), nullptr);
  ASSERT_TRUE(scene.show());
  QSignalSpy edited(scene.window(), SIGNAL(settings_edited()));
  // "Repeat until stopped" is already chosen: Space changes nothing.
  scene.focus_target("until_stopped_radio")->forceActiveFocus(Qt::TabFocusReason);
  scene.key(Qt::Key_Space);
  EXPECT_EQ(edited.count(), 0);
  EXPECT_EQ(scene.get("counted"), false);
  // Tab on to the next control and type: the keys reach the field, not the radio item left behind.
  scene.key(Qt::Key_Tab);
  scene.key(Qt::Key_Tab);
  ASSERT_EQ(scene.focused(kFocusOrder), "picked_radio");
  scene.key(Qt::Key_Tab);
  scene.key(Qt::Key_Tab);
  ASSERT_EQ(scene.focused(kFocusOrder), "spot_x_field");
  // Minus and 7 make the text -7; each keystroke is a real change, so edited counts 2, and
  // use_spot stays false because typing in the field does not choose the picked location.
  scene.key(Qt::Key_Minus);
  scene.key(Qt::Key_7);
  EXPECT_EQ(scene.get("spot_x"), "-7");
  EXPECT_EQ(scene.get("use_spot"), false);
  EXPECT_EQ(edited.count(), 2);
}

// The accessible action of one main-window control, in one state of the window.
struct ActionCase {
  friend void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* element;
  bool clicking;
  bool recorder_busy;
  QString action;
  QAccessible::Role role;
  const char* label;
  const char* signal;
  // How many times the signal must fire: 0 when the state disables the control.
  int fired;
  const char* property;  // a window property the action changes, or null
  // Compared only when property is non-null.
  QVariant value;        // its value afterwards
};

class AccessibleAction : public ::testing::TestWithParam<ActionCase> {};

TEST_P(AccessibleAction, ActsOnlyWhileTheControlIsEnabled) {
  const ActionCase& c = GetParam();
  WindowScene scene("AppWindow");
  ASSERT_NE(scene.window(), nullptr);
  ASSERT_TRUE(scene.show_in_state(c.clicking, c.recorder_busy));
  QSignalSpy fired(scene.window(), c.signal);
  QQuickItem* item = scene.part(c.element);
  ASSERT_NE(item, nullptr);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
  ASSERT_NE(accessible, nullptr);
  // Role and name are what assistive technology announces for the control.
  EXPECT_EQ(accessible->role(), c.role);
  EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), c.label);
  QAccessibleActionInterface* actions = accessible->actionInterface();
  ASSERT_NE(actions, nullptr);
  // On failure the message lists the actions that are offered.
  EXPECT_TRUE(actions->actionNames().contains(c.action)) << actions->actionNames().join(',').toStdString();
  // The action runs whether or not the control is enabled; only the count shows whether the
  // control refused it.
  actions->doAction(c.action);
  EXPECT_EQ(fired.count(), c.fired);
  if (c.property) {
    EXPECT_EQ(scene.get(c.property), c.value);
  }
}

const QString kPress = QAccessibleActionInterface::pressAction();
const QString kToggle = QAccessibleActionInterface::toggleAction();
// Shared by the rows whose action edits a setting.
const char* const kEdited = SIGNAL(settings_edited());

// While clicking, the setting controls and Start refuse their actions, such as vary staying false
// with 0 edits. Stop acts only while clicking. Record & Playback and the help button still act
// while clicking.
INSTANTIATE_TEST_SUITE_P(
    Controls, AccessibleAction,
    ::testing::Values(
        ActionCase{"vary_toggle", "vary_check", false, false, kToggle, QAccessible::CheckBox, "Random offset + -",
                   kEdited, 1, "vary", true},
        ActionCase{"vary_press", "vary_check", false, false, kPress, QAccessible::CheckBox, "Random offset + -",
                   kEdited, 1, "vary", true},
        ActionCase{"vary_disabled", "vary_check", true, false, kToggle, QAccessible::CheckBox, "Random offset + -",
                   kEdited, 0, "vary", false},
        ActionCase{"counted_press", "counted_radio", false, false, kPress, QAccessible::RadioButton, "Repeat",
                   kEdited, 1, "counted", true},
        ActionCase{"counted_disabled", "counted_radio", true, false, kPress, QAccessible::RadioButton, "Repeat",
                   kEdited, 0, "counted", false},
        ActionCase{"picked_toggle", "picked_radio", false, false, kToggle, QAccessible::RadioButton,
                   "Picked location", kEdited, 1, "use_spot", true},
        ActionCase{"start_press", "start_button", false, false, kPress, QAccessible::Button, "Start",
                   SIGNAL(start_clicked()), 1, nullptr, {}},
        ActionCase{"start_disabled_clicking", "start_button", true, false, kPress, QAccessible::Button, "Start",
                   SIGNAL(start_clicked()), 0, nullptr, {}},
        ActionCase{"start_disabled_busy", "start_button", false, true, kPress, QAccessible::Button, "Start",
                   SIGNAL(start_clicked()), 0, nullptr, {}},
        ActionCase{"stop_disabled", "stop_button", false, false, kPress, QAccessible::Button, "Stop",
                   SIGNAL(stop_clicked()), 0, nullptr, {}},
        ActionCase{"stop_press", "stop_button", true, false, kPress, QAccessible::Button, "Stop",
                   SIGNAL(stop_clicked()), 1, nullptr, {}},
        ActionCase{"pick_press", "pick_button", false, false, kPress, QAccessible::Button, "Pick location",
                   SIGNAL(pick_location_clicked()), 1, nullptr, {}},
        ActionCase{"pick_disabled", "pick_button", false, true, kPress, QAccessible::Button, "Pick location",
                   SIGNAL(pick_location_clicked()), 0, nullptr, {}},
        ActionCase{"hotkey_press", "hotkey_button", false, false, kPress, QAccessible::Button, "Hotkey setting",
                   SIGNAL(hotkey_setting_clicked()), 1, nullptr, {}},
        ActionCase{"record_playback_while_clicking", "record_playback_button", true, false, kPress,
                   QAccessible::Button, "Record & Playback", SIGNAL(record_playback_clicked()), 1, nullptr, {}},
        ActionCase{"help_while_clicking", "offset_help_button", true, false, kPress, QAccessible::Button,
                   "About the random offset", SIGNAL(random_offset_help_clicked()), 1, nullptr, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccessibleState, CheckBoxAndRadioItemsReportTheirCheckedState) {
  WindowScene scene("AppWindow");
  ASSERT_NE(scene.window(), nullptr);
  ASSERT_TRUE(scene.show());
  QAccessibleInterface* vary = QAccessible::queryAccessibleInterface(scene.part("vary_check"));
  QAccessibleInterface* current = QAccessible::queryAccessibleInterface(scene.part("current_radio"));
  QAccessibleInterface* picked = QAccessible::queryAccessibleInterface(scene.part("picked_radio"));
  ASSERT_TRUE(vary && current && picked);
  // The checkbox must report that it can be checked at all, not just its current state.
  EXPECT_TRUE(vary->state().checkable);
  EXPECT_FALSE(vary->state().checked);
  EXPECT_TRUE(current->state().checked);
  EXPECT_FALSE(picked->state().checked);
  vary->actionInterface()->doAction(kToggle);
  // Pressing the picked radio item moves the check from current_radio to picked_radio, which shows
  // that the two form one exclusive group.
  picked->actionInterface()->doAction(kPress);
  EXPECT_TRUE(vary->state().checked);
  EXPECT_FALSE(current->state().checked);
  EXPECT_TRUE(picked->state().checked);
  // Toggled back by the same action.
  vary->actionInterface()->doAction(kToggle);
  EXPECT_FALSE(vary->state().checked);
  // The toggled state reaches the window's vary property too, not just the accessible state.
  EXPECT_EQ(scene.get("vary"), false);
}

// The box about the app closes through Esc, its Close button and the button's accessible press; it
// only reports the wish, once per press of Esc however long the key is held.
class AboutBoxKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(scene.window(), nullptr);
    ASSERT_TRUE(scene.show());
  }
  // Declared before closed, so the window exists when the spy is built; SetUp then shows it before
  // each test.
  WindowScene scene{"AboutBox"};
  QSignalSpy closed{scene.window(), SIGNAL(close_clicked())};
};

TEST_F(AboutBoxKeys, EscapeClosesAsSoonAsTheBoxIsShownAndOncePerHeldKey) {
  // One plain press, then two auto-repeats of the held key: only the first may report a close.
  for (bool repeat : {false, true, true}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"), repeat);
    QCoreApplication::sendEvent(scene.window(), &press);
  }
  // After the release, the next press counts as a new one, so the keyClick below raises the count
  // to 2.
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
  QCoreApplication::sendEvent(scene.window(), &release);
  EXPECT_EQ(closed.count(), 1);
  scene.key(Qt::Key_Escape);
  EXPECT_EQ(closed.count(), 2);
}

TEST_F(AboutBoxKeys, TabReachesTheButtonsButNeverTheKeyScope) {
  // Ready enables restart_button, so Tab has three buttons to visit.
  scene.set("update_state", static_cast<int>(pelorin::UpdateStateShown::Ready));
  const std::vector<QString> order = {"check_button", "restart_button", "close_button"};
  std::vector<QString> seen;
  // Four Tabs from the focus the window takes on showing: three buttons, then back to the first.
  // Any other focus item would show up under its own name and fail the comparison.
  for (int i = 0; i < 4; ++i) {
    scene.key(Qt::Key_Tab);
    seen.push_back(scene.focused(order));
  }
  EXPECT_EQ(seen, (std::vector<QString>{"check_button", "restart_button", "close_button", "check_button"}));
  // Moving the focus must not report a close.
  EXPECT_EQ(closed.count(), 0);
}

TEST_F(AboutBoxKeys, CloseButtonTakesSpaceReturnAndEscape) {
  QQuickItem* close = scene.part("close_button");
  ASSERT_NE(close, nullptr);
  close->forceActiveFocus(Qt::TabFocusReason);
  scene.key(Qt::Key_Space);
  EXPECT_EQ(closed.count(), 1);
  scene.key(Qt::Key_Return);
  EXPECT_EQ(closed.count(), 2);
  // Esc passes from the button to the box.
  scene.key(Qt::Key_Escape);
  EXPECT_EQ(closed.count(), 3);
  EXPECT_TRUE(close->hasActiveFocus());
}

TEST_F(AboutBoxKeys, AccessiblePressClosesAndADisabledCheckRefusesIt) {
  QSignalSpy checked{scene.window(), SIGNAL(check_now_clicked())};
  QAccessibleInterface* close = QAccessible::queryAccessibleInterface(scene.part("close_button"));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->role(), QAccessible::Button);
  EXPECT_EQ(close->text(QAccessible::Name), QStringLiteral("Close"));
  EXPECT_FALSE(close->state().checkable);
  close->actionInterface()->doAction(kPress);
  EXPECT_EQ(closed.count(), 1);

  // While checking, Check now is disabled, so its accessible press is refused.
  scene.set("update_state", static_cast<int>(pelorin::UpdateStateShown::Checking));  // checking: "Check now" is disabled
  QAccessibleInterface* check = QAccessible::queryAccessibleInterface(scene.part("check_button"));
  ASSERT_NE(check, nullptr);
  check->actionInterface()->doAction(kPress);
  EXPECT_EQ(checked.count(), 0);
  // Once the check is done the button is enabled again, and the same press is counted once.
  scene.set("update_state", static_cast<int>(pelorin::UpdateStateShown::UpToDate));
  check->actionInterface()->doAction(kPress);
  EXPECT_EQ(checked.count(), 1);
}

}  // namespace
