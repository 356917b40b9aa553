// The toolkit's word of a minimise, under openbox with its stock settings: once for each minimise,
// whether the program asked for it (the toolkit has set its own state by the time the window manager
// answers) or another client did. The window manager runs on an X display of the test's own, so that
// no other test meets it; the toolkit of this process is on the run's display, so the windows are
// made by this test program started again there, for the one test that the variable below names.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QString>
#include <QWindow>
#include <functional>
#include <string>

#include "qt/qml_windows.hpp"

namespace pelorin {
namespace {

// Set in the environment of the test program started on the display of the test's own: the test
// that counts runs there alone.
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

// On the display of the test's own: the main window shown, minimised by the program, restored,
// minimised by another client (xdotool, as a title bar's button does through the window manager),
// restored and minimised by the program again. Each minimise is told once, and only once the window
// manager has minimised the window.
TEST(MinimiseToldOnTheOwnDisplay, OnceForEachMinimise) {
  const QString display = qEnvironmentVariable(kOnOwnDisplay);
  if (display.isEmpty()) GTEST_SKIP() << "run by MinimiseToldOnX on a display of its own";
  ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/ui"));
  auto made = make_qml_windows(engine);
  ASSERT_TRUE(made) << made.error();
  UiWindows windows = std::move(made.value());
  ToolkitWindow& main = windows.main->window();
  int told = 0;
  main.when_minimized([&told] { ++told; });
  ASSERT_TRUE(main.show());
  const QString id = QString::number(main.native_handle());
  // The window's state in the window manager's own record of it (WM_STATE).
  const auto in_state = [&](const char* state) {
    return tool_output(display, QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_STATE")})
               .find(std::string("window state: ") + state) != std::string::npos;
  };
  const auto iconic = [&] { return in_state("Iconic"); };
  // A minimise asked for before openbox has mapped the window is lost.
  QWindow* shown = nullptr;
  for (QWindow* w : QGuiApplication::allWindows())
    if (w->winId() == main.native_handle()) shown = w;
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(events_until([&] { return shown->isExposed() && in_state("Normal"); }, 10000))
      << "openbox did not map the window";
  const auto restore = [&] {
    main.raise();
    ASSERT_TRUE(events_until([&] { return in_state("Normal") && shown->isExposed() && !main.is_minimized(); }, 10000))
        << "not restored";
  };
  // Minimises as `minimise` does and expects one word of it, once the window manager has minimised the
  // window; the window is restored after.
  const auto expect_told_once = [&](const std::function<void()>& minimise, const char* what) {
    const int before = told;
    minimise();
    EXPECT_TRUE(events_until([&] { return told > before; }, 10000)) << what << " was not told";
    EXPECT_TRUE(iconic()) << what << " was told before the window manager minimised the window";
    // Nothing more comes for the same minimise.
    events_until([] { return false; }, 500);
    EXPECT_EQ(told - before, 1) << what;
    restore();
  };

  expect_told_once([&] { main.minimize(); }, "the program's minimise");
  expect_told_once([&] { tool_output(display, QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), id}); },
                   "another client's minimise");
  expect_told_once([&] { main.minimize(); }, "the program's second minimise");
  EXPECT_EQ(told, 3) << "a restore was told as a minimise";
  (void)main.hide();
}

// Starts an X server of the test's own with openbox on it, and this test program there for the test
// above; its result is this test's.
TEST(MinimiseToldOnX, OnceForEachMinimiseUnderAWindowManager) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the xcb platform";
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
                {QStringLiteral("--gtest_filter=MinimiseToldOnTheOwnDisplay.*")});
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

}  // namespace
}  // namespace pelorin
