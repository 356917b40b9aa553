#include "qt/qt_shell.hpp"

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSystemTrayIcon>
#include <QWindow>
#include <cstdlib>

#include "app/notices.hpp"
#include "entry/app_icon.hpp"
#include "entry/tray_thread_shell.hpp"
#include "qt/qml_windows.hpp"
#include "qt/qt_event_loop.hpp"
#include "qt/screen_pixels.hpp"
#include "qt/window_guard_glue.hpp"
#include "qt/ui_types.hpp"
#if defined(__linux__)
#include <QtGui/qguiapplication_platform.h>

#include "quelk_x11/x11_display.hpp"
#endif


namespace pelorin {
namespace {

QIcon app_icon() {
  const quelk::RgbaImage picture = app_icon_picture();
  QImage image(picture.rgba.data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
               static_cast<qsizetype>(picture.width) * 4, QImage::Format_RGBA8888);
  return QIcon(QPixmap::fromImage(image.copy()));
}

// What the desktop tells the program's windows and its tray icon: the guards get the windows' native
// events and their minimised state; a change of the desktop's tray (one appeared, or it went away) is
// looked at once the toolkit has handled it.
class DesktopWatch final : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit DesktopWatch(std::shared_ptr<quelk::WindowOps> ops) : ops_(std::move(ops)) {}
  std::function<void()> tray_may_have_changed;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !message) return false;
    // A tray announces itself to the root window with a client message (MANAGER) and goes with its
    // window: both are worth a look, which is cheap.
    constexpr std::uint8_t kDestroyNotify = 17, kClientMessage = 33;
    const std::uint8_t kind = static_cast<const std::uint8_t*>(message)[0] & 0x7f;
    if (kind == kDestroyNotify || kind == kClientMessage) look_at_tray_later();
    return guard_drops_native_event(ops_.get(), message);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange)
      if (auto* w = qobject_cast<QWindow*>(watched); w && w->isTopLevel() && w->handle())
        guard_note_minimised(ops_.get(), static_cast<std::uint64_t>(w->winId()),
                             (w->windowStates() & Qt::WindowMinimized) != 0);
    return false;
  }

 private:
  void look_at_tray_later() {
    if (tray_look_pending_) return;
    tray_look_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          tray_look_pending_ = false;
          if (tray_may_have_changed) tray_may_have_changed();
        },
        Qt::QueuedConnection);
  }
  std::shared_ptr<quelk::WindowOps> ops_;
  bool tray_look_pending_ = false;
};

