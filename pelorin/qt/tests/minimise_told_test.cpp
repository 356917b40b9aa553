// The toolkit's word of a minimise, under openbox with its stock settings: once for each minimise,
// whether the program asked for it (the toolkit has set its own state by the time the window manager
// answers) or another client did; and a window hidden while minimised, which is hidden in its normal
// state. The window manager runs on an X display of the test's own, so that no other test meets it;
// the toolkit of this process is on the run's display, so the windows are made by this test program
// started again there, for the one test that the variable below names.
#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QString>
#include <QWindow>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "qt/qml_windows.hpp"

namespace pelorin {
namespace {

// Set in the environment of the test program started on the display of the test's own: the tests of
// MinimiseToldOnTheOwnDisplay run there, each alone.
constexpr const char* kOnOwnDisplay = "PELORIN_TEST_MINIMISE_ON_OWN_DISPLAY";

// Runs the event loop until `done` or the limit.
template <class Pred>
bool events_until(Pred done, int limit_ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limit_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// What a tool prints, run with the display given.
std::string tool_output(const QString& display, const QString& program, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForFinished(10000)) return {};
  return p.readAllStandardOutput().toStdString();
}

// The program's windows, made on the display of the test's own, and what the window manager holds of
// the main window there.
class MinimiseToldOnTheOwnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    display = qEnvironmentVariable(kOnOwnDisplay);
    if (display.isEmpty()) GTEST_SKIP() << "run by MinimiseToldOnX on a display of its own";
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
    engine.addImportPath(QStringLiteral("qrc:/ui"));
    auto made = make_qml_windows(engine);
    ASSERT_TRUE(made) << made.error();
    windows = std::move(made.value());
  }
  ToolkitWindow& main() { return windows.main->window(); }
  // A property of the main window, as xprop prints it.
  std::string property(const char* name) {
    return tool_output(display, QStringLiteral("xprop"),
                       {QStringLiteral("-id"), QString::number(main().native_handle()), QString::fromLatin1(name)});
  }
  // The window's state in the window manager's own record of it (WM_STATE).
  bool in_state(const char* state) {
    return property("WM_STATE").find(std::string("window state: ") + state) != std::string::npos;
  }
  // Shows the main window and waits until openbox has mapped it: a minimise asked for before is lost.
  // The toolkit's window, which tells whether the toolkit has heard of the map.
  QWindow* show_mapped() {
    EXPECT_TRUE(main().show());
    QWindow* shown = nullptr;
    for (QWindow* w : QGuiApplication::allWindows())
      if (w->winId() == main().native_handle()) shown = w;
    if (!shown) {
      ADD_FAILURE() << "the main window is not the toolkit's";
      return nullptr;
    }
    if (!events_until([&] { return shown->isExposed() && in_state("Normal"); }, 10000)) {
      ADD_FAILURE() << "openbox did not map the window";
      return nullptr;
    }
    return shown;
  }

  QString display;
  QQmlEngine engine;
  UiWindows windows;
};

// The main window shown, minimised by the program, restored, minimised by another client (xdotool, as a
// title bar's button does through the window manager), restored and minimised by the program again.
// Each minimise is told once, and only once the window manager has minimised the window.
TEST_F(MinimiseToldOnTheOwnDisplay, OnceForEachMinimise) {
  int told = 0;
  main().when_minimized([&told] { ++told; });
  QWindow* shown = show_mapped();
  ASSERT_NE(shown, nullptr);
  const auto restore = [&] {
    main().raise();
    ASSERT_TRUE(events_until([&] { return in_state("Normal") && shown->isExposed() && !main().is_minimized(); }, 10000))
        << "not restored";
  };
  // Minimises as `minimise` does and expects one word of it, once the window manager has minimised the
  // window; the window is restored after.
  const auto expect_told_once = [&](const std::function<void()>& minimise, const char* what) {
    const int before = told;
    minimise();
    EXPECT_TRUE(events_until([&] { return told > before; }, 10000)) << what << " was not told";
    EXPECT_TRUE(in_state("Iconic")) << what << " was told before the window manager minimised the window";
    // Nothing more comes for the same minimise.
    events_until([] { return false; }, 500);
    EXPECT_EQ(told - before, 1) << what;
    restore();
  };

  const QString id = QString::number(main().native_handle());
  expect_told_once([&] { main().minimize(); }, "the program's minimise");
  expect_told_once([&] { tool_output(display, QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), id}); },
                   "another client's minimise");
  expect_told_once([&] { main().minimize(); }, "the program's second minimise");
  EXPECT_EQ(told, 3) << "a restore was told as a minimise";
  (void)main().hide();
}

