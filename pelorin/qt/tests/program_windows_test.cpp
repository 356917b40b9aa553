// The program's own start-up driving the real windows: the ten QML windows made as the program makes
// them, every reaction installed by the start-up task, the user's clicks and keys sent to the windows
// themselves. The event loop runs on virtual time and the system services are fakes, so a power action
// is only ever written down.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

// Before Qt's headers, whose keyword macros (signals, emit) would clash with the fakes' names.
#include "entry/entry.hpp"
#include "quelk_core/recording.hpp"
#include "quelk_core/settings.hpp"
#include "quelk_sys_testing/fake_system.hpp"
#include "support/app_fixture.hpp"
#include "support/entry_fixture.hpp"
#include "support/fake_event_loop.hpp"
#include "version.hpp"
#if defined(__linux__)
#include "quelk_x11/x11_hotkeys.hpp"
#endif

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include "qt/qml_windows.hpp"
#include "qt/qt_shell.hpp"
#include "qt/theme.hpp"
#if defined(__linux__)
#include <QMessageBox>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstring>

#include "held_key.hpp"
#endif

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using testing::FakeEngines;
using testing::FakeEventLoop;
using testing::RecordingNotices;

// The Qt shell with its windows, on a loop whose time the test moves; no tray.
class WindowsToolkit final : public Toolkit {
 public:
  ~WindowsToolkit() override { engine_.reset(); }
  EventLoop& loop() override { return loop_; }
  quelk::Result<UiWindows, std::string> make_windows() override {
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/ui"));
    return make_qml_windows(*engine_);
  }
  std::optional<std::string> run() override {
    loop_.drain();
    if (script) script();
    loop_.drain();
    return std::nullopt;
  }
  quelk::Result<std::shared_ptr<ShellTray>, TrayStartError> start_tray(const TrayMenuTexts&, TrayActions) override {
    return quelk::err(TrayStartError{"the tray icon could not be shown: the desktop has no tray", {}});
  }
  std::shared_ptr<NoticePresenter> notices() override {
    if (qt_notices) return make_qt_notices();
    return notice_box;
  }
  Translate translate() override {
    return [](std::string_view t) { return std::string(t); };
  }

  FakeEventLoop loop_;
  std::shared_ptr<RecordingNotices> notice_box = std::make_shared<RecordingNotices>();
  // The program's own notice boxes instead of the recording fake.
  bool qt_notices = false;
  std::function<void()> script;

 private:
  std::unique_ptr<QQmlEngine> engine_;
};

// A window of the component `name` (its QML type's class name starts with it).
QQuickWindow* qml_window(const char* name) {
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (QString::fromLatin1(w->metaObject()->className()).startsWith(QLatin1String(name) + QLatin1Char('_')))
      return qobject_cast<QQuickWindow*>(w);
  return nullptr;
}

QQuickItem* find_item(QQuickItem* parent, const QString& name) {
  for (QQuickItem* child : parent->childItems()) {
    if (child->objectName() == name) return child;
    if (QQuickItem* found = find_item(child, name)) return found;
  }
  return nullptr;
}

