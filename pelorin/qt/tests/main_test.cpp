// The one main of the Qt glue tests: GoogleTest needs an application object alive around every test,
// a QApplication as in the program (notice boxes are widgets, menus fall back on widgets), on the
// offscreen platform with the software scene graph unless the caller chose otherwise.
#include <gtest/gtest.h>

#include <QApplication>

#include "qt/ui_types.hpp"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  QApplication app(argc, argv);
  pelorin::register_ui_types();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