#ifndef _WIN32
// A menu label as it stands: a single "&" would make the next character an accelerator and vanish.
QString menu_label(const std::string& text) {
  return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

class QtTray final : public ShellTray {
 public:
  QtTray(const TrayMenuTexts& texts, TrayActions actions) : actions_(std::move(actions)) {
    open_ = menu_.addAction(menu_label(texts.open_app));
    stop_ = menu_.addAction(menu_label(texts.stop));
    about_ = menu_.addAction(menu_label(texts.about));
    quit_ = menu_.addAction(menu_label(texts.quit));
    stop_->setEnabled(false);
    // Queued, so that a menu item's reaction never runs inside the menu's own event handling.
    QObject::connect(open_, &QAction::triggered, &menu_, [this] { run(actions_.open); }, Qt::QueuedConnection);
    QObject::connect(stop_, &QAction::triggered, &menu_, [this] { run(actions_.stop); }, Qt::QueuedConnection);
    QObject::connect(about_, &QAction::triggered, &menu_, [this] { run(actions_.about); }, Qt::QueuedConnection);
    QObject::connect(quit_, &QAction::triggered, &menu_, [this] { run(actions_.quit); }, Qt::QueuedConnection);
    QObject::connect(&icon_, &QSystemTrayIcon::activated, &menu_, [this](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) run(actions_.open);
    });
    icon_.setIcon(app_icon());
    icon_.setToolTip(QStringLiteral("Pelorin"));
    icon_.setContextMenu(&menu_);
    // Without a tray on the desktop yet, the toolkit adds the icon when one appears.
    icon_.show();
    was_shown_ = icon_shown();
    // The toolkit tells no error code of an icon it could not add.
    added_.taskbar_exists = QSystemTrayIcon::isSystemTrayAvailable();
    note_place();
  }
  // The desktop's tray may have appeared or gone: an icon that was shown and is gone brings the main
  // window back when it waited in the tray.
  void look_again() {
    if (stopped_) return;
    const bool shown = icon_shown();
    const bool lost = was_shown_ && !shown;
    was_shown_ = shown;
    note_place();
    if (lost) run(actions_.icon_lost);
  }
  ~QtTray() override { stop(); }
  void show_activity(TrayActivity activity) override {
    // A recording asks where the icon is for every press: where it is now, then.
    note_place();
    stop_->setEnabled(activity != TrayActivity::None);
    stop_->setText(menu_label(stop_item_text(activity, [](std::string_view t) {
      const std::string key(t);
      return QCoreApplication::translate("Strings", key.c_str()).toStdString();
    })));
  }
  void show_balloon(std::string text) override {
    if (!stopped_) icon_.showMessage(QStringLiteral("Pelorin"), QString::fromStdString(text), app_icon());
  }
  bool icon_shown() const override { return !stopped_ && icon_.isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); }
  TrayStartAnswer icon_added_answer() const override { return added_; }
  void stop() override {
    if (stopped_) return;
    stopped_ = true;
    icon_.hide();
    icon_place()->set(TrayIconPlace::State::NoIcon);
  }

 private:
  void run(const Callback& action) {
    if (!stopped_ && action) action();
  }
  void note_place() {
    if (!icon_shown()) return icon_place()->set(TrayIconPlace::State::NoIcon);
    const QRect r = icon_.geometry();
    // A tray that shows icons through the desktop's notifier service does not say where they are.
    if (r.isEmpty()) return icon_place()->set(TrayIconPlace::State::Unknown);
    const QRect system = to_system_pixels(r);
    icon_place()->set(TrayIconPlace::State::Known, quelk::Rect{system.x(), system.y(), system.width(), system.height()});
  }
  TrayActions actions_;
  QMenu menu_;
  QSystemTrayIcon icon_;
  QAction *open_ = nullptr, *stop_ = nullptr, *about_ = nullptr, *quit_ = nullptr;
  bool stopped_ = false;
  bool was_shown_ = false;
  TrayStartAnswer added_;
};
#endif