class ProgramWindows : public ::testing::Test, public testing::EntryFixture {
 public:
  void SetUp() override {
    make_root("pelorin-windows");
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { remove_root(); }

  int run() {
    EntryDeps deps = entry_deps();
    deps.make_toolkit = [this]() -> quelk::Result<std::unique_ptr<Toolkit>, std::string> {
      auto t = std::make_unique<WindowsToolkit>();
      t->script = [this] { script(); };
      t->qt_notices = qt_notices;
      toolkit = t.get();
      return std::unique_ptr<Toolkit>(std::move(t));
    };
    deps.write_error = [this](std::string_view t) { log += t; };
    deps.usage = std::make_shared<testing::RecordingUsage>();
    deps.engines = engines;
    if (hotkey_ports) deps.system->hotkeys = hotkey_ports;
    return run_entry(std::move(deps));
  }

  void prepare(const quelk::Settings& settings) {
    quelk::Settings s = settings;
    s.last_run_version = quelk::Version::parse(running_version_text());
    ASSERT_TRUE(quelk::save_settings_file(folder / "settings.json", s));
  }
  quelk::Settings saved() {
    quelk::SettingsLoad load = quelk::Settings::load(folder / "settings.json");
    EXPECT_EQ(load.kind, quelk::SettingsLoad::Kind::Loaded);
    return load.settings;
  }

  // Lets the loop run what the windows posted.
  void settle() {
    QCoreApplication::processEvents();
    toolkit->loop_.drain();
    QCoreApplication::processEvents();
  }
  // Virtual seconds for the loop and the system's clock alike.
  void pass_seconds(int n) {
    for (int i = 0; i < n; ++i) {
      system.clock->advance(1s);
      toolkit->loop_.advance(1000ms);
      QCoreApplication::processEvents();
    }
  }
  // A signal of a window, as the window itself fires it.
  void fire(const char* window, const char* signal) {
    QQuickWindow* w = qml_window(window);
    ASSERT_NE(w, nullptr) << window;
    ASSERT_TRUE(QMetaObject::invokeMethod(w, signal)) << signal;
    settle();
  }
  void fire(const char* window, const char* signal, int arg) {
    QQuickWindow* w = qml_window(window);
    ASSERT_NE(w, nullptr) << window;
    ASSERT_TRUE(QMetaObject::invokeMethod(w, signal, Q_ARG(int, arg))) << signal;
    settle();
  }
  QQuickItem* item(QQuickWindow* w, const char* name) {
    QQuickItem* found = find_item(w->contentItem(), QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // A left click in the middle of an element, through the window's own input.
  void click(QQuickWindow* w, const char* name) {
    QQuickItem* i = item(w, name);
    if (!i) return;
    const QPointF centre = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle();
  }
  // Replaces a field's text as the user does: select all, delete, type.
  void type(QQuickWindow* w, const char* field, const char* text) {
    QQuickItem* f = item(w, field);
    ASSERT_NE(f, nullptr);
    auto* edit = f->property("line_edit").value<QQuickItem*>();
    ASSERT_NE(edit, nullptr) << field;
    edit->forceActiveFocus();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
    for (const char* c = text; *c; ++c) QTest::keyClick(w, *c);
    settle();
  }
  void key(QQuickWindow* w, Qt::Key k) {
    QTest::keyClick(w, k);
    settle();
  }
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& n : toolkit->notice_box->shown) out.push_back(n.second);
    return out;
  }
  // The Record & Playback window opened from the main window, as its button does.
  void open_recorder() { fire("AppWindow", "record_playback_clicked"); }
  // Plays the stored recording from the Record & Playback window to its end; gives the countdown
  // notice's window.
  QQuickWindow* play_to_the_end() {
    open_recorder();
    fire("RecorderWindow", "play_clicked");
    EXPECT_EQ(engines->playbacks.size(), 1u);
    if (engines->playbacks.size() != 1) return nullptr;
    engines->playbacks[0].link.report(PlaybackEnded{EndReason::Finished, 1, 0});
    settle();
    QQuickWindow* notice = qml_window("CountdownBox");
    EXPECT_NE(notice, nullptr);
    return notice;
  }

  std::shared_ptr<FakeEngines> engines = std::make_shared<FakeEngines>();
  WindowsToolkit* toolkit = nullptr;  // valid only inside the script
  bool qt_notices = false;
  // The hotkey service's ports in place of the fake system's.
  quelk::HotkeyPortFactory hotkey_ports;
  std::function<void()> script;
};

// ---- windows made when first needed ----

// The start-up makes the main window only; a box opened later is made then, guarded before it shows,
// and answers through the reactions the start-up installed before it existed.
TEST_F(ProgramWindows, OnlyTheMainWindowIsMadeAtStartAndABoxMadeLaterIsGuardedAndAnswers) {
  prepare(quelk::Settings{});
  system.windows->own_unknown_windows(true);
  struct Seen {
    std::vector<std::string> made_at_start;
    bool main_guarded = false, box_guarded = false, recorder_guarded = false, box_shown = false, box_closed = false;
    QString box_title;
  } seen;
  script = [&] {
    for (const char* name : {"AppWindow", "RecorderWindow", "SpeedBox", "RepeatBox", "RecordingBox", "HotkeysBox",
                             "ViewBox", "OtherBox", "CountdownBox", "AboutBox"})
      if (qml_window(name)) seen.made_at_start.emplace_back(name);
    seen.main_guarded = system.windows->guarded(quelk::WindowId{qml_window("AppWindow")->winId()});
    open_recorder();
    fire("RecorderWindow", "box_chosen", static_cast<int>(BoxKind::Speed));
    QQuickWindow* recorder = qml_window("RecorderWindow");
    QQuickWindow* box = qml_window("SpeedBox");
    ASSERT_NE(recorder, nullptr);
    ASSERT_NE(box, nullptr);
    seen.recorder_guarded = system.windows->guarded(quelk::WindowId{recorder->winId()});
    seen.box_guarded = system.windows->guarded(quelk::WindowId{box->winId()});
    seen.box_shown = box->isVisible();
    fire("SpeedBox", "cancel_clicked");
    seen.box_closed = !box->isVisible();
  };
  EXPECT_EQ(run(), 0) << log;
  EXPECT_EQ(seen.made_at_start, std::vector<std::string>{"AppWindow"});
  EXPECT_TRUE(seen.main_guarded);
  EXPECT_TRUE(seen.recorder_guarded);
  EXPECT_TRUE(seen.box_guarded);
  EXPECT_TRUE(seen.box_shown);
  EXPECT_TRUE(seen.box_closed);
  EXPECT_EQ(log.find("guarded"), std::string::npos) << log;
}

// ---- the countdown notice ----

enum class CallOff { CancelButton, Escape, TitleBarClose };

struct CountdownCase {
  const char* name;
  quelk::FinishAction on_finish;
  CallOff how;
};

class CountdownCalledOff : public ProgramWindows, public ::testing::WithParamInterface<CountdownCase> {};

// A finished playback with a power action shows the notice; the user calls it off on the notice, and
// no power action follows, not even once the ten seconds have passed.
TEST_P(CountdownCalledOff, NoPowerActionFollows) {
  const CountdownCase& c = GetParam();
  quelk::Settings s;
  s.on_finish = c.on_finish;
  prepare(s);
  ASSERT_TRUE(quelk::write_stored_recording(folder / "recording.json", testing::make_recording(2)));
  struct Seen {
    bool shown = false, hidden = false, focused = false;
    QString message;
  } seen;
  script = [&] {
    QQuickWindow* notice = play_to_the_end();
    ASSERT_NE(notice, nullptr);
    seen.shown = notice->isVisible();
    seen.focused = notice->activeFocusItem() == item(notice, "key_handler");
    pass_seconds(2);
    seen.message = item(notice, "message_text")->property("text").toString();
    switch (c.how) {
      case CallOff::CancelButton: click(notice, "cancel_button"); break;
      case CallOff::Escape: key(notice, Qt::Key_Escape); break;
      case CallOff::TitleBarClose:
        notice->close();
        settle();
        break;
    }
    seen.hidden = !notice->isVisible();
    pass_seconds(12);
  };
  EXPECT_EQ(run(), 0) << log;
  EXPECT_TRUE(seen.shown);
  EXPECT_TRUE(seen.focused) << "the notice takes the keyboard when it appears";
  EXPECT_TRUE(seen.message.startsWith(QStringLiteral("Playback finished. "))) << seen.message.toStdString();
  EXPECT_TRUE(seen.message.endsWith(QStringLiteral(" in 8 seconds."))) << seen.message.toStdString();
  EXPECT_TRUE(seen.hidden);
  EXPECT_TRUE(system.power->actions().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CountdownCalledOff,
    ::testing::Values(CountdownCase{"cancel_before_shut_down", quelk::FinishAction::ShutDown, CallOff::CancelButton},
                      CountdownCase{"escape_before_lock", quelk::FinishAction::Lock, CallOff::Escape},
                      CountdownCase{"escape_before_sleep", quelk::FinishAction::Sleep, CallOff::Escape},
                      CountdownCase{"close_before_sign_out", quelk::FinishAction::SignOut, CallOff::TitleBarClose},
                      CountdownCase{"cancel_before_hibernate", quelk::FinishAction::Hibernate, CallOff::CancelButton}),
    [](const auto& info) { return std::string(info.param.name); });

// Left alone, the notice counts down on screen and the action follows: the calls off above are what
// keeps it from happening.
TEST_F(ProgramWindows, ALeftAloneCountdownActsAfterTenSeconds) {
  quelk::Settings s;
  s.on_finish = quelk::FinishAction::Lock;
  prepare(s);
  ASSERT_TRUE(quelk::write_stored_recording(folder / "recording.json", testing::make_recording(1)));
  std::vector<QString> messages;
  script = [&] {
    QQuickWindow* notice = play_to_the_end();
    ASSERT_NE(notice, nullptr);
    for (int i = 0; i < 10; ++i) {
      messages.push_back(item(notice, "message_text")->property("text").toString());
      pass_seconds(1);
    }
    EXPECT_FALSE(notice->isVisible());
  };
  EXPECT_EQ(run(), 0) << log;
  ASSERT_EQ(messages.size(), 10u);
  EXPECT_EQ(messages.front(), QStringLiteral("Playback finished. Locking the computer in 10 seconds."));
  EXPECT_EQ(messages.back(), QStringLiteral("Playback finished. Locking the computer in 1 second."));
  EXPECT_EQ(system.power->actions(), std::vector<quelk::PowerAction>{quelk::PowerAction::Lock});
}

// ---- the option boxes of the Record & Playback window ----

// The box windows by BoxKind, as the Record & Playback window's menu asks for them.
const char* box_component(BoxKind kind) {
  switch (kind) {
    case BoxKind::Speed: return "SpeedBox";
    case BoxKind::Repeat: return "RepeatBox";
    case BoxKind::Recording: return "RecordingBox";
    case BoxKind::View: return "ViewBox";
    case BoxKind::Other: return "OtherBox";
    default: break;
  }
  return "";
}

// What the controller fills comes back unchanged through Ok: every box, opened from the menu and
// confirmed at once, stores exactly the settings it was opened with.
TEST_F(ProgramWindows, WhatTheBoxesShowComesBackUnchangedThroughOk) {
  quelk::Settings s;
  s.playback = quelk::PlaybackSettings{quelk::Speed::Triple, false, 12, true, 1, 2, 3};
  s.record = quelk::RecordOptions{true, false, false};
  s.minimize_playing = true;
  s.on_finish = quelk::FinishAction::Sleep;
  s.notify = false;
  s.usage_data = false;
  prepare(s);
  s.last_run_version = quelk::Version::parse(running_version_text());
  std::vector<std::pair<BoxKind, quelk::Settings>> after;
  std::vector<std::pair<BoxKind, bool>> shown, hidden;
  script = [&] {
    open_recorder();
    for (BoxKind kind : {BoxKind::Speed, BoxKind::Repeat, BoxKind::Recording, BoxKind::View, BoxKind::Other}) {
      fire("RecorderWindow", "box_chosen", static_cast<int>(kind));
      QQuickWindow* box = qml_window(box_component(kind));
      ASSERT_NE(box, nullptr) << box_component(kind);
      shown.emplace_back(kind, box->isVisible());
      click(box, "ok_button");
      hidden.emplace_back(kind, !box->isVisible());
      after.emplace_back(kind, saved());
    }
  };
  EXPECT_EQ(run(), 0) << log;
  ASSERT_EQ(after.size(), 5u);
  for (const auto& [kind, settings] : after) {
    SCOPED_TRACE(box_component(kind));
    EXPECT_EQ(settings.playback, s.playback);
    EXPECT_EQ(settings.record, s.record);
    EXPECT_EQ(settings.minimize_playing, s.minimize_playing);
    EXPECT_EQ(settings.minimize_recording, s.minimize_recording);
    EXPECT_EQ(settings.on_finish, s.on_finish);
    EXPECT_EQ(settings.notify, s.notify);
    EXPECT_EQ(settings.usage_data, s.usage_data);
  }
  for (const auto& [kind, v] : shown) EXPECT_TRUE(v) << box_component(kind);
  for (const auto& [kind, v] : hidden) EXPECT_TRUE(v) << box_component(kind);
  EXPECT_FALSE(system.startup->state().command.has_value()) << "Ok left the startup entry alone";
}

// A box opens centred on the Record & Playback window at its laid-out size the first time as well: its
// rows are filled just before it is placed, and a hidden window lays them out only when asked.
TEST_F(ProgramWindows, ABoxOpensTheFirstTimeWhereItOpensLater) {
  prepare(quelk::Settings{});
  const std::pair<BoxKind, const char*> boxes[] = {
      {BoxKind::Speed, "SpeedBox"}, {BoxKind::Repeat, "RepeatBox"},          {BoxKind::Recording, "RecordingBox"},
      {BoxKind::View, "ViewBox"},   {BoxKind::RecorderHotkeys, "HotkeysBox"}, {BoxKind::Other, "OtherBox"},
      {BoxKind::About, "AboutBox"}};
  std::vector<std::vector<QPoint>> places(std::size(boxes));
  script = [&] {
    open_recorder();
    QQuickWindow* recorder = qml_window("RecorderWindow");
    ASSERT_NE(recorder, nullptr);
    system.windows->add_window(quelk::WindowId{recorder->winId()}, true,
                               quelk::WindowGeometry{{100, 100, 400, 300}, {0, 0, 1920, 1040}, 0, 0, 0});
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < std::size(boxes); ++i) {
        fire("RecorderWindow", "box_chosen", static_cast<int>(boxes[i].first));
        QQuickWindow* box = qml_window(boxes[i].second);
        ASSERT_NE(box, nullptr) << boxes[i].second;
        ASSERT_TRUE(box->isVisible()) << boxes[i].second;
        places[i].push_back(box->framePosition());
        box->close();
        settle();
      }
    }
  };
  EXPECT_EQ(run(), 0) << log;
  for (std::size_t i = 0; i < std::size(boxes); ++i) {
    SCOPED_TRACE(boxes[i].second);
    ASSERT_EQ(places[i].size(), 2u);
    EXPECT_EQ(places[i][0].x(), places[i][1].x());
    EXPECT_EQ(places[i][0].y(), places[i][1].y());
  }
}

