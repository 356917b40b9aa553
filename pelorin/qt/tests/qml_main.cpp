// Runs the QML tests against the UI compiled into the program, with the same C++ types registered.
#include <QtQuickTest/quicktest.h>
#include <QQmlEngine>

#include "qt/ui_types.hpp"

class Setup : public QObject {
  Q_OBJECT
 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral("qrc:/ui"));
    pelorin::register_ui_types();
  }
};

QUICK_TEST_MAIN_WITH_SETUP(pelorin_qml, Setup)

#include "qml_main.moc"