// Each notice in a box of its own that does not block the event loop. It belongs to its owner window
// (the open box, the Record & Playback window or the main window), so the system keeps it above that
// window and with it. It blocks its owner alone, as the system's message box does on Windows: the
// toolkit's box would otherwise block every window of the program, the countdown notice before a
// power action among them, whose Cancel must always answer.
class QtNotices final : public NoticePresenter {
 public:
  void show(std::uint64_t owner, std::string text) override {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Pelorin"), QString::fromStdString(text),
                                QMessageBox::Ok);
    box->setObjectName(QStringLiteral("notice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowIcon(app_icon());
    box->setWindowModality(Qt::NonModal);
    if (QWindow* window = own_window(owner)) {
      box->winId();
      if (QWindow* handle = box->windowHandle()) {
        handle->setTransientParent(window);
        box->setWindowModality(Qt::WindowModal);
      }
    }
    box->show();
    // Its Ok and Esc work at once, without a click first.
    box->raise();
    box->activateWindow();
  }

 private:
  // A shown window of this program with that native handle; asking a window without one for its
  // handle would make one.
  static QWindow* own_window(std::uint64_t native) {
    if (native == 0) return nullptr;
    for (QWindow* w : QGuiApplication::topLevelWindows())
      if (w->handle() && w->isVisible() && static_cast<std::uint64_t>(w->winId()) == native) return w;
    return nullptr;
  }
};

class QtToolkit final : public Toolkit {
 public:
  QtToolkit(int& argc, char** argv, std::shared_ptr<quelk::TrayHostFactory> system_tray,
            std::shared_ptr<quelk::WindowOps> ops)
      : app_(argc, argv), system_tray_(std::move(system_tray)), watch_(std::move(ops)) {
#if defined(__linux__)
    // The toolkit has put its own handler in place with its connection; ours ends the program cleanly.
    quelk::x11::end_on_display_loss();
    if (auto* x11 = app_.nativeInterface<QNativeInterface::QX11Application>()) {
      quelk::x11::hear_keyboard_state_only(x11->display());
    }
#endif
#ifdef _WIN32
    // The windows are small and drawn simply: Qt Quick's software renderer draws them on every
    // Windows machine and under wine, where its Direct3D 11 renderer hangs.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
#endif
    app_.installNativeEventFilter(&watch_);
    app_.installEventFilter(&watch_);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(app_icon());
    QApplication::setApplicationName(QStringLiteral("Pelorin"));
    QApplication::setOrganizationName(QStringLiteral("Vantorel"));
    loop_ = std::make_unique<QtEventLoop>();
  }
  ~QtToolkit() override {
    app_.removeNativeEventFilter(&watch_);
    app_.removeEventFilter(&watch_);
    watch_.tray_may_have_changed = nullptr;
    engine_.reset();
    loop_.reset();
  }
  EventLoop& loop() override { return *loop_; }
  quelk::Result<UiWindows, std::string> make_windows() override {
    register_ui_types();
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/ui"));
    auto windows = make_qml_windows(*engine_);
    if (!windows) return windows;
    // The main window exists in the window system from now on, also for the guards' own connection;
    // the others are made there when they are first needed.
    (void)windows.value().main->window().native_handle();
    sync_with_window_system();
    return windows;
  }
  std::optional<std::string> run() override { return loop_->run(); }
  // The one place that picks the tray. On Windows it runs on its own thread over the system's tray
  // window, so that "Stop" acts while the UI thread is busy; on Linux it is Qt's tray icon.
  quelk::Result<std::shared_ptr<ShellTray>, TrayStartError> start_tray(const TrayMenuTexts& texts,
                                                                      TrayActions actions) override {
#ifdef _WIN32
    return start_tray_thread(system_tray_, texts, std::move(actions), translate());
#else
    auto tray = std::make_shared<QtTray>(texts, std::move(actions));
    std::weak_ptr<QtTray> weak = tray;
    watch_.tray_may_have_changed = [weak] {
      if (auto t = weak.lock()) t->look_again();
    };
    return std::shared_ptr<ShellTray>(tray);
#endif
  }
  // Windows shows notices in its own message box, each on a thread of its own; elsewhere they are
  // the toolkit's boxes.
  std::shared_ptr<NoticePresenter> notices() override {
#ifdef _WIN32
    return std::make_shared<MessageBoxPresenter>();
#else
    return make_qt_notices();
#endif
  }
  Translate translate() override {
    return [](std::string_view t) {
      const std::string key(t);
      return QCoreApplication::translate("Strings", key.c_str()).toStdString();
    };
  }

 private:
  QApplication app_;
  std::shared_ptr<quelk::TrayHostFactory> system_tray_;  // the tray window, where the tray has a thread
  DesktopWatch watch_;
  std::unique_ptr<QtEventLoop> loop_;
  std::unique_ptr<QQmlEngine> engine_;
};

}  // namespace

std::shared_ptr<NoticePresenter> make_qt_notices() { return std::make_shared<QtNotices>(); }

quelk::Result<std::unique_ptr<Toolkit>, std::string> make_qt_toolkit(
    int& argc, char** argv, std::shared_ptr<quelk::TrayHostFactory> system_tray, std::shared_ptr<quelk::WindowOps> ops) {
  if (auto problem = display_problem()) return quelk::err(*problem);
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
#if defined(__linux__)
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
#endif
  return std::unique_ptr<Toolkit>(std::make_unique<QtToolkit>(argc, argv, std::move(system_tray), std::move(ops)));
}

}  // namespace pelorin
