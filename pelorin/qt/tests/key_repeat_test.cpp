// Held keys: the keyboard repeats the press while a key is held, and each component decides whether a
// repeated Space or Return acts again. Qt Quick Test cannot mark a press as a repeat, so these run here.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include "qml_scene.hpp"

namespace {

struct RepeatCase {
  const char* name;
  const char* body;
  Qt::Key key;
  int fired;
};

class HeldKey : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(HeldKey, RepeatedPressesActAsTheComponentSays) {
  const RepeatCase& c = GetParam();
  pelorin::testing::QmlScene scene;
  QQuickItem* node = scene.load(QString::fromUtf8(c.body));
  ASSERT_NE(node, nullptr);
  node->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_TRUE(node->hasActiveFocus());
  const QString text = c.key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
  for (bool repeat : {false, true, true, true}) {
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, text, repeat);
    QCoreApplication::sendEvent(&scene.window, &press);
    EXPECT_TRUE(press.isAccepted());
  }
  QKeyEvent release(QEvent::KeyRelease, c.key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(&scene.window, &release);
  EXPECT_EQ(scene.fired(), c.fired);
}

constexpr const char* kRepeatButton = "AppButton { objectName: \"node\"; text: \"Close\"; onClicked: parent.fired++ }";
constexpr const char* kRepeatLink = "OtherPanel { objectName: \"node\"; text: \"More info\"; onClicked: parent.fired++ }";
// The owner checks the item on the first activation, so the repeats find it checked.
constexpr const char* kRepeatRadio =
    "RadioItem { objectName: \"node\"; text: \"Repeat\"; checked: parent.fired > 0; onChosen: parent.fired++ }";

INSTANTIATE_TEST_SUITE_P(Components, HeldKey,
                         ::testing::Values(RepeatCase{"button_space_every_press", kRepeatButton, Qt::Key_Space, 4},
                                           RepeatCase{"button_return_every_press", kRepeatButton, Qt::Key_Return, 4},
                                           RepeatCase{"link_space_once", kRepeatLink, Qt::Key_Space, 1},
                                           RepeatCase{"link_return_once", kRepeatLink, Qt::Key_Return, 1},
                                           RepeatCase{"radio_space_until_checked", kRepeatRadio, Qt::Key_Space, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
