#pragma once

// A small QML scene for the component tests: one component declaration inside a root Item that counts
// the component's activations in its property `fired`, shown in a window of its own.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <memory>

namespace pelorin::testing {

struct QmlScene {
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QObject> root;

  // Returns the item named "node" in `body`, or null after reporting why the scene did not load.
  QQuickItem* load(const QString& body) {
    engine.addImportPath(QStringLiteral("qrc:/ui"));
    QQmlComponent component(&engine);
    component.setData(("import QtQuick\nimport \"qrc:/ui\"\nItem { width: 300; height: 100;"
                       " property int fired: 0\n" +
                       body + "\n}")
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/ui/test_scene.qml")));
    root.reset(component.create());
    if (!root) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    auto* item = qobject_cast<QQuickItem*>(root.get());
    item->setParentItem(window.contentItem());
    window.resize(300, 100);
    window.show();
    return item->findChild<QQuickItem*>(QStringLiteral("node"));
  }

  int fired() const { return root->property("fired").toInt(); }
};

}  // namespace pelorin::testing