// The user's edit of one box, on the box's own controls.
struct OkCase {
  const char* name;
  BoxKind kind;
  std::function<void(ProgramWindows&, QQuickWindow*)> edit;
  const char* notice;  // nullptr: taken, and the box closes
  std::function<bool(const quelk::Settings&)> stored;
};

class OkChecks : public ProgramWindows, public ::testing::WithParamInterface<OkCase> {};

// Ok runs the controller's checks: a refused value shows its notice and leaves the box open with the
// user's entries; an accepted one is saved and the box closes.
TEST_P(OkChecks, RefusedValuesKeepTheBoxOpenWithTheirNotice) {
  const OkCase& c = GetParam();
  quelk::Settings before;
  before.playback.count = 7;
  prepare(before);
  struct Seen {
    bool open = false;
    std::vector<std::string> notices;
    quelk::Settings stored;
  } seen;
  script = [&] {
    open_recorder();
    fire("RecorderWindow", "box_chosen", static_cast<int>(c.kind));
    QQuickWindow* box = qml_window(box_component(c.kind));
    ASSERT_NE(box, nullptr);
    c.edit(*this, box);
    click(box, "ok_button");
    seen.open = box->isVisible();
    seen.notices = notices();
    seen.stored = saved();
  };
  EXPECT_EQ(run(), 0) << log;
  if (c.notice) {
    EXPECT_EQ(seen.notices, std::vector<std::string>{c.notice});
    EXPECT_TRUE(seen.open);
  } else {
    EXPECT_TRUE(seen.notices.empty());
    EXPECT_FALSE(seen.open);
  }
  EXPECT_TRUE(c.stored(seen.stored));
}

