#pragma once
// The ten QML windows behind the controller's window interfaces. Each window is a component compiled
// into the program (qrc:/ui/<Name>.qml); its bridge reads and writes the component's properties by
// name and turns its signals into the controller's callbacks.

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <string>

#include "quelk_core/result.hpp"
#include "ui_contracts/windows.hpp"

class QQmlEngine;

namespace pelorin {

// Turns a QML signal into a C++ callback.
class SignalRelay final : public QObject {
  Q_OBJECT
 public:
  std::function<void()> plain;
  std::function<void(int)> with_int;
  std::function<void(bool, bool, bool, QString)> with_key;

 public Q_SLOTS:
  void fire() {
    if (plain) plain();
  }
  void fire_int(int v) {
    if (with_int) with_int(v);
  }
  void fire_key(bool ctrl, bool alt, bool shift, const QString& key) {
    if (with_key) with_key(ctrl, alt, shift, key);
  }
};

// Where a bridge reports a property name that its window does not declare (the write is dropped);
// standard error unless replaced. Tests replace it to fail on such a name.
void on_undeclared_property(std::function<void(std::string)> report);

// Whether `object` declares the property; a name it lacks is reported.
bool declares_property(const QObject& object, const char* name);
// Writes a declared property; a name the object lacks is reported and nothing is written.
bool set_declared_property(QObject& object, const char* name, const QVariant& value);

// Builds the ten windows hidden and writes the identity texts. The main window's QML window is made
// now; a failure there is the error. Each other bridge makes its QML window when it is first needed.
quelk::Result<UiWindows, std::string> make_qml_windows(QQmlEngine& engine);

}  // namespace pelorin
