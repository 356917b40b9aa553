#include "qt/ui_types.hpp"

#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickStyle>

#include "qt/theme.hpp"
#include "qt/ui_names.hpp"

namespace pelorin {

void register_ui_types() {
  // The QML test runner calls this once per test file; types are registered once per process.
  static bool registered = false;
  if (registered) return;
  registered = true;
  // One style on every system, the one the screenshots are taken in: Qt would otherwise pick the
  // platform's own (Windows on Windows), whose controls measure and look different.
  QQuickStyle::setStyle(QStringLiteral("Fusion"));
  // One theme per engine: the program has one engine, and each QML test file gets a fresh theme.
  qmlRegisterSingletonType<Theme>("Pelorin", 1, 0, "Theme",
                                  [](QQmlEngine*, QJSEngine*) -> QObject* { return new Theme; });
  qmlRegisterSingletonType("Pelorin", 1, 0, "Build", [](QQmlEngine*, QJSEngine* js) -> QJSValue {
    QJSValue build = js->newObject();
    build.setProperty(QStringLiteral("version"), QStringLiteral(PELORIN_VERSION_TEXT));
    return build;
  });
  // The names of the controller's numbers, so that no number crosses between QML and C++.
  ui_names::register_ui_names();
}

}  // namespace pelorin