bool unchanged(const quelk::Settings& s) {
  quelk::Settings d;
  d.playback.count = 7;
  return s.playback == d.playback && s.record == d.record && s.on_finish == d.on_finish && s.notify == d.notify;
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, OkChecks,
    ::testing::Values(
        OkCase{"repeat_count_zero", BoxKind::Repeat, [](ProgramWindows& t, QQuickWindow* w) {
                 t.type(w, "count_field", "0");
               },
               "Enter a repeat count from 1 to 9,999,999.", unchanged},
        OkCase{"repeat_count_too_large", BoxKind::Repeat, [](ProgramWindows& t, QQuickWindow* w) {
                 t.type(w, "count_field", "10000000");
               },
               "Enter a repeat count from 1 to 9,999,999.", unchanged},
        OkCase{"repeat_interval_of_nothing", BoxKind::Repeat, [](ProgramWindows& t, QQuickWindow* w) {
                 t.click(w, "interval_check");
               },
               "The interval between repeats adds up to zero. Enter at least 1 second.", unchanged},
        OkCase{"repeat_interval_over_a_day", BoxKind::Repeat, [](ProgramWindows& t, QQuickWindow* w) {
                 t.click(w, "interval_check");
                 t.type(w, "hours_field", "24");
                 t.type(w, "seconds_field", "1");
               },
               "The longest interval between repeats is 24 hours.", unchanged},
        OkCase{"repeat_interval_beyond_a_number", BoxKind::Repeat, [](ProgramWindows& t, QQuickWindow* w) {
                 t.click(w, "interval_check");
                 t.type(w, "minutes_field", "4294967296");
               },
               "Enter whole numbers in the interval boxes.", unchanged},
        OkCase{"repeat_until_stopped_with_an_interval", BoxKind::Repeat,
               [](ProgramWindows& t, QQuickWindow* w) {
                 t.click(w, "until_stopped_choice");
                 t.click(w, "interval_check");
                 t.type(w, "minutes_field", "90");
               },
               nullptr,
               [](const quelk::Settings& s) {
                 return !s.playback.counted && s.playback.count == 7 && s.playback.gap_on &&
                        s.playback.gap_minutes == 90;
               }},
        OkCase{"recording_neither_clicks_nor_moves", BoxKind::Recording, [](ProgramWindows& t, QQuickWindow* w) {
                 t.click(w, "clicks_check");
                 t.click(w, "moves_check");
               },
               "Tick Mouse click, Mouse move, or both.", unchanged},
        OkCase{"recording_moves_only", BoxKind::Recording, [](ProgramWindows& t, QQuickWindow* w) {
                 t.click(w, "clicks_check");
               },
               nullptr, [](const quelk::Settings& s) { return s.record == quelk::RecordOptions{false, true, true}; }},
        OkCase{"other_balloons_off_and_sleep", BoxKind::Other,
               [](ProgramWindows& t, QQuickWindow* w) {
                 t.click(w, "notify_check");
                 QQuickItem* choice = t.item(w, "finish_choice");
                 ASSERT_NE(choice, nullptr);
                 choice->forceActiveFocus(Qt::TabFocusReason);
                 for (int i = 0; i < 5; ++i) QTest::keyClick(w, Qt::Key_Down);
               },
               nullptr,
               [](const quelk::Settings& s) { return !s.notify && s.on_finish == quelk::FinishAction::Sleep; }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- on a real X display ----

// The same start-up and windows on the test run's X display, clicked through the X server itself
// (XTest, by xdotool) where the toolkit placed them. Run by its own test entry with the xcb platform.
class ProgramWindowsOnX : public ProgramWindows {
 public:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      GTEST_SKIP() << "needs the xcb platform on an X display";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    ProgramWindows::SetUp();
  }
  // The program's notices on the screen.
  static std::vector<QWidget*> open_notices() {
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("notice") && w->isVisible()) out.push_back(w);
    return out;
  }
  // Runs the windows' events and the loop's tasks until `done` holds; false after five seconds.
  bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      settle();
      if (done()) return true;
      QTest::qWait(10);
    }
    return done();
  }
  // A left click of the pointer in the middle of an element, as the X server delivers it.
  void click_on_screen(QQuickWindow* w, const char* name) {
    QQuickItem* i = item(w, name);
    ASSERT_NE(i, nullptr);
    const QPoint at = i->mapToGlobal(QPointF(i->width() / 2, i->height() / 2)).toPoint();
    const std::string command =
        "xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // The Record & Playback window opened by the main window's button, once it is on the screen.
  QQuickWindow* recorder_on_screen() {
    open_recorder();
    QQuickWindow* recorder = qml_window("RecorderWindow");
    EXPECT_NE(recorder, nullptr);
    if (recorder && !QTest::qWaitForWindowExposed(recorder)) ADD_FAILURE() << "the window was not shown";
    return recorder;
  }
};

