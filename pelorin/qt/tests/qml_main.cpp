// Runs the QML tests against the UI compiled into the program, with the same C++ types registered and,
// as in the program, a QApplication (the platform menus fall back on widgets).
#include <QApplication>
#include <QtQuickTest/quicktest.h>
#include <QQmlEngine>

#include "qt/ui_types.hpp"

class Setup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral("qrc:/ui"));
    pelorin::register_ui_types();
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "pelorin_qml", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "qml_main.moc"
