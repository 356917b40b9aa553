// The components as assistive technology meets them: through the accessible interface of their node,
// its role, label and states, and its default action, which must not act while the component is
// disabled.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>

#include "qml_scene.hpp"

namespace {

using Scene = pelorin::testing::QmlScene;

// One component case: body is QML whose %1 takes the enabled value, action is the accessible
// action run once, and fired is how many times the component's signal must have counted after it,
// 0 for a disabled component.
struct DefaultActionCase {
  const char* name;
  const char* body;
  QAccessible::Role role;
  const char* label;
  const char* action;
  bool enabled;
  int fired;
};

// Runs once per DefaultActionCase listed below.
class DefaultAction : public ::testing::TestWithParam<DefaultActionCase> {};

// The action must be listed even in the disabled cases; only its effect, the count read through
// scene.fired(), differs between enabled and disabled.
TEST_P(DefaultAction, FiresOnlyWhileEnabled) {
  const DefaultActionCase& c = GetParam();
  Scene scene;
  // arg puts the literal true or false in place of %1, so button_disabled loads a button with
  // enabled: false.
  QString body = QString::fromUtf8(c.body).arg(c.enabled ? "true" : "false");
  QQuickItem* node = scene.load(body);
  ASSERT_NE(node, nullptr);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(node);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), c.role);
  EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), c.label);
  QAccessibleActionInterface* actions = accessible->actionInterface();
  ASSERT_NE(actions, nullptr);
  QString action = QString::fromLatin1(c.action);
  // The streamed list of offered action names is printed only when this check fails.
  EXPECT_TRUE(actions->actionNames().contains(action)) << actions->actionNames().join(',').toStdString();
  actions->doAction(action);
  EXPECT_EQ(scene.fired(), c.fired);
}

// Each body names its node "node" and raises parent.fired from its signal; the tests read that
// count back through scene.fired().
constexpr const char* kButton =
    "AppButton { objectName: \"node\"; text: \"Close\"; enabled: %1; onClicked: parent.fired++ }";
// accessible_label wins over the visible text: the expected name is "About the random offset", not
// "?".
constexpr const char* kLabelledButton =
    "AppButton { objectName: \"node\"; text: \"?\"; accessible_label: \"About the random offset\";"
    " enabled: %1; onClicked: parent.fired++ }";
constexpr const char* kRadio =
    "RadioItem { objectName: \"node\"; text: \"Repeat\"; enabled: %1; onChosen: parent.fired++ }";
// Already checked, so pressing it must not emit onChosen again: its case expects 0.
constexpr const char* kCheckedRadio =
    "RadioItem { objectName: \"node\"; text: \"Repeat\"; checked: true; enabled: %1;"
    " onChosen: parent.fired++ }";
constexpr const char* kLink =
    "OtherPanel { objectName: \"node\"; text: \"More info\"; enabled: %1; onClicked: parent.fired++ }";
// The transport button's accessible node is its inner button.
constexpr const char* kTransport =
    "TransportButton { label: \"Play\"; enabled: %1; onClicked: parent.fired++;"
    " Component.onCompleted: button.objectName = \"node\" }";

// Each case's name becomes the test's suffix, so names must stay unique and made of letters,
// digits and underscores; radio_toggle shows that Toggle chooses the radio just as Press does.
INSTANTIATE_TEST_SUITE_P(
    Components, DefaultAction,
    ::testing::Values(
        DefaultActionCase{"button_enabled", kButton, QAccessible::Button, "Close", "Press", true, 1},
        DefaultActionCase{"button_disabled", kButton, QAccessible::Button, "Close", "Press", false, 0},
        DefaultActionCase{"button_own_label", kLabelledButton, QAccessible::Button, "About the random offset", "Press",
                   true, 1},
        DefaultActionCase{"radio_press", kRadio, QAccessible::RadioButton, "Repeat", "Press", true, 1},
        DefaultActionCase{"radio_toggle", kRadio, QAccessible::RadioButton, "Repeat", "Toggle", true, 1},
        DefaultActionCase{"radio_disabled", kRadio, QAccessible::RadioButton, "Repeat", "Press", false, 0},
        DefaultActionCase{"radio_already_checked", kCheckedRadio, QAccessible::RadioButton, "Repeat", "Press", true, 0},
        DefaultActionCase{"link_enabled", kLink, QAccessible::Button, "More info", "Press", true, 1},
        DefaultActionCase{"link_disabled", kLink, QAccessible::Button, "More info", "Press", false, 0},
        DefaultActionCase{"transport_enabled", kTransport, QAccessible::Button, "Play", "Press", true, 1},
        DefaultActionCase{"transport_disabled", kTransport, QAccessible::Button, "Play", "Press", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// checked is bound to parent.fired > 0, so the state follows the count: unchecked at 0, checked
// once the first press makes it 1.
TEST(RadioAccessibility, ReportsCheckableAndCheckedFromTheOwnersProperty) {
  Scene scene;
  QQuickItem* node = scene.load(
      "RadioItem { objectName: \"node\"; accessible_label: \"Picked location\"; checked: parent.fired > 0;"
      " onChosen: parent.fired++ }");
  ASSERT_NE(node, nullptr);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(node);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Picked location"));
  EXPECT_TRUE(accessible->state().checkable);
  EXPECT_FALSE(accessible->state().checked);
  accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // The first press chooses the radio: fired goes from 0 to 1.
  EXPECT_EQ(scene.fired(), 1);
  EXPECT_TRUE(accessible->state().checkable);
  EXPECT_TRUE(accessible->state().checked);
  // Checked now: the same action does nothing more.
  accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(scene.fired(), 1);
}

}  // namespace

namespace {

// Field case: body is QML for a field labelled "Label" that raises parent.fired on each edit.
struct ValueCase {
  const char* name;
  const char* body;
};

class SetValue : public ::testing::TestWithParam<ValueCase> {};

// Assistive technology that sets a field's value edits it like the user: the field reports the edit.
TEST_P(SetValue, ReplacesTheTextAndReportsAnEdit) {
  pelorin::testing::QmlScene scene;
  QQuickItem* field = scene.load(QString::fromUtf8(GetParam().body));
  ASSERT_NE(field, nullptr);
  // The accessible node is the inner editor the field exposes as line_edit, not the field itself.
  auto* edit = qvariant_cast<QQuickItem*>(field->property("line_edit"));
  ASSERT_NE(edit, nullptr);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(edit);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::EditableText);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Label"));
  // Setting the value must reach the field's text property and emit edited once, as typing 42
  // would.
  accessible->setText(QAccessible::Value, QStringLiteral("42"));
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("42"));
  EXPECT_EQ(scene.fired(), 1);
}

// Both fields carry the same accessible_label, which the test expects as the editor's name.
INSTANTIATE_TEST_SUITE_P(
    Fields, SetValue,
    ::testing::Values(ValueCase{"number_field", "NumberField { objectName: \"node\"; caption: \"secs\";"
                                                " accessible_label: \"Label\"; onEdited: parent.fired++ }"},
                      ValueCase{"count_field", "CountField { objectName: \"node\"; accessible_label: \"Label\";"
                                               " onEdited: parent.fired++ }"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