// The other-settings box opened from the Record & Playback window, balloon notices turned off with
// the pointer, Ok: the change is in settings.json.
TEST_F(ProgramWindowsOnX, BalloonNoticesTurnedOffInTheOtherBoxReachTheSettingsFile) {
  prepare(quelk::Settings{});
  struct Seen {
    bool shown = false, unticked = false, closed = false;
  } seen;
  script = [&] {
    open_recorder();
    fire("RecorderWindow", "box_chosen", static_cast<int>(BoxKind::Other));
    QQuickWindow* box = qml_window("OtherBox");
    ASSERT_NE(box, nullptr);
    seen.shown = QTest::qWaitForWindowExposed(box);
    QQuickItem* balloon = item(box, "notify_check");
    ASSERT_NE(balloon, nullptr);
    click_on_screen(box, "notify_check");
    seen.unticked = wait_until([&] { return !balloon->property("checked").toBool(); });
    click_on_screen(box, "ok_button");
    seen.closed = wait_until([&] { return !box->isVisible(); });
  };
  EXPECT_EQ(run(), 0) << log;
  EXPECT_TRUE(seen.shown);
  EXPECT_TRUE(seen.unticked);
  EXPECT_TRUE(seen.closed);
  std::ifstream file(folder / "settings.json");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"notify\": false"), std::string::npos) << text;
  EXPECT_FALSE(saved().notify);
}

// ---- keyboard and scheme on a real X display ----

