// The windows as the controller meets them through their bridges: every name the controller writes,
// reads or listens to is declared by its QML window; the Record & Playback window's derived values and
// size; and, on a real X display, a disabled owner that takes no input, a notice owned by its box and a
// window shown again that asks for the place it stood.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "qt/qml_windows.hpp"
#include "qt/qt_shell.hpp"

namespace pelorin {
namespace {

class WindowBridges : public ::testing::Test {
 protected:
  void SetUp() override {
    on_undeclared_property([this](std::string line) { reports.push_back(std::move(line)); });
    engine.addImportPath(QStringLiteral("qrc:/ui"));
    auto made = make_qml_windows(engine);
    ASSERT_TRUE(made) << made.error();
    windows = std::move(made.value());
  }
  void TearDown() override {
    windows = UiWindows{};
    on_undeclared_property([](std::string line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  }

  // The QML window behind a bridge, made when it did not exist yet (reading a value needs it).
  static QQuickWindow* qml_window(WindowBase& bridge, const char* component) {
    (void)bridge.refresh_count();
    return qml_window(component);
  }
  // The QML window of a component, when it has been made.
  static QQuickWindow* qml_window(const char* component) {
    for (QWindow* w : QGuiApplication::topLevelWindows())
      if (QString::fromLatin1(w->metaObject()->className()).startsWith(QLatin1String(component) + QLatin1Char('_')))
        return qobject_cast<QQuickWindow*>(w);
    return nullptr;
  }
  // By object name among the visual descendants.
  static QQuickItem* item(QQuickItem* parent, const QString& name) {
    for (QQuickItem* child : parent->childItems()) {
      if (child->objectName() == name) return child;
      if (QQuickItem* found = item(child, name)) return found;
    }
    return nullptr;
  }
  static QQuickItem* item(QQuickWindow* w, const char* name) { return item(w->contentItem(), QString::fromLatin1(name)); }

  QQmlEngine engine;
  UiWindows windows;
  std::vector<std::string> reports;
};

// Every setter, getter and callback of every window's contract, through the bridges that the program
// uses: a name that a window does not declare is reported, and this test fails on any report.
TEST_F(WindowBridges, EveryNameTheControllerUsesIsDeclared) {
  ASSERT_TRUE(reports.empty()) << reports.front();
  const Callback none = [] {};
  for (WindowBase* w : windows.all()) w->set_refresh_count(w->refresh_count() + 1);
  // The windows that show the product name.
  for (WindowBase* w : {static_cast<WindowBase*>(windows.main.get()), static_cast<WindowBase*>(windows.recorder.get()),
                        static_cast<WindowBase*>(windows.countdown.get()), static_cast<WindowBase*>(windows.about.get())})
    w->set_app_name("Pelorin");
  AppWindow& m = *windows.main;
  m.set_callbacks({none, none, none, none, none, none, none});
  m.set_interval_hours(m.interval_hours());
  m.set_interval_minutes(m.interval_minutes());
  m.set_interval_seconds(m.interval_seconds());
  m.set_interval_millis(m.interval_millis());
  m.set_variation(m.variation());
  m.set_count(m.count());
  m.set_spot_x(m.spot_x());
  m.set_spot_y(m.spot_y());
  m.set_vary(m.vary());
  m.set_counted(m.counted());
  m.set_use_spot(m.use_spot());
  m.set_button(m.button());
  m.set_kind(m.kind());
  m.set_shortcut_text("F6");
  m.set_clicking(m.clicking());
  m.set_recorder_busy(m.recorder_busy());
  m.set_version_text("6.7.5");
  EXPECT_EQ(m.strings().about_title(), "About Pelorin");

  RecorderWindow& r = *windows.recorder;
  r.set_callbacks({none, none, none, none, [](BoxKind) {}, [](HelpPage) {}});
  r.set_status(r.status());
  r.set_has_recording(true);
  r.set_click_count(1);
  r.set_duration(1);
  r.set_pass(1);
  r.set_passes(1);
  r.set_play_shortcut_text("Ctrl+1");
  r.set_record_shortcut_text("Ctrl+3");
  r.set_busy(false);
  r.set_counting_down(false);
  r.set_help_available(true);
  EXPECT_EQ(r.window_width(), 340);
  EXPECT_GT(r.window_height(), 0);

  for (OptionBox* b : {static_cast<OptionBox*>(windows.speed.get()), static_cast<OptionBox*>(windows.repeat.get()),
                       static_cast<OptionBox*>(windows.recording.get()), static_cast<OptionBox*>(windows.hotkeys.get()),
                       static_cast<OptionBox*>(windows.view.get()), static_cast<OptionBox*>(windows.other.get())})
    b->set_box_callbacks({none, none});
  windows.speed->set_speed(windows.speed->speed());
  RepeatBox& rep = *windows.repeat;
  rep.set_counted(rep.counted());
  rep.set_count(rep.count());
  rep.set_gap_on(rep.gap_on());
  rep.set_gap_hours(rep.gap_hours());
  rep.set_gap_minutes(rep.gap_minutes());
  rep.set_gap_seconds(rep.gap_seconds());
  RecordingBox& rec = *windows.recording;
  rec.set_clicks(rec.clicks());
  rec.set_moves(rec.moves());
  rec.set_delays(rec.delays());
  HotkeysBox& keys = *windows.hotkeys;
  keys.set_callbacks({[](std::int32_t) {}, [](bool, bool, bool, std::string) {}, none});
  keys.set_title("Hotkeys setting");
  keys.set_rows({{"Playback/Stop", "Ctrl+1"}});
  keys.set_row(0, {"Playback/Stop", "Ctrl+2"});
  keys.set_capture_row(-1);
  ViewBox& view = *windows.view;
  view.set_minimize_playing(view.minimize_playing());
  view.set_minimize_recording(view.minimize_recording());
  OtherBox& other = *windows.other;
  other.set_more_info_clicked(none);
  other.set_on_finish(other.on_finish());
  other.set_notify(other.notify());
  other.set_usage_data(other.usage_data());
  other.set_start_with_windows(other.start_with_windows());
  other.set_sharing(other.sharing());
  other.set_can_change_startup(false);
  other.set_more_info_enabled(true);
  CountdownBox& countdown = *windows.countdown;
  countdown.set_cancel_clicked(none);
  countdown.set_action(0);
  countdown.set_seconds_left(10);
  AboutBox& about = *windows.about;
  about.set_callbacks({none, none, none});
  about.set_update_state(UpdateStateShown::UpToDate);
  about.set_update_version("");
  about.set_busy(false);
  about.set_version_text("6.7.5");
  about.set_publisher("Vantorel");
  about.set_test_build(false);

  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

// A name that an object lacks is reported and never becomes a dynamic property.
TEST_F(WindowBridges, AnUndeclaredNameIsReportedAndNotWritten) {
  QObject plain;
  EXPECT_FALSE(set_declared_property(plain, "links_available", true));
  EXPECT_TRUE(plain.dynamicPropertyNames().isEmpty());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("has no property links_available"), std::string::npos) << reports[0];
  EXPECT_TRUE(set_declared_property(plain, "objectName", QStringLiteral("named")));
  EXPECT_EQ(plain.objectName(), QStringLiteral("named"));
  EXPECT_EQ(reports.size(), 1u);
}

// Only the main window exists at first. Another one is made when it is first shown, with the values
// written to it before, and those waiting for its system's window hear of it once.
TEST_F(WindowBridges, AWindowIsMadeWhenFirstNeededWithWhatItWasGivenBefore) {
  EXPECT_NE(qml_window("AppWindow"), nullptr);
  EXPECT_EQ(qml_window("AboutBox"), nullptr);
  ToolkitWindow& about = windows.about->window();
  EXPECT_EQ(about.native_handle(), 0u);
  EXPECT_FALSE(about.has_native_window());
  EXPECT_FALSE(about.is_visible());
  EXPECT_TRUE(about.hide());
  windows.about->set_update_version("6.8.0");
  int made = 0;
  about.when_made([&made] { ++made; });
  EXPECT_EQ(qml_window("AboutBox"), nullptr);

  ASSERT_TRUE(about.show());
  QQuickWindow* w = qml_window("AboutBox");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(made, 1);
  EXPECT_NE(about.native_handle(), 0u);
  EXPECT_EQ(w->property("app_name").toString(), QStringLiteral("Pelorin"));
  EXPECT_EQ(w->property("publisher").toString(), QStringLiteral("Vantorel"));
  EXPECT_EQ(w->property("update_version").toString(), QStringLiteral("6.8.0"));
  ASSERT_TRUE(about.hide());
  ASSERT_TRUE(about.show());
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(reports.empty());
}

// What the controller writes reaches the window's derived values; the size it reads is the one the
// window takes.
TEST_F(WindowBridges, TheRecorderWindowDerivesItsStateFromTheControllersValues) {
  QQuickWindow* w = qml_window(*windows.recorder, "RecorderWindow");
  ASSERT_NE(w, nullptr);
  RecorderWindow& r = *windows.recorder;
  r.set_record_shortcut_text("Ctrl+3");
  r.set_status(RecorderStatus::Recording);
  EXPECT_EQ(w->property("status_text").toString(), QStringLiteral("Recording. Press Ctrl+3 to finish."));
  EXPECT_FALSE(w->property("menu_enabled").toBool());
  r.set_status(RecorderStatus::Recorded);
  r.set_click_count(12);
  r.set_duration(7);
  EXPECT_EQ(w->property("status_text").toString(), QStringLiteral("Recorded: 12 clicks, 7 seconds."));
  EXPECT_TRUE(w->property("menu_enabled").toBool());
  EXPECT_EQ(r.status(), RecorderStatus::Recorded);
  r.set_help_available(true);
  r.set_counting_down(true);
  EXPECT_FALSE(w->property("help_enabled").toBool());

  r.window().set_size(r.window_width(), r.window_height());
  EXPECT_EQ(w->width(), 340);
  EXPECT_EQ(w->height(), r.window_height());
  EXPECT_EQ(r.window().width(), 340);
}

// Assistive technology meets "More" as a button named by its text whose press action asks for help
// only while help can be opened, and the status text by the line it shows.
TEST_F(WindowBridges, TheRecorderWindowAsAssistiveTechnologyMeetsIt) {
  int helps = 0;
  windows.recorder->set_callbacks({[] {}, [] {}, [&helps] { ++helps; }, [] {}, nullptr, nullptr});
  QQuickWindow* w = qml_window(*windows.recorder, "RecorderWindow");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(windows.recorder->window().show());
  QCoreApplication::processEvents();
  QAccessibleInterface* more = QAccessible::queryAccessibleInterface(item(w, "more_button"));
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->role(), QAccessible::Button);
  EXPECT_EQ(more->text(QAccessible::Name), QStringLiteral("More"));
  ASSERT_NE(more->actionInterface(), nullptr);
  more->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(helps, 0);
  windows.recorder->set_help_available(true);
  more->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(helps, 1);

  windows.recorder->set_status(RecorderStatus::NoClick);
  QAccessibleInterface* status = QAccessible::queryAccessibleInterface(item(w, "status_label"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->role(), QAccessible::StaticText);
  EXPECT_EQ(status->text(QAccessible::Name),
            QStringLiteral("No click was recorded. To record movement alone, untick Mouse click in Options, Recording."));
  (void)windows.recorder->window().hide();
}

// ---- on a real X display (the ctest entry pelorin_qt_x11 runs these on the xcb platform) ----

class WindowBridgesOnX11 : public WindowBridges {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the xcb platform";
    WindowBridges::SetUp();
  }
  static std::string xdotool(const std::string& args) {
    std::string out;
    if (FILE* f = popen(("xdotool " + args + " 2>/dev/null").c_str(), "r")) {
      char buf[256];
      while (fgets(buf, sizeof buf, f)) out += buf;
      pclose(f);
    }
    return out;
  }
  static std::string run(const std::string& command) {
    std::string out;
    if (FILE* f = popen(command.c_str(), "r")) {
      char buf[256];
      while (fgets(buf, sizeof buf, f)) out += buf;
      pclose(f);
    }
    return out;
  }
  // Runs the event loop until `done` or the limit.
  template <class Pred>
  static bool wait_for(Pred done, int limit_ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limit_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }
  // Shows the window at a fixed place and waits until the X server has it there, drawn.
  static void show_at(ToolkitWindow& tw, QQuickWindow* w, int x, int y) {
    tw.set_position({x, y});
    ASSERT_TRUE(tw.show());
    ASSERT_TRUE(wait_for([w] { return w->isExposed(); }, 5000));
    QCoreApplication::processEvents();
  }
  static QPoint centre_on_screen(QQuickWindow* w, QQuickItem* it) {
    const QPointF c = it->mapToScene(QPointF(it->width() / 2, it->height() / 2));
    return w->mapToGlobal(c.toPoint());
  }
  static void click(QPoint at) {
    xdotool("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
  }
};

// While an open box disables its owner, real X clicks and keys on the owner reach nothing; once it is
// enabled again the same click works.
TEST_F(WindowBridgesOnX11, ADisabledOwnerTakesNoInput) {
  int records = 0;
  windows.recorder->set_callbacks({[] {}, [&records] { ++records; }, [] {}, [] {}, nullptr, nullptr});
  QQuickWindow* w = qml_window(*windows.recorder, "RecorderWindow");
  ASSERT_NE(w, nullptr);
  ToolkitWindow& tw = windows.recorder->window();
  show_at(tw, w, 200, 200);
  if (HasFatalFailure()) return;
  QQuickItem* record = item(w, "record_button");
  ASSERT_NE(record, nullptr);
  const QPoint at = centre_on_screen(w, record);

  tw.set_enabled(false);
  EXPECT_FALSE(tw.is_enabled());
  click(at);
  w->requestActivate();
  QQuickItem* inner = record->property("button").value<QQuickItem*>();
  ASSERT_NE(inner, nullptr);
  inner->forceActiveFocus(Qt::TabFocusReason);
  xdotool("key --window " + std::to_string(w->winId()) + " space");
  wait_for([&records] { return records > 0; }, 700);
  EXPECT_EQ(records, 0) << "a disabled window took the click or the key";

  tw.set_enabled(true);
  click(at);
  EXPECT_TRUE(wait_for([&records] { return records == 1; }, 3000)) << records;
  EXPECT_TRUE(tw.hide());
}

// A window hidden and shown again (the pick, the tray) comes back where it stood: an X window manager
// places a window that is mapped again afresh unless it asks for a place (WM_NORMAL_HINTS), so the
// window mapped again asks for the one it had, though nothing gave it a place. A window shown the first
// time asks for none, so that the window manager places it.
TEST_F(WindowBridgesOnX11, AWindowShownAgainAsksForThePlaceItStood) {
  QQuickWindow* w = qml_window(*windows.main, "AppWindow");
  ASSERT_NE(w, nullptr);
  ToolkitWindow& main = windows.main->window();
  const std::string hints_asked = "xprop -id " + std::to_string(main.native_handle()) + " WM_NORMAL_HINTS 2>&1";
  ASSERT_TRUE(main.show());
  ASSERT_TRUE(wait_for([w] { return w->isExposed(); }, 5000));
  EXPECT_EQ(run(hints_asked).find("specified location"), std::string::npos) << run(hints_asked);
  const QPoint stood = w->position();
  ASSERT_TRUE(main.hide());
  ASSERT_TRUE(wait_for([w] { return !w->isExposed(); }, 5000));
  ASSERT_TRUE(main.show());
  const std::string place =
      "specified location: " + std::to_string(stood.x()) + ", " + std::to_string(stood.y()) + "\n";
  std::string hints;
  EXPECT_TRUE(wait_for([&] { return (hints = run(hints_asked)).find(place) != std::string::npos; }, 3000))
      << hints << "asks for no " << place;
  EXPECT_TRUE(main.hide());
}

// A notice raised while a box is open belongs to that box: the system is told that the box is its
// owner, so it stays above it. A hidden window owns no notice.
TEST_F(WindowBridgesOnX11, ANoticeBelongsToTheOpenBox) {
  QQuickWindow* box = qml_window(*windows.speed, "SpeedBox");
  ASSERT_NE(box, nullptr);
  show_at(windows.speed->window(), box, 300, 300);
  if (HasFatalFailure()) return;
  const std::uint64_t box_handle = windows.speed->window().native_handle();
  auto notices = make_qt_notices();
  const auto notice_boxes = [] {
    std::vector<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("notice") && w->isVisible()) found.push_back(w);
    return found;
  };
  notices->show(box_handle, "Tick Mouse click, Mouse move, or both.");
  ASSERT_TRUE(wait_for([&] { return notice_boxes().size() == 1; }, 3000));
  QWidget* notice = notice_boxes().front();
  ASSERT_NE(notice->windowHandle(), nullptr);
  EXPECT_EQ(notice->windowHandle()->transientParent(), box);
  // What the X server holds for the window manager.
  const std::string prop = run("xprop -id " + std::to_string(notice->winId()) + " WM_TRANSIENT_FOR 2>&1");
  char expected[32];
  std::snprintf(expected, sizeof expected, "0x%llx", static_cast<unsigned long long>(box_handle));
  EXPECT_NE(prop.find(expected), std::string::npos) << prop << " expected " << expected;
  notice->close();

  // The owner hidden: the notice stands on its own.
  (void)windows.speed->window().hide();
  notices->show(box_handle, "Tick Mouse click, Mouse move, or both.");
  ASSERT_TRUE(wait_for([&] { return notice_boxes().size() == 1; }, 3000));
  notice = notice_boxes().front();
  EXPECT_EQ(notice->windowHandle() ? notice->windowHandle()->transientParent() : nullptr, nullptr);
  notice->close();
}

}  // namespace
}  // namespace pelorin