// Counts the system's maps of one window (MapNotify, as the toolkit's connection hears them): a map of
// a window that is being hidden would flash it on the screen.
class MapCount final : public QAbstractNativeEventFilter {
 public:
  explicit MapCount(std::uint32_t window) : window_(window) { QCoreApplication::instance()->installNativeEventFilter(this); }
  ~MapCount() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  MapCount(const MapCount&) = delete;
  MapCount& operator=(const MapCount&) = delete;
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    // A MapNotify as XCB hands it over: the event's type first, the window mapped at byte 8.
    constexpr std::uint8_t kMapNotify = 19;
    if (type != "xcb_generic_event_t" || !message) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(message);
    std::uint32_t mapped = 0;
    std::memcpy(&mapped, bytes + 8, sizeof mapped);
    if ((bytes[0] & 0x7f) == kMapNotify && mapped == window_) ++maps;
    return false;
  }
  int maps = 0;

 private:
  std::uint32_t window_;
};

// The main window shown, minimised by the program and hidden. Nothing maps it meanwhile, the toolkit
// leaves the minimised state, and the window holds no window manager's state (WM_STATE) once hidden; it
// asks to be mapped as a normal window. Given a place and shown again, it opens there in the normal
// state.
TEST_F(MinimiseToldOnTheOwnDisplay, HiddenWhileMinimisedItIsHiddenNormal) {
  QWindow* shown = show_mapped();
  ASSERT_NE(shown, nullptr);
  main().minimize();
  // Until the toolkit has heard of the unmap, the maps that showed the window are still to come.
  ASSERT_TRUE(events_until([&] { return !shown->isExposed() && in_state("Iconic"); }, 10000)) << "not minimised";

  MapCount count(static_cast<std::uint32_t>(main().native_handle()));
  ASSERT_TRUE(main().hide());
  EXPECT_TRUE(events_until([&] { return !main().is_minimized(); }, 10000)) << "the toolkit kept the minimised state";
  EXPECT_TRUE(events_until([&] { return property("WM_STATE").find("not found") != std::string::npos; }, 10000))
      << property("WM_STATE");
  EXPECT_NE(property("WM_HINTS").find("Initial state is Normal State"), std::string::npos) << property("WM_HINTS");
  EXPECT_FALSE(main().is_visible());
  EXPECT_EQ(count.maps, 0) << "the window was mapped while it was being hidden";

  main().set_position(WindowPosition{300, 200});
  ASSERT_TRUE(main().show());
  EXPECT_TRUE(events_until([&] { return in_state("Normal") && main().position() == WindowPosition{300, 200}; }, 10000))
      << property("WM_STATE") << " at " << main().position().x << "," << main().position().y;
  EXPECT_FALSE(main().is_minimized());
  EXPECT_EQ(property("_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN"), std::string::npos) << property("_NET_WM_STATE");
  (void)main().hide();
}

// Starts an X server of the test's own with openbox on it, and this test program there for the test
// of MinimiseToldOnTheOwnDisplay that `name` names; its result is the caller's.
void run_on_the_own_display(const char* name) {
  for (const char* tool : {"Xvfb", "openbox", "xprop", "xdotool"})
    ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool << " is not installed";
  QProcess server;
  server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp"), QStringLiteral("-noreset")});
  QByteArray number;
  ASSERT_TRUE(events_until(
      [&] {
        server.waitForReadyRead(20);
        number += server.readAllStandardOutput();
        return number.contains('\n');
      },
      20000))
      << "Xvfb told no display";
  const QString display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  QProcess wm;
  wm.setProcessEnvironment(env);
  wm.setStandardOutputFile(QProcess::nullDevice());
  wm.setStandardErrorFile(QProcess::nullDevice());
  wm.start(QStringLiteral("openbox"), {});
  ASSERT_TRUE(events_until(
      [&] {
        return tool_output(display, QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                   .find("window id") != std::string::npos;
      },
      20000))
      << "openbox did not start";
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
  env.insert(QString::fromLatin1(kOnOwnDisplay), display);
  QProcess counted;
  counted.setProcessEnvironment(env);
  counted.setProcessChannelMode(QProcess::MergedChannels);
  counted.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=MinimiseToldOnTheOwnDisplay.") + QString::fromLatin1(name)});
  ASSERT_TRUE(counted.waitForFinished(90000)) << "the test on the display of its own did not end";
  const std::string out = counted.readAll().toStdString();
  EXPECT_EQ(counted.exitStatus(), QProcess::NormalExit) << out;
  EXPECT_EQ(counted.exitCode(), 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
  wm.kill();
  wm.waitForFinished(5000);
  server.kill();
  server.waitForFinished(5000);
}

TEST(MinimiseToldOnX, OnceForEachMinimiseUnderAWindowManager) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the xcb platform";
  run_on_the_own_display("OnceForEachMinimise");
}

TEST(MinimiseToldOnX, AWindowHiddenWhileMinimisedIsHiddenInItsNormalState) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the xcb platform";
  run_on_the_own_display("HiddenWhileMinimisedItIsHiddenNormal");
}

}  // namespace
}  // namespace pelorin
