#include "qt/theme.hpp"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QStyleHints>
#include <QVariantMap>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QSettings>
#else
#include <QtDBus/QDBusConnection>

#include "qt/theme_portal.hpp"
#endif

namespace pelorin {

namespace {

QColor argb(unsigned int value) { return QColor::fromRgba(value); }

}  // namespace

#ifdef Q_OS_WIN
Theme::Theme(QObject* parent) : QObject(parent) {
  update();
  watch_desktop();
}
#else
Theme::Theme(QObject* parent) : Theme(QDBusConnection::sessionBus(), parent) {}

Theme::Theme(const QDBusConnection& bus, QObject* parent) : QObject(parent) {
  update();
  watch_desktop();
  // A child of the theme: it follows the portal for as long as the theme lives.
  new DesktopPortal(bus, this);
}
#endif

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

QColor Theme::control_edge() const { return dark_ ? argb(0xFF999999) : argb(0xFF868686); }

QColor Theme::field_background() const { return dark_ ? argb(0xFF2C2C2C) : argb(0xFFFFFFFF); }

QColor Theme::edge_color(bool enabled, bool focused) const {
  if (!enabled) return with_alpha(control_edge(), 0.45);
  return focused ? accent() : control_edge();
}

namespace {

// `top` drawn over the opaque `bottom`: widgets draw some roles without their alpha.
QColor blended(const QColor& top, const QColor& bottom) {
  const double a = top.alphaF();
  return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                          static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                          static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

}  // namespace

QPalette Theme::widget_palette() const {
  const QColor window = window_background();
  const QColor text = blended(foreground(), window);
  const QColor greyed = blended(with_alpha(foreground(), 0.37), window);
  const QColor base = field_background();
  const QColor button = control_background();
  QPalette p(text, button, button.lighter(130), button.darker(130), button.darker(115), text, text, base, window);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, button);
  p.setColor(QPalette::Highlight, accent());
  p.setColor(QPalette::HighlightedText, accent_foreground());
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, greyed);
  p.setColor(QPalette::Link, accent());
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Active, role, text);
    p.setColor(QPalette::Inactive, role, text);
    p.setColor(QPalette::Disabled, role, greyed);
  }
  // Widgets draw an etched shadow under greyed text in the Light role; over the scheme's own window
  // colour it disappears.
  p.setColor(QPalette::Disabled, QPalette::Light, window);
  p.setColor(QPalette::Disabled, QPalette::Highlight, greyed);
  return p;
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
  apply_widget_palette();
  if (differs) Q_EMIT changed();
}

// The menus and notices are widgets, which take the application's widget palette rather than a
// window's. They are the program's only widgets, so every widget gets the scheme's palette by class,
// which leaves the application palette (the desktop's, read above) alone. The desktop setting a new
// application palette drops class palettes, and its change event brings us here again; setting an
// equal palette is skipped, which ends that round.
void Theme::apply_widget_palette() {
  if (applying_widget_palette_ || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  applying_widget_palette_ = true;
  const QPalette wanted = widget_palette();
  if (QApplication::palette("QWidget") != wanted) QApplication::setPalette(wanted, "QWidget");
  applying_widget_palette_ = false;
}

bool Theme::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange) update();
  return QObject::eventFilter(watched, event);
}

void Theme::watch_desktop() {
  if (qGuiApp) qGuiApp->installEventFilter(this);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  // Qt 6.5 and later report the system's light or dark setting when the user changes it; 6.4 says
  // nothing, and the scheme read at start holds there.
  if (qGuiApp) {
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this, [this](Qt::ColorScheme s) {
      if (s == Qt::ColorScheme::Dark) set_system_scheme(Scheme::Dark);
      if (s == Qt::ColorScheme::Light) set_system_scheme(Scheme::Light);
    });
  }
#endif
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
#endif
}

}  // namespace pelorin
