#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QVariantList>

#ifndef _WIN32
class QDBusConnection;
#endif

namespace pelorin {

// The colours the program's own components take from the desktop: a light or dark scheme and an
// accent colour, plus the fixed colours that go with each scheme. Qt 6.4 has no colour-scheme or accent
// API, so the scheme comes from the desktop portal's "color-scheme" setting (the registry on Windows)
// and, where neither answers, from the lightness of the application palette's window colour.
// QML reaches it as the singleton `Theme` of the module "Pelorin" 1.0.
class Theme : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dark READ dark NOTIFY changed)
  Q_PROPERTY(QColor accent READ accent NOTIFY changed)
  Q_PROPERTY(QColor accent_foreground READ accent_foreground NOTIFY changed)
  Q_PROPERTY(QColor foreground READ foreground NOTIFY changed)
  Q_PROPERTY(QColor window_background READ window_background NOTIFY changed)
  Q_PROPERTY(QColor control_background READ control_background NOTIFY changed)
  // Two gradient stops from top to bottom, each a map {position, color}.
  Q_PROPERTY(QVariantList control_border READ control_border NOTIFY changed)
  // The edge of text fields, check boxes and combo boxes: at least 3:1 against the window background
  // and against the field's own fill in its scheme, so an empty field or an unticked box stays visible.
  Q_PROPERTY(QColor control_edge READ control_edge NOTIFY changed)
  // The fill of text fields and check boxes.
  Q_PROPERTY(QColor field_background READ field_background NOTIFY changed)

 public:
  enum class Scheme { Unknown, Light, Dark };

  // Follows the desktop: the registry on Windows, the desktop portal over the session bus elsewhere.
  explicit Theme(QObject* parent = nullptr);
#ifndef _WIN32
  // Follows the desktop portal on `bus` (tests hand in a private bus).
  explicit Theme(const QDBusConnection& bus, QObject* parent = nullptr);
#endif

  bool dark() const;
  QColor accent() const;
  QColor accent_foreground() const;
  QColor foreground() const;
  QColor window_background() const;
  QColor control_background() const;
  QVariantList control_border() const;
  QColor control_edge() const;
  QColor field_background() const;

  // The palette of the toolkit's widgets that the program shows beside its windows (the menus of the
  // Record & Playback window, notices): the scheme's colours, with greyed roles made opaque.
  QPalette widget_palette() const;

  // The edge of a field, check box or combo box in its state: the accent while it has the keyboard
  // focus, control_edge while enabled, a faded control_edge while disabled.
  Q_INVOKABLE QColor edge_color(bool enabled, bool focused) const;
  // `color` with its alpha set (not multiplied) to `alpha` in [0, 1]; greyed content uses 0.37.
  Q_INVOKABLE QColor with_alpha(const QColor& color, double alpha) const;

  // Test and preview hooks: "light" or "dark" pins the scheme, anything else follows the desktop again.
  Q_INVOKABLE void override_scheme(const QString& scheme);
  // Pins the system accent colour; an invalid colour follows the desktop again.
  Q_INVOKABLE void override_accent(const QColor& accent);

  // What the desktop reports; called by the portal and palette watchers, public for tests.
  void set_system_scheme(Scheme scheme);
  void set_system_accent(const QColor& accent);

 Q_SIGNALS:
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch_desktop();
  bool palette_is_dark() const;
  void update();
  void apply_widget_palette();

  Scheme system_scheme_ = Scheme::Unknown;
  Scheme forced_scheme_ = Scheme::Unknown;
  QColor system_accent_;
  QColor forced_accent_;
  bool dark_ = false;
  bool applying_widget_palette_ = false;
  QColor accent_light_;
  QColor accent_dark_;
};

}  // namespace pelorin
