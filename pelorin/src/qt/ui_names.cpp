/*
 * Registers the four name enumerations that ui_names.hpp declares with QML, as types of the module
 * Pelorin 1.0 that QML can read but cannot create.
 */
#include "qt/ui_names.hpp"

#include <QQmlEngine>

namespace pelorin::ui_names {

void register_ui_names() {
  // QML shows this text as its error when a script tries to create one of these types.
  const QString reason = QStringLiteral("names only");
  qmlRegisterUncreatableMetaObject(box_kind::staticMetaObject, "Pelorin", 1, 0, "BoxKind", reason);
  qmlRegisterUncreatableMetaObject(recorder_status::staticMetaObject, "Pelorin", 1, 0, "RecorderStatus", reason);
  qmlRegisterUncreatableMetaObject(update_state_shown::staticMetaObject, "Pelorin", 1, 0, "UpdateStateShown", reason);
  qmlRegisterUncreatableMetaObject(help_page::staticMetaObject, "Pelorin", 1, 0, "HelpPage", reason);
}

}  // namespace pelorin::ui_names
