#pragma once
// The desktop portal's appearance settings for the theme (Linux): the light or dark scheme and the
// accent colour, read once and followed as they change. Made by the theme as its child.
#ifndef _WIN32

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace pelorin {

class Theme;

class DesktopPortal : public QObject {
  Q_OBJECT

 public:
  DesktopPortal(const QDBusConnection& bus, Theme* theme);

 private Q_SLOTS:
  void setting_changed(const QDBusMessage& message);

 private:
  void read(const QString& key);
  void take_value(const QString& key, const QVariant& value);

  QDBusConnection bus_;
  Theme* theme_;
};

}  // namespace pelorin

#endif
