#include "qt/qt_shell.hpp"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QWindow>
#include <cstdlib>

#include "entry/app_icon.hpp"
#include "entry/tray_thread_shell.hpp"
#include "qt/qml_windows.hpp"
#include "qt/qt_event_loop.hpp"
#include "qt/ui_types.hpp"
#if defined(__linux__)
#include <QtGui/qguiapplication_platform.h>

#include "quelk_x11/display.hpp"
#endif


namespace pelorin {
namespace {

QIcon app_icon() {
  const quelk::RgbaImage picture = app_icon_picture();
  QImage image(picture.rgba.data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
               static_cast<qsizetype>(picture.width) * 4, QImage::Format_RGBA8888);
  return QIcon(QPixmap::fromImage(image.copy()));
}

#ifndef _WIN32
class QtTray final : public ShellTray {
 public:
  QtTray(const TrayMenuTexts& texts, TrayActions actions) : actions_(std::move(actions)) {
    open_ = menu_.addAction(QString::fromStdString(texts.open_app));
    stop_ = menu_.addAction(QString::fromStdString(texts.stop));
    about_ = menu_.addAction(QString::fromStdString(texts.about));
    quit_ = menu_.addAction(QString::fromStdString(texts.quit));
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
    icon_.show();
  }
  ~QtTray() override { stop(); }
  void show_activity(TrayActivity activity) override {
    stop_->setEnabled(activity != TrayActivity::None);
    stop_->setText(QString::fromStdString(stop_item_text(activity, [](std::string_view t) {
      const std::string key(t);
      return QCoreApplication::translate("Strings", key.c_str()).toStdString();
    })));
  }
  void show_balloon(std::string text) override {
    if (!stopped_) icon_.showMessage(QStringLiteral("Pelorin"), QString::fromStdString(text), app_icon());
  }
  bool icon_shown() const override { return !stopped_ && icon_.isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); }
  void stop() override {
    if (stopped_) return;
    stopped_ = true;
    icon_.hide();
  }

 private:
  void run(const Callback& action) {
    if (!stopped_ && action) action();
  }
  TrayActions actions_;
  QMenu menu_;
  QSystemTrayIcon icon_;
  QAction *open_ = nullptr, *stop_ = nullptr, *about_ = nullptr, *quit_ = nullptr;
  bool stopped_ = false;
};
#endif

// Each notice in a box of its own that does not block the event loop. It belongs to its owner window
// (the open box, the Record & Playback window or the main window), so the system keeps it above that
// window and with it.
class QtNotices final : public NoticePresenter {
 public:
  void show(std::uint64_t owner, std::string text) override {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Pelorin"), QString::fromStdString(text),
                                QMessageBox::Ok);
    box->setObjectName(QStringLiteral("notice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowIcon(app_icon());
    if (QWindow* window = own_window(owner)) {
      box->winId();
      if (QWindow* handle = box->windowHandle()) handle->setTransientParent(window);
    }
    box->show();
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
  QtToolkit(int& argc, char** argv, std::shared_ptr<quelk::TrayHostFactory> system_tray)
      : app_(argc, argv), system_tray_(std::move(system_tray)) {
#if defined(__linux__)
    // The toolkit has put its own handler in place with its connection; ours ends the program cleanly.
    quelk::x11::end_on_display_loss();
    if (auto* x11 = app_.nativeInterface<QNativeInterface::QX11Application>()) {
      quelk::x11::hear_keyboard_state_only(x11->display());
    }
#endif
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(app_icon());
    QApplication::setApplicationName(QStringLiteral("Pelorin"));
    QApplication::setOrganizationName(QStringLiteral("Vantorel"));
    loop_ = std::make_unique<QtEventLoop>();
  }
  ~QtToolkit() override {
    engine_.reset();
    loop_.reset();
  }
  EventLoop& loop() override { return *loop_; }
  quelk::Result<UiWindows, std::string> make_windows() override {
    register_ui_types();
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/ui"));
    return make_qml_windows(*engine_);
  }
  std::optional<std::string> run() override { return loop_->run(); }
  // The one place that picks the tray. On Windows it runs on its own thread over the system's tray
  // window, so that "Stop" acts while the UI thread is busy; on Linux it is Qt's tray icon.
  quelk::Result<std::shared_ptr<ShellTray>, std::string> start_tray(const TrayMenuTexts& texts,
                                                                   TrayActions actions) override {
#ifdef _WIN32
    return start_tray_thread(system_tray_, texts, std::move(actions), translate());
#else
    if (!QSystemTrayIcon::isSystemTrayAvailable())
      return quelk::err(std::string("the tray icon could not be shown: the desktop has no tray"));
    return std::shared_ptr<ShellTray>(std::make_shared<QtTray>(texts, std::move(actions)));
#endif
  }
  std::shared_ptr<NoticePresenter> notices() override { return make_qt_notices(); }
  Translate translate() override {
    return [](std::string_view t) {
      const std::string key(t);
      return QCoreApplication::translate("Strings", key.c_str()).toStdString();
    };
  }

 private:
  QApplication app_;
  std::shared_ptr<quelk::TrayHostFactory> system_tray_;  // the tray window, where the tray has a thread
  std::unique_ptr<QtEventLoop> loop_;
  std::unique_ptr<QQmlEngine> engine_;
};

}  // namespace

std::shared_ptr<NoticePresenter> make_qt_notices() { return std::make_shared<QtNotices>(); }

quelk::Result<std::unique_ptr<Toolkit>, std::string> make_qt_toolkit(
    int& argc, char** argv, std::shared_ptr<quelk::TrayHostFactory> system_tray) {
  if (auto problem = display_problem()) return quelk::err(*problem);
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
#if defined(__linux__)
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
#endif
  return std::unique_ptr<Toolkit>(std::make_unique<QtToolkit>(argc, argv, std::move(system_tray)));
}

}  // namespace pelorin
