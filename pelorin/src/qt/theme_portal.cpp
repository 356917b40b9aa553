#ifndef _WIN32

#include "qt/theme_portal.hpp"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>

#include "qt/theme.hpp"
#include "quelk_core/log.hpp"

namespace pelorin {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kAccentColor = QStringLiteral("accent-color");

// Older portals wrap the answer of Read in one more variant than newer ones.
QVariant unwrap(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

}  // namespace

DesktopPortal::DesktopPortal(const QDBusConnection& bus, Theme* theme) : QObject(theme), bus_(bus), theme_(theme) {
  if (!bus_.isConnected()) return;
  if (!bus_.connect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(setting_changed(QDBusMessage)))) {
    quelk::log_line("the desktop's light and dark setting cannot be followed: " +
                    bus_.lastError().message().toStdString());
  }
  read(kColorScheme);
  read(kAccentColor);
}

void DesktopPortal::read(const QString& key) {
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface,
                                                     QStringLiteral("Read"));
  call << kAppearance << key;
  // Asked without waiting: the UI shows in the palette's scheme at once and follows the portal's
  // answer when it comes; a desktop without the portal simply never answers with a value.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 2000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<QVariant> reply = *w;
    if (!reply.isError()) take_value(key, reply.value());
    w->deleteLater();
  });
}

void DesktopPortal::setting_changed(const QDBusMessage& message) {
  const QList<QVariant> args = message.arguments();
  if (args.size() == 3 && args[0].toString() == kAppearance) take_value(args[1].toString(), args[2]);
}

void DesktopPortal::take_value(const QString& key, const QVariant& raw) {
  QVariant value = unwrap(raw);
  if (key == kColorScheme) {
    bool ok = false;
    uint scheme = value.toUInt(&ok);
    // 1 asks for dark, 2 for light; 0 (no preference) leaves it to the palette.
    using Scheme = Theme::Scheme;
    theme_->set_system_scheme(!ok || scheme == 0 ? Scheme::Unknown : scheme == 1 ? Scheme::Dark : Scheme::Light);
  } else if (key == kAccentColor && value.canConvert<QDBusArgument>()) {
    const auto arg = value.value<QDBusArgument>();
    double r = -1, g = -1, b = -1;
    arg.beginStructure();
    arg >> r >> g >> b;
    arg.endStructure();
    auto in_range = [](double c) { return c >= 0.0 && c <= 1.0; };
    // Out-of-range components are the portal's way of saying "no accent set".
    theme_->set_system_accent(in_range(r) && in_range(g) && in_range(b) ? QColor::fromRgbF(r, g, b) : QColor());
  }
}

}  // namespace pelorin

#endif
