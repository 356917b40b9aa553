// The one main of the Qt glue tests: GoogleTest needs a QGuiApplication alive around every test, on
// the offscreen platform with the software scene graph unless the caller chose otherwise.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "qt/ui_types.hpp"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  pelorin::register_ui_types();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
