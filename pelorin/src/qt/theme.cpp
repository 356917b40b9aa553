#include "qt/theme.hpp"

#include "quelk_core/log.hpp"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QVariantMap>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace pelorin {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kAccentColor = QStringLiteral("accent-color");

QColor argb(unsigned int value) { return QColor::fromRgba(value); }

// Older portals wrap the answer of Read in one more variant than newer ones.
QVariant unwrap(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

}  // namespace

Theme::Theme(QObject* parent) : Theme(QDBusConnection::sessionBus(), parent) {}

Theme::Theme(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
  update();
  watch_desktop();
}

bool Theme::dark() const { return dark_; }

QColor Theme::accent() const { return dark_ ? accent_dark_ : accent_light_; }

QColor Theme::accent_foreground() const { return dark_ ? argb(0xFF000000) : argb(0xFFFFFFFF); }

QColor Theme::foreground() const { return dark_ ? argb(0xFFFFFFFF) : argb(0xE6000000); }

QColor Theme::window_background() const { return dark_ ? argb(0xFF1C1C1C) : argb(0xFFFAFAFA); }

QColor Theme::control_background() const { return dark_ ? argb(0xFF2C2C2C) : argb(0xFFF0F0F0); }

QVariantList Theme::control_border() const {
  auto stop = [](double position, unsigned int color) {
    return QVariantMap{{QStringLiteral("position"), position}, {QStringLiteral("color"), argb(color)}};
  };
  if (dark_) return {stop(0.0, 0x17FFFFFF), stop(0.0833, 0x12000000)};
  return {stop(0.9058, 0x0F000000), stop(1.0, 0x29000000)};
}

QColor Theme::with_alpha(const QColor& color, double alpha) const {
  QColor result = color;
  result.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
  return result;
}

void Theme::override_scheme(const QString& scheme) {
  if (scheme == QLatin1String("dark")) {
    forced_scheme_ = Scheme::Dark;
  } else if (scheme == QLatin1String("light")) {
    forced_scheme_ = Scheme::Light;
  } else {
    forced_scheme_ = Scheme::Unknown;
  }
  update();
}

void Theme::override_accent(const QColor& accent) {
  forced_accent_ = accent;
  update();
}

void Theme::set_system_scheme(Scheme scheme) {
  system_scheme_ = scheme;
  update();
}

void Theme::set_system_accent(const QColor& accent) {
  system_accent_ = accent;
  update();
}

bool Theme::palette_is_dark() const {
  if (!qGuiApp) return false;
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void Theme::update() {
  bool dark = palette_is_dark();
  if (system_scheme_ != Scheme::Unknown) dark = system_scheme_ == Scheme::Dark;
  if (forced_scheme_ != Scheme::Unknown) dark = forced_scheme_ == Scheme::Dark;

  QColor light_accent = argb(0xFF005FB8);
  QColor dark_accent = argb(0xFF60CDFF);
  const QColor& system = forced_accent_.isValid() ? forced_accent_ : system_accent_;
  if (system.isValid()) {
    // The desktop gives one accent; on a dark background a lighter shade of it keeps the contrast
    // that the fixed dark accent has.
    light_accent = QColor(system.rgb());
    dark_accent = light_accent.lightness() < 160 ? light_accent.lighter(170) : light_accent;
  }

  bool differs = dark != dark_ || light_accent != accent_light_ || dark_accent != accent_dark_;
  dark_ = dark;
  accent_light_ = light_accent;
  accent_dark_ = dark_accent;
  if (differs) emit changed();
}

bool Theme::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange) update();
  return QObject::eventFilter(watched, event);
}

void Theme::watch_desktop() {
  if (qGuiApp) qGuiApp->installEventFilter(this);
#ifdef Q_OS_WIN
  QSettings personalize(
      QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
      QSettings::NativeFormat);
  QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
  if (light.isValid()) system_scheme_ = light.toInt() == 0 ? Scheme::Dark : Scheme::Light;
  QSettings dwm(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\DWM"), QSettings::NativeFormat);
  QVariant abgr = dwm.value(QStringLiteral("AccentColor"));
  if (abgr.isValid()) {
    auto v = abgr.toUInt();
    system_accent_ = QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
  }
  update();
#else
  if (!bus_.isConnected()) return;
  if (!bus_.connect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(portal_setting_changed(QDBusMessage)))) {
    quelk::log_line("the desktop's light and dark setting cannot be followed: " +
                    bus_.lastError().message().toStdString());
  }
  read_portal(kColorScheme);
  read_portal(kAccentColor);
#endif
}

void Theme::read_portal(const QString& key) {
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface,
                                                     QStringLiteral("Read"));
  call << kAppearance << key;
  // Asked without waiting: the UI shows in the palette's scheme at once and follows the portal's
  // answer when it comes; a desktop without the portal simply never answers with a value.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 2000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<QVariant> reply = *w;
    if (!reply.isError()) take_portal_value(key, reply.value());
    w->deleteLater();
  });
}

void Theme::portal_setting_changed(const QDBusMessage& message) {
  const QList<QVariant> args = message.arguments();
  if (args.size() == 3 && args[0].toString() == kAppearance) take_portal_value(args[1].toString(), args[2]);
}

void Theme::take_portal_value(const QString& key, const QVariant& raw) {
  QVariant value = unwrap(raw);
  if (key == kColorScheme) {
    bool ok = false;
    uint scheme = value.toUInt(&ok);
    // 1 asks for dark, 2 for light; 0 (no preference) leaves it to the palette.
    set_system_scheme(!ok || scheme == 0 ? Scheme::Unknown : scheme == 1 ? Scheme::Dark : Scheme::Light);
  } else if (key == kAccentColor && value.canConvert<QDBusArgument>()) {
    const auto arg = value.value<QDBusArgument>();
    double r = -1, g = -1, b = -1;
    arg.beginStructure();
    arg >> r >> g >> b;
    arg.endStructure();
    auto in_range = [](double c) { return c >= 0.0 && c <= 1.0; };
    // Out-of-range components are the portal's way of saying "no accent set".
    set_system_accent(in_range(r) && in_range(g) && in_range(b) ? QColor::fromRgbF(r, g, b) : QColor());
  }
}

}  // namespace pelorin
