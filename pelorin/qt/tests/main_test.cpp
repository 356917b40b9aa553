// The one main of the Qt glue tests: GoogleTest needs an application object alive around every test,
// a QApplication as in the program (notice boxes are widgets, menus fall back on widgets), on the
// offscreen platform with the software scene graph unless the caller chose otherwise.
#include <gtest/gtest.h>

#include <QApplication>

#include "qt/ui_types.hpp"
#if defined(__linux__)
#include "quelk_x11/x11_display.hpp"
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
#if defined(__linux__)
  // The program's X11 services set Xlib up before the toolkit connects, and the toolkit then puts its
  // own error handler in place; the tests keep that order.
  quelk::x11::end_on_display_loss();
#endif
  QApplication app(argc, argv);
  pelorin::register_ui_types();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