// Keys typed on the X server's keyboard (xdotool), which go to the window that has the X focus.
void type_keys(const char* keys) {
  const std::string command = std::string("xdotool key --delay 40 ") + keys;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The theme of the windows' engine, as the program made it.
Theme* theme_of(QQuickWindow* w) {
  QQmlEngine* engine = qmlEngine(w);
  if (!engine) return nullptr;
  return engine->singletonInstance<Theme*>(qmlTypeId("Pelorin", 1, 0, "Theme"));
}

// What the screen shows of the union of `areas`, kept in build/test-logs for a person to look at.
QImage keep_picture(const std::vector<QRect>& areas, const char* file) {
  QRect all;
  for (const QRect& r : areas) all = all.united(r);
  all.adjust(-8, -8, 8, 8);
  const QImage picture = QGuiApplication::primaryScreen()->grabWindow(0, all.x(), all.y(), all.width(), all.height()).toImage();
  QDir().mkpath(QStringLiteral(PELORIN_TEST_LOG_DIR));
  picture.save(QStringLiteral(PELORIN_TEST_LOG_DIR "/") + QLatin1String(file));
  return picture;
}

QRect frame_of(QWindow* w) { return w->frameGeometry(); }

// From the Record & Playback window opened by the main window's button: F10 reaches the menu bar with
// no click, Return opens "Options", Down and Return the "Playback" submenu and Return its first entry,
// "Speed".
// The speed box opens with the keyboard focus, so Esc closes it at once.
TEST_F(ProgramWindowsOnX, ABoxOpenedFromTheMenuByKeyboardClosesOnEscWithNoClick) {
  prepare(quelk::Settings{});
  struct Seen {
    bool recorder_active = false, title_focused = false, menu_open = false, box_shown = false,
         box_active = false, closed = false;
  } seen;
  script = [&] {
    QQuickWindow* recorder = recorder_on_screen();
    ASSERT_NE(recorder, nullptr);
    seen.recorder_active = wait_until([&] { return recorder->isActive(); });
    type_keys("F10");
    QQuickItem* title = item(recorder, "options_title");
    ASSERT_NE(title, nullptr);
    seen.title_focused = wait_until([&] { return title->hasActiveFocus(); });
    type_keys("Return");
    seen.menu_open = wait_until([] { return QApplication::activePopupWidget() != nullptr; });
    type_keys("Down Return Return");
    QQuickWindow* box = nullptr;
    seen.box_shown = wait_until([&] {
      box = qml_window("SpeedBox");
      return box && box->isExposed();
    });
    if (!box) return;
    seen.box_active = wait_until([&] { return box->isActive(); });
    type_keys("Escape");
    seen.closed = wait_until([&] { return !box->isVisible(); });
  };
  EXPECT_EQ(run(), 0) << log;
  EXPECT_TRUE(seen.recorder_active);
  EXPECT_TRUE(seen.title_focused);
  EXPECT_TRUE(seen.menu_open);
  EXPECT_TRUE(seen.box_shown);
  EXPECT_TRUE(seen.box_active);
  EXPECT_TRUE(seen.closed);
}

// X has no disabled windows: a click on the Record & Playback window while a box it opened is up goes
// nowhere, and brings the box back to the front with the keyboard focus.
TEST_F(ProgramWindowsOnX, AClickOnTheDisabledOwnerBringsTheOpenBoxForward) {
  prepare(quelk::Settings{});
  struct Seen {
    bool box_shown = false, owner_took_focus = false, box_active_again = false;
  } seen;
  script = [&] {
    QQuickWindow* recorder = recorder_on_screen();
    ASSERT_NE(recorder, nullptr);
    fire("RecorderWindow", "box_chosen", static_cast<int>(BoxKind::View));
    QQuickWindow* box = qml_window("ViewBox");
    ASSERT_NE(box, nullptr);
    seen.box_shown = QTest::qWaitForWindowExposed(box);
    // The user gives the owner the focus some other way (a window manager's click on its frame).
    recorder->requestActivate();
    seen.owner_took_focus = wait_until([&] { return recorder->isActive(); });
    click_on_screen(recorder, "status_label");
    seen.box_active_again = wait_until([&] { return box->isActive(); });
    EXPECT_TRUE(box->isVisible());
  };
  EXPECT_EQ(run(), 0) << log;
  EXPECT_TRUE(seen.box_shown);
  EXPECT_TRUE(seen.owner_took_focus);
  EXPECT_TRUE(seen.box_active_again);
}

#if defined(__linux__)
// ---- a hotkey that another program holds ----

struct HeldCase {
  const char* name;
  const char* key;  // the held key's keysym name
  bool ctrl;
  bool open_recorder;  // Play and Record are registered when the Record & Playback window opens
  const char* notice;
  const char* start_text;
  const char* play_text;
  const char* record_text;
};

// The program's own hotkey service on the X display, beside the toolkit's connection: a shortcut that
// another X client holds before the start is named in a notice and shown by no window.
class HotkeysHeldOnX : public ProgramWindowsOnX, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HotkeysHeldOnX, TheNoticeNamesTheShortcutAndNoWindowShowsIt) {
  const HeldCase& c = GetParam();
  const testing::HeldKey held(c.key, c.ctrl);
  ASSERT_TRUE(held.held()) << held.failure();
  prepare(quelk::Settings{});
  qt_notices = true;
  hotkey_ports = quelk::x11::hotkey_port_factory();
  struct Seen {
    std::string notice, start_text, play_text, record_text;
  } seen;
  script = [&] {
    QQuickWindow* main = qml_window("AppWindow");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    QQuickWindow* recorder = c.open_recorder ? recorder_on_screen() : nullptr;
    QPointer<QMessageBox> notice;
    wait_until([&] {
      for (QWidget* w : open_notices()) notice = qobject_cast<QMessageBox*>(w);
      return notice != nullptr;
    });
    if (notice) {
      seen.notice = notice->text().toStdString();
      notice->close();
      wait_until([&] { return !notice || !notice->isVisible(); });
    }
    if (QQuickItem* start = item(main, "start_button")) seen.start_text = start->property("text").toString().toStdString();
    if (recorder) {
      seen.play_text = recorder->property("play_shortcut_text").toString().toStdString();
      seen.record_text = recorder->property("record_shortcut_text").toString().toStdString();
    }
  };
  EXPECT_EQ(run(), 0) << log;
  EXPECT_EQ(seen.notice, c.notice);
  EXPECT_EQ(seen.start_text, c.start_text);
  EXPECT_EQ(seen.play_text, c.play_text);
  EXPECT_EQ(seen.record_text, c.record_text);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, HotkeysHeldOnX,
    ::testing::Values(HeldCase{"click", "F6", false, false,
                               "F6 is being used by another program. Choose a different hotkey.", "Start", "", ""},
                      HeldCase{"play", "1", true, true,
                               "Ctrl+1 is being used by another program. Choose a different hotkey.", "Start (F6)",
                               "", "Ctrl+3"},
                      HeldCase{"record", "3", true, true,
                               "Ctrl+3 is being used by another program. Choose a different hotkey.", "Start (F6)",
                               "Ctrl+1", ""}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

// ---- the countdown beside a notice ----

#if defined(__linux__)
// Asks a window to close as its title bar's close button does: WM_DELETE_WINDOW through the X server.
void request_close_on_x(QWindow* w) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr);
  xcb_connection_t* c = x11->connection();
  auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
  };
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = static_cast<xcb_window_t>(w->winId());
  e.type = atom("WM_PROTOCOLS");
  e.data.data32[0] = atom("WM_DELETE_WINDOW");
  e.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
  xcb_flush(c);
}
#endif

// Which window the notice that stays open belongs to.
enum class NoticeOf { MainWindow, RecorderWindow, Box };

struct BesideNoticeCase {
  const char* name;
  NoticeOf owner;
  CallOff how;
};

class CountdownBesideANotice : public ProgramWindowsOnX, public ::testing::WithParamInterface<BesideNoticeCase> {
 public:
  // Raises a notice of the given owner the way the program does, and leaves it open.
  void leave_a_notice_open(NoticeOf owner) {
    switch (owner) {
      case NoticeOf::MainWindow: fire("AppWindow", "random_offset_help_clicked"); break;
      case NoticeOf::RecorderWindow:
        // The recorder could not watch the mouse: said over the Record & Playback window.
        fire("RecorderWindow", "record_clicked");
        ASSERT_EQ(engines->recorders.size(), 1u);
        engines->recorders[0].report(RecordingFailed{});
        settle();
        break;
      case NoticeOf::Box: {
        // Ok on a recording box that would record nothing is refused over the box; the box goes
        // (nothing else can start while it is open) and its notice stays.
        fire("RecorderWindow", "box_chosen", static_cast<int>(BoxKind::Recording));
        QQuickWindow* box = qml_window("RecordingBox");
        ASSERT_NE(box, nullptr);
        box->setProperty("clicks", false);
        box->setProperty("moves", false);
        fire("RecordingBox", "ok_clicked");
        ASSERT_EQ(open_notices().size(), 1u);
        fire("RecordingBox", "cancel_clicked");
        break;
      }
    }
  }
};

// A notice blocks its owner alone, as on Windows: whatever notice is left open, the countdown before
// the action after playback answers its Cancel, Esc and title bar close, and no action follows.
TEST_P(CountdownBesideANotice, IsCalledOffAndNoActionFollows) {
#if defined(__linux__)
  const BesideNoticeCase& c = GetParam();
  quelk::Settings s;
  s.on_finish = quelk::FinishAction::ShutDown;
  prepare(s);
  ASSERT_TRUE(quelk::write_stored_recording(folder / "recording.json", testing::make_recording(2)));
  qt_notices = true;
  struct Seen {
    bool notice_open = false, countdown_shown = false, called_off = false, notice_still_open = false;
  } seen;
  script = [&] {
    QQuickWindow* recorder = recorder_on_screen();
    ASSERT_NE(recorder, nullptr);
    leave_a_notice_open(c.owner);
    seen.notice_open = wait_until([] { return open_notices().size() == 1; });
    QQuickWindow* countdown = play_to_the_end();
    ASSERT_NE(countdown, nullptr);
    seen.countdown_shown = QTest::qWaitForWindowExposed(countdown) && wait_until([&] { return countdown->isActive(); });
    switch (c.how) {
      case CallOff::CancelButton: click_on_screen(countdown, "cancel_button"); break;
      case CallOff::Escape: type_keys("Escape"); break;
      case CallOff::TitleBarClose: request_close_on_x(countdown); break;
    }
    seen.called_off = wait_until([&] { return !countdown->isVisible(); });
    pass_seconds(12);
    seen.notice_still_open = open_notices().size() == 1;
    for (QWidget* notice : open_notices()) notice->close();
    settle();
  };
  EXPECT_EQ(run(), 0) << log;
  EXPECT_TRUE(seen.notice_open);
  EXPECT_TRUE(seen.countdown_shown);
  EXPECT_TRUE(seen.called_off);
  EXPECT_TRUE(seen.notice_still_open);
  EXPECT_TRUE(system.power->actions().empty());
#else
  GTEST_SKIP() << "X only";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Owners, CountdownBesideANotice,
    ::testing::Values(BesideNoticeCase{"main_window_cancel", NoticeOf::MainWindow, CallOff::CancelButton},
                      BesideNoticeCase{"main_window_escape", NoticeOf::MainWindow, CallOff::Escape},
                      BesideNoticeCase{"main_window_close", NoticeOf::MainWindow, CallOff::TitleBarClose},
                      BesideNoticeCase{"recorder_cancel", NoticeOf::RecorderWindow, CallOff::CancelButton},
                      BesideNoticeCase{"recorder_escape", NoticeOf::RecorderWindow, CallOff::Escape},
                      BesideNoticeCase{"recorder_close", NoticeOf::RecorderWindow, CallOff::TitleBarClose},
                      BesideNoticeCase{"box_cancel", NoticeOf::Box, CallOff::CancelButton},
                      BesideNoticeCase{"box_escape", NoticeOf::Box, CallOff::Escape},
                      BesideNoticeCase{"box_close", NoticeOf::Box, CallOff::TitleBarClose}),
    [](const auto& info) { return std::string(info.param.name); });

struct SchemeCase {
  const char* name;
  bool dark;
  // From the desktop's setting (as the portal reports it) rather than pinned by the program.
  bool from_system;
};

class ProgramSchemesOnX : public ProgramWindowsOnX, public ::testing::WithParamInterface<SchemeCase> {
 public:
  void set_scheme(QQuickWindow* w) {
    Theme* theme = theme_of(w);
    ASSERT_NE(theme, nullptr);
    if (GetParam().from_system) {
      theme->set_system_scheme(GetParam().dark ? Theme::Scheme::Dark : Theme::Scheme::Light);
    } else {
      theme->override_scheme(GetParam().dark ? QStringLiteral("dark") : QStringLiteral("light"));
    }
    ASSERT_EQ(theme->dark(), GetParam().dark);
    settle();
  }
  // A widget's background drawn on the screen is in the window's scheme.
  void expect_scheme(const QImage& picture, QPoint at, const char* what) {
    const QColor seen = picture.pixelColor(at);
    if (GetParam().dark) {
      EXPECT_LT(seen.lightness(), 90) << what << " " << seen.name().toStdString();
    } else {
      EXPECT_GT(seen.lightness(), 200) << what << " " << seen.name().toStdString();
    }
  }
};

// The "Options" menu of the Record & Playback window opens in the window's scheme, pinned or taken from
// the desktop's setting.
TEST_P(ProgramSchemesOnX, TheOptionsMenuOpensInTheWindowsScheme) {
  prepare(quelk::Settings{});
  bool menu_open = false;
  script = [&] {
    QQuickWindow* recorder = recorder_on_screen();
    ASSERT_NE(recorder, nullptr);
    set_scheme(recorder);
    ASSERT_TRUE(wait_until([&] { return recorder->isActive(); }));
    type_keys("F10 Return");
    menu_open = wait_until([] { return QApplication::activePopupWidget() != nullptr; });
    if (!menu_open) return;
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::qWait(200);
    const std::string file = std::string("menu-open-") + GetParam().name + ".png";
    const QRect recorder_frame = frame_of(recorder);
    const QRect menu_area = menu->frameGeometry();
    const QImage picture = keep_picture({recorder_frame, menu_area}, file.c_str());
    const QRect all = recorder_frame.united(menu_area).adjusted(-8, -8, 8, 8);
    // Just inside the menu's lower left corner, clear of its entries' texts.
    expect_scheme(picture, menu_area.bottomLeft() - all.topLeft() + QPoint(4, -3), "menu");
    type_keys("Escape");
    wait_until([] { return QApplication::activePopupWidget() == nullptr; });
  };
  EXPECT_EQ(run(), 0) << log;
  EXPECT_TRUE(menu_open);
}

// A notice the program raises (the random offset's help, from the main window's "?") opens in the
// window's scheme over it, and takes the keyboard focus so that Return closes it.
TEST_P(ProgramSchemesOnX, ANoticeOpensInTheWindowsSchemeAndTakesTheFocus) {
  prepare(quelk::Settings{});
  qt_notices = true;
  bool shown = false, closed = false;
  script = [&] {
    QQuickWindow* main = qml_window("AppWindow");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    set_scheme(main);
    click_on_screen(main, "offset_help_button");
    QWidget* notice = nullptr;
    shown = wait_until([&] {
      for (QWidget* w : open_notices()) notice = w;
      return notice && notice->isActiveWindow();
    });
    if (!notice) return;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(notice));
    QTest::qWait(200);
    const std::string file = std::string("notice-") + GetParam().name + ".png";
    const QRect notice_area = notice->frameGeometry();
    const QRect main_frame = frame_of(main);
    const QImage picture = keep_picture({main_frame, notice_area}, file.c_str());
    const QRect all = main_frame.united(notice_area).adjusted(-8, -8, 8, 8);
    expect_scheme(picture, notice_area.topLeft() - all.topLeft() + QPoint(4, 4), "notice");
    QPointer<QWidget> watched(notice);
    type_keys("Return");
    closed = wait_until([&] { return !watched || !watched->isVisible(); });
  };
  EXPECT_EQ(run(), 0) << log;
  EXPECT_TRUE(shown);
  EXPECT_TRUE(closed);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ProgramSchemesOnX,
                         ::testing::Values(SchemeCase{"light", false, false}, SchemeCase{"dark", true, false},
                                           SchemeCase{"dark-from-system", true, true}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace pelorin
