// The program's entry and its start-up task over fakes: kinds of start and exit codes, the files of a
// temporary data folder, the click hotkey and the tray.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "entry/entry.hpp"
#include "entry/program.hpp"
#include "entry/tray_thread_shell.hpp"
#include "updates/files.hpp"
#include "updates_support.hpp"
#include "quelk_core/settings.hpp"
#include "quelk_sys/system_text.hpp"
#include "quelk_sys_testing/fake_system.hpp"
#include "support/app_fixture.hpp"
#include "support/entry_fixture.hpp"
#include "support/fake_event_loop.hpp"
#include "support/fake_windows.hpp"
#include "version.hpp"

namespace pelorin {
namespace {

using testing::FakeEngines;
using testing::FakeEventLoop;
using testing::FakeWindows;
using testing::RecordingNotices;

class RecordingShellTray final : public ShellTray {
 public:
  bool icon_shown() const override { return shown; }
  void stop() override { stopped = true; }
  TrayStartAnswer icon_added_answer() const override { return added; }
  bool shown = true;
  bool stopped = false;
  TrayStartAnswer added;  // no code, no taskbar
  TrayActions actions;
};

class RecordingSharing final : public SharingHandle {
 public:
  void turn_on(std::string id) override { commands.push_back("on " + id); }
  void turn_off(std::optional<std::string> id) override { commands.push_back("off " + id.value_or("")); }
  bool shut_down(std::chrono::milliseconds limit) override {
    ++shut_downs;
    shut_down_limit = limit;
    if (on_shut_down) on_shut_down();
    return true;
  }
  std::vector<std::string> commands;
  int shut_downs = 0;
  std::chrono::milliseconds shut_down_limit{0};
  std::function<void()> on_shut_down;
};

class FakeToolkit final : public Toolkit {
 public:
  FakeToolkit() {
    // The toolkit makes the native window before it is shown.
    windows.main->win.raise_calls = 1;
    windows.main->win.visible = false;
  }
  EventLoop& loop() override { return loop_; }
  quelk::Result<UiWindows, std::string> make_windows() override {
    if (windows_error) return quelk::err(*windows_error);
    return windows.ui();
  }
  std::optional<std::string> run() override {
    if (!run_tasks) return std::nullopt;
    loop_.drain();
    if (script) script(*this);
    loop_.drain();
    return std::nullopt;
  }
  quelk::Result<std::shared_ptr<ShellTray>, TrayStartError> start_tray(const TrayMenuTexts& t, TrayActions a) override {
    texts = t;
    // The tray as it runs on Windows: the program's tray thread over the system's tray window.
    if (system_tray) return start_tray_thread(system_tray, t, std::move(a), translate());
    if (!tray) return quelk::err(TrayStartError{"the tray icon could not be shown: the desktop has no tray", {}});
    tray->actions = std::move(a);
    return std::shared_ptr<ShellTray>(tray);
  }
  std::shared_ptr<NoticePresenter> notices() override { return notice_box; }
  Translate translate() override {
    return [](std::string_view t) { return std::string(t); };
  }

  FakeEventLoop loop_;
  FakeWindows windows;
  std::shared_ptr<RecordingShellTray> tray;  // none: no tray on this desktop
  std::shared_ptr<quelk::TrayHostFactory> system_tray;  // set: the tray thread runs over it instead
  std::shared_ptr<RecordingNotices> notice_box = std::make_shared<RecordingNotices>();
  std::optional<std::string> windows_error;
  std::function<void(FakeToolkit&)> script;
  bool run_tasks = true;
  TrayMenuTexts texts;
};

class EntryTest : public ::testing::Test, public testing::EntryFixture {
 protected:
  void SetUp() override { make_root("pelorin-entry"); }
  void TearDown() override { remove_root(); }

  void write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << text;
  }
  // A data folder that holds only these settings, of the running version, and a recording when asked.
  void prepare_folder(quelk::Settings settings, bool with_recording) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);
    settings.last_run_version = quelk::Version::parse(running_version_text());
    ASSERT_TRUE(quelk::save_settings_file(folder / "settings.json", settings));
    if (with_recording) {
      ASSERT_TRUE(quelk::write_stored_recording(folder / "recording.json", testing::make_recording(2)));
    }
  }
  std::optional<quelk::Settings> saved_settings() {
    quelk::SettingsLoad load = quelk::Settings::load(folder / "settings.json");
    if (load.kind != quelk::SettingsLoad::Kind::Loaded) return std::nullopt;
    return load.settings;
  }

  int run(std::vector<std::string> args) {
    EntryDeps deps = entry_deps();
    deps.args = std::move(args);
    deps.installed = [this] { return installed; };
    deps.environment.is_set = [this](const char* name) { return env.count(name) > 0; };
    deps.environment.clear = [this](const char* name) { env.erase(name); };
    deps.system->x_programs_only = x_programs_only;
    deps.usage = usage;
    return run_with_fakes(std::move(deps));
  }

  // The toolkit, the engines, Bandwidth Sharing and the updates thread of the test.
  int run_with_fakes(EntryDeps deps) {
    deps.make_toolkit = [this]() -> quelk::Result<std::unique_ptr<Toolkit>, std::string> {
      ++toolkits_made;
      if (toolkit_error) return quelk::err(*toolkit_error);
      auto t = std::make_unique<FakeToolkit>();
      t->tray = tray;
      if (tray_thread) t->system_tray = system.tray;
      t->script = script;
      t->windows_error = windows_error;
      t->run_tasks = run_tasks;
      if (windows_made)
        for (WindowBase* w : t->windows.ui().all())
          if (w != t->windows.countdown.get() || countdown_made) static_cast<testing::FakeToolkitWindow&>(w->window()).made = true;
      toolkit = t.get();
      return std::unique_ptr<Toolkit>(std::move(t));
    };
    deps.write_error = [this](std::string_view t) { err += t; };
    deps.engines = engines;
    deps.make_engines = make_engines;
    deps.start_updates = start_updates;
    if (start_sharing)
      deps.start_sharing = start_sharing;
    else
      deps.sharing = sharing;
    return run_entry(std::move(deps));
  }

  bool installed = false;
  std::set<std::string> env;
  std::shared_ptr<RecordingShellTray> tray;
  bool tray_thread = false;  // the tray thread over system.tray instead of `tray`
  bool x_programs_only = false;  // a Wayland session
  std::optional<std::string> toolkit_error, windows_error;
  std::function<void(FakeToolkit&)> script;
  bool run_tasks = true;
  // The toolkit makes every window's native window before any is shown (the countdown notice's too,
  // unless told otherwise).
  bool windows_made = false;
  bool countdown_made = true;
  std::function<std::shared_ptr<EngineStarter>(EngineServices)> make_engines;
  int toolkits_made = 0;
  FakeToolkit* toolkit = nullptr;  // valid only inside the script
  std::string err;
  std::shared_ptr<testing::RecordingUsage> usage = std::make_shared<testing::RecordingUsage>();
  std::shared_ptr<FakeEngines> engines = std::make_shared<FakeEngines>();
  std::shared_ptr<RecordingSharing> sharing = std::make_shared<RecordingSharing>();
  std::function<std::shared_ptr<SharingHandle>(std::function<void()>, std::shared_ptr<UsageReporter>)> start_sharing;
  std::function<std::shared_ptr<UpdatesThread>(std::shared_ptr<AppPoster>)> start_updates;
};

TEST_F(EntryTest, KindsOfStartAndTheirExitCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool installed;
    bool debug;
    int code;
    bool toolkit;
    bool install_hook_ran;
  };
  const std::vector<Case> cases = {
      {"normal run", {}, false, false, 0, true, false},
      {"hook name on a copy that is not installed", {"--veloapp-install", "1.0.0"}, false, false, 0, false, false},
      {"any installer argument on a copy that is not installed", {"--VeloApp-whatever"}, false, false, 0, false, false},
      {"install hook in capitals", {"--VELOAPP-INSTALL", "1.0.0"}, true, false, 0, false, true},
      {"install hook with the debug switch", {"--veloapp-install", "1.0.0"}, true, true, 0, false, true},
      {"install hook without a version", {"--veloapp-install", "one"}, true, false, 0, false, false},
      {"updated hook", {"--veloapp-updated", "1.0.0"}, true, false, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installed = c.installed;
    env.clear();
    if (c.debug) env.insert("VELOPACK_DEBUG");
    toolkits_made = 0;
    system.startup->set_state({});
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    EXPECT_EQ(run(c.args), c.code);
    EXPECT_EQ(toolkits_made > 0, c.toolkit);
    EXPECT_EQ(system.startup->state().command.has_value(), c.install_hook_ran);
    EXPECT_FALSE(system.instances->held(quelk::kAppId));
  }
}

TEST_F(EntryTest, SecondCopyWakesTheFirstUnlessStartedAtLogin) {
  int woken = 0;
  auto first = system.instances->acquire(quelk::kAppId, false, [&woken] { ++woken; });
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<quelk::InstanceGuard>>(first));
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(run({"--startup"}), 0);
  EXPECT_EQ(toolkits_made, 0);
  EXPECT_EQ(system.instances->signals(), 1u);
}

TEST_F(EntryTest, FatalErrorsEndWithCodeOneAndTheirText) {
  struct Case {
    const char* name;
    std::optional<std::string> toolkit_error, windows_error;
    bool run_tasks;
    std::string context, cause;
  };
  const std::vector<Case> cases = {
      {"no display", std::string("no X display is set"), std::nullopt, true, "the windows of the app could not be made",
       "no X display is set"},
      {"a window that cannot be made", std::nullopt, std::string("AppWindow.qml:3 syntax error"), true,
       "the windows of the app could not be made", "AppWindow.qml:3 syntax error"},
      {"loop ended before the task ran", std::nullopt, std::nullopt, false,
       "the event loop ended before the window was connected", "receiving on an empty channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit_error = c.toolkit_error;
    windows_error = c.windows_error;
    run_tasks = c.run_tasks;
    err.clear();
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(err, c.context + "\n\nCaused by:\n    " + c.cause + "\n");
    EXPECT_FALSE(system.instances->held(quelk::kAppId));
    // The report carries the chain of causes, not one flat text.
    ASSERT_FALSE(usage->errors.empty());
    EXPECT_EQ(usage->errors.back().first.kind, quelk::usage::AppErrorKind::StartFailed);
    EXPECT_EQ(usage->errors.back().second, quelk::usage::ErrorCause(c.context, {c.cause}));
  }
}

TEST_F(EntryTest, FirstRunCreatesTheSettingsWithTheRunningVersion) {
  bool main_shown = false;
  std::string shortcut_text;
  script = [&](FakeToolkit& t) {
    main_shown = t.windows.main->win.visible;
    shortcut_text = t.windows.main->shortcut_text_;
    EXPECT_EQ(t.windows.main->interval_millis_, "100");
    EXPECT_TRUE(t.notice_box->shown.empty());
  };
  EXPECT_EQ(run({}), 0);
  EXPECT_TRUE(main_shown);
  EXPECT_EQ(shortcut_text, "F6");
  auto saved = saved_settings();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->last_run_version, quelk::Version::parse(running_version_text()));
  ASSERT_EQ(usage->sent<AppLaunched>().size(), 1u);
  EXPECT_EQ(usage->sent<AppLaunched>()[0].bandwidth_sharing, SharingAnswerSent::NotAsked);
  EXPECT_EQ(err.find("Caused by"), std::string::npos) << err;
}

TEST_F(EntryTest, UnreadableSettingsAreSetAsideWithANotice) {
  write("settings.json", "{ not json");
  std::vector<std::string> notices;
  script = [&](FakeToolkit& t) {
    for (const auto& [owner, text] : t.notice_box->shown) notices.push_back(text);
  };
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(notices, std::vector<std::string>{"Your saved settings could not be read, so the defaults are in use."});
  std::ifstream aside(folder / "settings.unreadable.json");
  std::stringstream kept;
  kept << aside.rdbuf();
  EXPECT_EQ(kept.str(), "{ not json");
  ASSERT_TRUE(saved_settings());
  EXPECT_NE(err.find("the settings file could not be read, and was moved to"), std::string::npos) << err;
}

TEST_F(EntryTest, TakenClickHotkeyLeavesTheTextEmptyAndSaysSo) {
  system.hotkeys->refuse(quelk::Shortcut{quelk::ShortcutKey::f(6)}, quelk::HotkeyError::already_registered());
  std::string shortcut_text = "unset";
  std::vector<std::string> notices;
  script = [&](FakeToolkit& t) {
    shortcut_text = t.windows.main->shortcut_text_;
    for (const auto& [owner, text] : t.notice_box->shown) notices.push_back(text);
    // The Start button refuses while the hotkey is not registered.
    t.windows.main->callbacks.start_clicked();
  };
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(shortcut_text, "");
  ASSERT_GE(notices.size(), 1u);
  EXPECT_EQ(notices[0], "F6 is being used by another program. Choose a different hotkey.");
  EXPECT_TRUE(engines->runs.empty());
}

TEST_F(EntryTest, StartAtLoginWaitsInTheTrayOnlyWhenTheIconIsShown) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool tray;
    bool icon_shown;
    bool main_shown;
  };
  const std::vector<Case> cases = {
      {"at login with the icon", {"--startup"}, true, true, false},
      {"at login, icon not shown", {"--startup"}, true, false, true},
      {"at login without a tray", {"--startup"}, false, false, true},
      {"normal start with the icon", {}, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tray.reset();
    if (c.tray) {
      tray = std::make_shared<RecordingShellTray>();
      tray->shown = c.icon_shown;
    }
    write("settings.json", "{ broken");
    bool shown = true;
    std::size_t notices = 0;
    script = [&](FakeToolkit& t) {
      shown = t.windows.main->win.visible;
      notices = t.notice_box->shown.size();
    };
    EXPECT_EQ(run(c.args), 0);
    EXPECT_EQ(shown, c.main_shown);
    EXPECT_EQ(notices, 1u);  // the notice of the unreadable file shows even in the tray
    if (tray) {
      EXPECT_TRUE(tray->stopped);
    }
  }
}

TEST_F(EntryTest, ClickHotkeyStartsAndStopsARunAndTrayQuitSaves) {
  tray = std::make_shared<RecordingShellTray>();
  quelk::Settings prepared;
  prepared.click.interval.millis = 20;
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(quelk::save_settings_file(folder / "settings.json", prepared));
  script = [&](FakeToolkit& t) {
    ASSERT_TRUE(system.hotkeys->press(quelk::HotkeySlot::Click));
    // The press arrives as a posted closure; wait for the hotkey thread to post it.
    for (int i = 0; i < 200 && engines->runs.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      t.loop_.drain();
    }
    ASSERT_EQ(engines->runs.size(), 1u);
    EXPECT_EQ(engines->runs[0].config.interval.total_millis(), 20u);
    EXPECT_TRUE(engines->runs[0].trigger.has_value());
    const StopFlag flag = engines->runs[0].link.stop;
    EXPECT_FALSE(flag->load());
    // The tray holds the switch the run is armed on, so that a tray on a thread of its own can stop it.
    ASSERT_TRUE(tray->actions.stop_switch);
    EXPECT_EQ(tray->actions.stop_switch->kind(), ActivityKind::ClickRun);
    EXPECT_TRUE(tray->actions.stop_switch->holds_flag());
    ASSERT_TRUE(system.hotkeys->press(quelk::HotkeySlot::Click));
    // The hotkey thread sets the flag itself, before the UI thread hears of the press.
    for (int i = 0; i < 200 && !flag->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(flag->load());
    engines->runs[0].link.report(RunEnded{EndReason::Stopped, 10, 0});
    t.loop_.drain();
    t.windows.main->win.pos = WindowPosition{40, 50};
    tray->actions.quit();
    t.loop_.drain();
    EXPECT_FALSE(t.windows.main->win.visible);
    EXPECT_GE(t.loop_.quit_calls(), 1);
  };
  EXPECT_EQ(run({}), 0);
  auto saved = saved_settings();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->window_position, (quelk::ScreenPoint{40, 50}));
  EXPECT_EQ(saved->click.interval.millis, 20u);
}

// A stored place of the main window opens it whole inside the work area of the monitor that holds the
// place, moved no further than that; a place on no monitor leaves the toolkit's own placement.
TEST_F(EntryTest, TheMainWindowOpensWholeInsideTheWorkAreaOfItsMonitor) {
  // Two monitors side by side, each with a taskbar 40 high; the main window is 400 x 300.
  system.windows->set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 1280, 1024}, {1920, 0, 1280, 984}}});
  struct Case {
    const char* name;
    quelk::ScreenPoint stored;
    WindowPosition shown;  // (0, 0): never placed
  };
  const Case cases[] = {
      {"inside", {100, 200}, {100, 200}},
      {"bottom off", {100, 900}, {100, 740}},
      {"on the taskbar", {100, 1050}, {100, 740}},
      {"right off", {1700, 200}, {1520, 200}},
      {"right off the second monitor", {3000, 900}, {2800, 684}},
      {"on no monitor", {5000, 200}, WindowPosition{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quelk::Settings settings;
    settings.window_position = c.stored;
    prepare_folder(settings, false);
    std::optional<WindowPosition> shown;
    script = [&](FakeToolkit& t) { shown = t.windows.main->win.pos; };
    EXPECT_EQ(run({}), 0) << err;
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(EntryTest, SharingAtStartFollowsTheSetupAnswerAndTheStoredDeviceId) {
  const std::string stored = "0f8e2b8a-5d44-4f4e-9c3a-2a7c1b9d4e11";
  struct Case {
    const char* name;
    std::optional<std::string> setup;
    std::optional<std::string> device;
    bool withdrawn;
    std::string command;  // "on <id>", "off <id>", "on new" or empty
    bool withdrawn_after;
  };
  const std::vector<Case> cases = {
      {"accepted, first consent", R"({"version": 1, "bandwidth_sharing": "accepted"})", std::nullopt, false, "on new", false},
      {"accepted, stored id", R"({"version": 1, "bandwidth_sharing": "accepted"})", stored, false, "on " + stored, false},
      {"accepted, withdrawn id", R"({"version": 1, "bandwidth_sharing": "accepted"})", stored, true, "on " + stored, false},
      {"version 2 counts as not asked", R"({"version": 2, "bandwidth_sharing": "accepted"})", stored, false, "off " + stored, false},
      {"key named twice", R"({"version": 1, "bandwidth_sharing": "accepted", "bandwidth_sharing": "accepted"})", stored,
       false, "off " + stored, false},
      {"declined, nothing stored", R"({"version": 1, "bandwidth_sharing": "declined"})", std::nullopt, false, "", false},
      {"declined, withdrawn id", R"({"version": 1, "bandwidth_sharing": "declined"})", stored, true, "", true},
      {"no setup file", std::nullopt, stored, false, "off " + stored, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);
    if (c.setup) write("setup-settings.json", *c.setup);
    quelk::Settings prepared;
    prepared.sharing_device = c.device;
    prepared.sharing_withdrawn = c.withdrawn;
    prepared.last_run_version = quelk::Version::parse(running_version_text());
    ASSERT_TRUE(quelk::save_settings_file(folder / "settings.json", prepared));
    // Blank lines that no save of the program writes: they tell a rewritten file from the prepared one.
    std::ofstream(folder / "settings.json", std::ios::app | std::ios::binary) << "\n\n";
    sharing->commands.clear();
    EXPECT_EQ(run({}), 0);
    auto saved = saved_settings();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sharing_withdrawn, c.withdrawn_after);
    if (c.command == "on new") {
      ASSERT_TRUE(saved->sharing_device);
      EXPECT_EQ(saved->sharing_device->size(), 36u);
      EXPECT_EQ(sharing->commands, std::vector<std::string>{"on " + *saved->sharing_device});
    } else {
      EXPECT_EQ(saved->sharing_device, c.device);
      EXPECT_EQ(sharing->commands, c.command.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.command});
    }
    // Only a new or no longer withdrawn consent is written down.
    std::ifstream after(folder / "settings.json", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
    const bool rewritten = text.size() < 2 || text.substr(text.size() - 2) != "\n\n";
    EXPECT_EQ(rewritten, c.command == "on new" || (c.withdrawn && c.command.rfind("on ", 0) == 0));
    EXPECT_EQ(sharing->shut_downs > 0, true);
  }
}

}  // namespace
}  // namespace pelorin

namespace pelorin {
namespace {

// The reactions installed on the boxes: opening from the main window and the tray, a key captured
// through the hotkeys box's callbacks, Ok and the title bar's close.
TEST_F(EntryTest, TheBoxesAreWiredToTheController) {
  for (std::uint64_t h = 0x100; h <= 0x10a; ++h) system.windows->add_window(h, true);
  tray = std::make_shared<RecordingShellTray>();
  struct Seen {
    bool hotkeys_shown = false, main_disabled = false, recorder_box_opened = true, about_shown = false;
    bool about_hidden = false, main_enabled_again = false;
    CloseAnswer close_answer = CloseAnswer::KeepShown;
    std::uint64_t refusal_owner = 0;
  } seen;
  script = [&](FakeToolkit& t) {
    auto& w = t.windows;
    w.main->callbacks.hotkey_setting_clicked();
    seen.hotkeys_shown = w.hotkeys->win.visible;
    seen.main_disabled = !w.main->win.enabled && system.windows->enabled(0x100) == false;
    w.hotkeys->callbacks.row_clicked(0);
    w.hotkeys->callbacks.key_captured(false, false, true, "A");  // refused, in a notice owned by the box
    if (!t.notice_box->shown.empty()) seen.refusal_owner = t.notice_box->shown.back().first;
    w.hotkeys->callbacks.key_captured(false, false, false, "\xef\x9c\x90");  // F13
    w.hotkeys->box_callbacks.ok_clicked();
    seen.main_enabled_again = w.main->win.enabled && !w.hotkeys->win.visible;

    w.recorder->callbacks.box_chosen(BoxKind::Speed);  // the Record & Playback window is hidden: nothing opens
    seen.recorder_box_opened = w.speed->win.visible;

    t.tray->actions.about();  // posted to the UI thread, as from the tray's own thread
    t.loop_.drain();
    seen.about_shown = w.about->win.visible;
    seen.close_answer = w.about->win.close_handler();
    seen.about_hidden = !w.about->win.visible && w.main->win.enabled;
  };
  EXPECT_EQ(run({}), 0);
  EXPECT_TRUE(seen.hotkeys_shown);
  EXPECT_TRUE(seen.main_disabled);
  EXPECT_EQ(seen.refusal_owner, 0x105u);
  EXPECT_TRUE(seen.main_enabled_again);
  EXPECT_FALSE(seen.recorder_box_opened);
  EXPECT_TRUE(seen.about_shown);
  EXPECT_EQ(seen.close_answer, CloseAnswer::Hide);
  EXPECT_TRUE(seen.about_hidden);
  ASSERT_TRUE(saved_settings());
  EXPECT_EQ(saved_settings()->shortcut, quelk::Shortcut{quelk::ShortcutKey::f(13)});
}

TEST_F(EntryTest, AWithdrawalThePartnerRecordedIsRememberedUnlessSharingIsOnAgain) {
  const std::string stored = "0f8e2b8a-5d44-4f4e-9c3a-2a7c1b9d4e11";
  for (const char* answer : {"declined", "accepted"}) {
    SCOPED_TRACE(answer);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    write("setup-settings.json", std::string(R"({"version": 1, "bandwidth_sharing": ")") + answer + "\"}");
    quelk::Settings prepared;
    prepared.sharing_device = stored;
    prepared.last_run_version = quelk::Version::parse(running_version_text());
    ASSERT_TRUE(quelk::save_settings_file(folder / "settings.json", prepared));
    std::function<void()> withdrawn;
    start_sharing = [&](std::function<void()> w, std::shared_ptr<UsageReporter>) {
      withdrawn = std::move(w);
      return std::shared_ptr<SharingHandle>(sharing);
    };
    // The partner's answer comes on the sharing thread while the program runs.
    script = [&](FakeToolkit&) {
      ASSERT_TRUE(withdrawn);
      std::thread([&] { withdrawn(); }).join();
    };
    EXPECT_EQ(run({}), 0);
    auto saved = saved_settings();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sharing_withdrawn, std::string_view(answer) == "declined");
    EXPECT_EQ(saved->sharing_device, stored);
  }
}

// After the real start-up every callback of every window has a handler, and every window answers its
// close request; a callback that nothing installs would leave its button or entry dead.
TEST_F(EntryTest, EveryCallbackOfEveryWindowHasAHandler) {
  std::vector<std::string> missing;
  script = [&](FakeToolkit& t) {
    auto& w = t.windows;
    const auto need = [&](bool installed, const char* name) {
      if (!installed) missing.push_back(name);
    };
    const AppWindowCallbacks& m = w.main->callbacks;
    need(bool(m.start_clicked), "AppWindow::start_clicked");
    need(bool(m.stop_clicked), "AppWindow::stop_clicked");
    need(bool(m.settings_edited), "AppWindow::settings_edited");
    need(bool(m.pick_location_clicked), "AppWindow::pick_location_clicked");
    need(bool(m.random_offset_help_clicked), "AppWindow::random_offset_help_clicked");
    need(bool(m.hotkey_setting_clicked), "AppWindow::hotkey_setting_clicked");
    need(bool(m.record_playback_clicked), "AppWindow::record_playback_clicked");
    const RecorderWindowCallbacks& r = w.recorder->callbacks;
    need(bool(r.play_clicked), "RecorderWindow::play_clicked");
    need(bool(r.record_clicked), "RecorderWindow::record_clicked");
    need(bool(r.help_clicked), "RecorderWindow::help_clicked");
    need(bool(r.check_updates_chosen), "RecorderWindow::check_updates_chosen");
    need(bool(r.box_chosen), "RecorderWindow::box_chosen");
    need(bool(r.help_chosen), "RecorderWindow::help_chosen");
    const std::vector<std::pair<const char*, const BoxCallbacks*>> boxes = {
        {"SpeedBox", &w.speed->box_callbacks},     {"RepeatBox", &w.repeat->box_callbacks},
        {"RecordingBox", &w.recording->box_callbacks}, {"HotkeysBox", &w.hotkeys->box_callbacks},
        {"ViewBox", &w.view->box_callbacks},       {"OtherBox", &w.other->box_callbacks}};
    for (const auto& [name, b] : boxes) {
      need(bool(b->ok_clicked), name);
      need(bool(b->cancel_clicked), name);
    }
    need(bool(w.hotkeys->callbacks.row_clicked), "HotkeysBox::row_clicked");
    need(bool(w.hotkeys->callbacks.key_captured), "HotkeysBox::key_captured");
    need(bool(w.hotkeys->callbacks.capture_escape), "HotkeysBox::capture_escape");
    need(bool(w.other->more_info), "OtherBox::more_info_clicked");
    need(bool(w.countdown->cancel), "CountdownBox::cancel_clicked");
    need(bool(w.about->callbacks.check_now_clicked), "AboutBox::check_now_clicked");
    need(bool(w.about->callbacks.restart_now_clicked), "AboutBox::restart_now_clicked");
    need(bool(w.about->callbacks.close_clicked), "AboutBox::close_clicked");
    const std::vector<std::pair<const char*, testing::FakeToolkitWindow*>> closes = {
        {"AppWindow", &w.main->win},     {"RecorderWindow", &w.recorder->win}, {"SpeedBox", &w.speed->win},
        {"RepeatBox", &w.repeat->win},   {"RecordingBox", &w.recording->win},  {"HotkeysBox", &w.hotkeys->win},
        {"ViewBox", &w.view->win},       {"OtherBox", &w.other->win},          {"CountdownBox", &w.countdown->win},
        {"AboutBox", &w.about->win}};
    for (const auto& [name, win] : closes) need(bool(win->close_handler), name);
  };
  EXPECT_EQ(run({}), 0);
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

// The Record & Playback window's entries, through the handlers the start-up installed: each box kind
// opens its box over the window, the help entries and "More" open their pages, and "Check for updates"
// opens the box about the app and asks the updates thread for a check.
TEST_F(EntryTest, TheRecorderWindowsEntriesReachTheirReactions) {
  for (std::uint64_t h = 0x100; h <= 0x10a; ++h) system.windows->add_window(h, true);
  class CountingUpdates final : public UpdatesThread {
   public:
    void check_now() override { ++checks; }
    UpdateState state() const override {
      UpdateState s;
      s.tag = UpdateState::Tag::UpToDate;
      return s;
    }
    int checks = 0;
  };
  auto updates = std::make_shared<CountingUpdates>();
  start_updates = [&](std::shared_ptr<AppPoster>) { return std::shared_ptr<UpdatesThread>(updates); };
  std::vector<std::pair<BoxKind, bool>> opened;  // box kind, its window shown over a disabled owner
  bool about_after_check = false;
  int checks_after = 0;
  script = [&](FakeToolkit& t) {
    auto& w = t.windows;
    w.main->callbacks.record_playback_clicked();
    ASSERT_TRUE(w.recorder->win.visible);
    const std::vector<std::pair<BoxKind, testing::FakeToolkitWindow*>> kinds = {
        {BoxKind::Speed, &w.speed->win},     {BoxKind::Repeat, &w.repeat->win},
        {BoxKind::Recording, &w.recording->win}, {BoxKind::RecorderHotkeys, &w.hotkeys->win},
        {BoxKind::View, &w.view->win},       {BoxKind::Other, &w.other->win},
        {BoxKind::About, &w.about->win}};
    for (const auto& [kind, win] : kinds) {
      w.recorder->callbacks.box_chosen(kind);
      opened.emplace_back(kind, win->visible && !w.recorder->win.enabled && !w.main->win.enabled);
      win->close_handler();
    }
    w.recorder->callbacks.check_updates_chosen();
    about_after_check = w.about->win.visible;
    checks_after = updates->checks;
    w.about->callbacks.close_clicked();
    for (HelpPage page : {HelpPage::CannotRecordOrPlay, HelpPage::GettingStarted, HelpPage::RepeatPlayback,
                          HelpPage::Help})
      w.recorder->callbacks.help_chosen(page);
    w.recorder->callbacks.help_clicked();
  };
  EXPECT_EQ(run({}), 0);
  ASSERT_EQ(opened.size(), 7u);
  for (const auto& [kind, shown] : opened) EXPECT_TRUE(shown) << "box kind " << static_cast<int>(kind);
  EXPECT_TRUE(about_after_check);
  EXPECT_EQ(checks_after, 1);
  const std::vector<std::string> pages = system.web->opened();
  ASSERT_EQ(pages.size(), 5u) << ::testing::PrintToString(pages);
  const char* paths[] = {"/help/cannot-record-or-play", "/help/getting-started", "/help/repeat-playback", "/help",
                         "/more"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(pages[i].rfind("https://", 0), 0u) << pages[i];
    EXPECT_TRUE(pages[i].ends_with(paths[i])) << pages[i];
  }
}

TEST_F(EntryTest, TheUpdatesThreadStartsWithTheProgramShowsItsStateAndStopsAtTheEnd) {
  class HeldUpdates final : public UpdatesThread {
   public:
    UpdateState state() const override {
      UpdateState s;
      s.tag = UpdateState::Tag::Ready;
      s.version = quelk::Version{6, 9, 0};
      return s;
    }
    bool stop() override {
      ++stops;
      return false;
    }
    int stops = 0;
  };
  auto updates = std::make_shared<HeldUpdates>();
  bool got_poster = false;
  start_updates = [&](std::shared_ptr<AppPoster> poster) {
    got_poster = poster != nullptr;
    return std::shared_ptr<UpdatesThread>(updates);
  };
  UpdateStateShown shown = UpdateStateShown::None;
  std::string version;
  script = [&](FakeToolkit& t) {
    shown = t.windows.about->update_state_;
    version = t.windows.about->update_version_;
  };
  EXPECT_EQ(run({}), 0);
  EXPECT_TRUE(got_poster);
  EXPECT_EQ(shown, UpdateStateShown::Ready);
  EXPECT_EQ(version, "6.9.0");
  EXPECT_EQ(updates->stops, 1);
}

TEST_F(EntryTest, ShutDownStopsTheServicesInOrderThenSendsWhatTheAnalyticsClientHolds) {
  std::vector<std::string> steps;
  class OrderedUpdates final : public UpdatesThread {
   public:
    bool stop() override {
      steps->push_back("updates");
      return false;
    }
    std::vector<std::string>* steps = nullptr;
  };
  auto updates = std::make_shared<OrderedUpdates>();
  updates->steps = &steps;
  start_updates = [&](std::shared_ptr<AppPoster>) { return std::shared_ptr<UpdatesThread>(updates); };
  sharing->on_shut_down = [&] { steps.push_back("sharing"); };
  usage->on_flush = [&] { steps.push_back("flush"); };
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"sharing", "updates", "flush"}));
  EXPECT_EQ(sharing->shut_down_limit, std::chrono::milliseconds(3000));

  // After a fatal error Bandwidth Sharing, which started before the windows, is still told to stop, and
  // the client is flushed too, once the error is reported.
  steps.clear();
  usage->on_flush = [&] {
    steps.push_back("flush");
    EXPECT_TRUE(!usage->errors.empty() && usage->errors.back().first.kind == quelk::usage::AppErrorKind::StartFailed)
        << "reported before the flush";
  };
  windows_error = "no display";
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(steps, (std::vector<std::string>{"sharing", "flush"}));
  ASSERT_FALSE(usage->errors.empty());
  EXPECT_EQ(usage->errors.back().first.kind, quelk::usage::AppErrorKind::StartFailed);
}

// The program's own entry over an installation in the installer framework's layout, whose Update.exe
// is a stand-in that records its arguments.
class HandOverAtEntry : public EntryTest {
 protected:
  void SetUp() override {
    EntryTest::SetUp();
    install = root_ / "install";
    testing::make_installation(install, running_version_text());
    std::filesystem::copy_file(UPDATE_EXE_STUB, install / "Update.exe", std::filesystem::copy_options::overwrite_existing);
    testing::keep_package(install / "packages", kPackage, testing::good_package("6.8.0"));
    // Usage data off: nothing may reach the real service.
    quelk::Settings off;
    off.usage_data = false;
    off.last_run_version = quelk::Version::parse(running_version_text());
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(quelk::save_settings_file(folder / "settings.json", off));
  }

  int run_program(std::vector<std::string> args) {
    ProgramSetup setup;
    setup.args = std::move(args);
    const std::filesystem::path current = install / "current";
    setup.make_manager = [current] { return locate_installation(current); };
    setup.system = system.services();
    setup.data_folder = folder;
    return run_with_fakes(program_entry_deps(std::move(setup)));
  }

  // The arguments Update.exe was started with, once it has written them.
  std::optional<std::vector<std::string>> update_exe_arguments_seen() {
    const auto file = install / "update-args.txt";
    for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> args;
    {
      std::ifstream in(file, std::ios::binary);
      if (!in) return std::nullopt;
      for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        args.push_back(line);
      }
    }
    std::filesystem::remove(file);
    return args;
  }

  const std::string kPackage = "Vantorel.Pelorin-6.8.0-full.nupkg";
  std::filesystem::path install;
};

TEST_F(HandOverAtEntry, RestartNowHandsTheReadyUpdateOverAtExit) {
  // This version was handed over by a start before: no start tries it again.
  ASSERT_TRUE(quelk::write_version_file(folder / "update-attempt.txt", quelk::Version{6, 8, 0}));
  class RestartRequested final : public UpdatesThread {
   public:
    bool stop() override { return true; }
  };
  start_updates = [](std::shared_ptr<AppPoster>) { return std::shared_ptr<UpdatesThread>(std::make_shared<RestartRequested>()); };
  EXPECT_EQ(run_program({}), 0);
  EXPECT_EQ(toolkits_made, 1);
  const auto seen = update_exe_arguments_seen();
  ASSERT_TRUE(seen) << "Update.exe was not started";
  EXPECT_EQ(*seen, update_exe_arguments(HandOverMode::AtExit, install / "packages" / kPackage, current_process_id(),
                                        install, install / "packages"));
  EXPECT_EQ(quelk::read_version_file(folder / "update-attempt.txt"), (quelk::Version{6, 8, 0}));
}

TEST_F(HandOverAtEntry, AStartAtLoginHandsAWaitingUpdateOverBeforeAnyWindow) {
  EXPECT_EQ(run_program({"--startup"}), 0);
  EXPECT_EQ(toolkits_made, 0);
  const auto seen = update_exe_arguments_seen();
  ASSERT_TRUE(seen) << "Update.exe was not started";
  EXPECT_EQ(*seen, update_exe_arguments(HandOverMode::AtLogin, install / "packages" / kPackage, current_process_id(),
                                        install, install / "packages"));
  EXPECT_EQ(seen->back(), "--startup");
  EXPECT_EQ(quelk::read_version_file(folder / "update-attempt.txt"), (quelk::Version{6, 8, 0}));

  // The next start finds the version named: it does not hand it over again, and the program runs.
  EXPECT_EQ(run_program({}), 0);
  EXPECT_EQ(toolkits_made, 1);
  EXPECT_FALSE(std::filesystem::exists(install / "update-args.txt"));
}

TEST_F(EntryTest, TheUninstallHookReportsTheInstallationThatItsDataFolderHeld) {
  const std::string id = "0f8e2a4c-1b3d-4e5f-8a7b-9c0d1e2f3a4b";
  struct Case {
    const char* name;
    std::optional<bool> usage_data;  // none: no settings.json
    bool record;
    bool reported;
  };
  const Case cases[] = {
      {"usage data on", true, true, true},
      {"no settings file", std::nullopt, true, true},
      {"usage data off", false, true, false},
      {"no installation record", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);
    if (c.usage_data) {
      quelk::Settings s;
      s.usage_data = *c.usage_data;
      ASSERT_TRUE(quelk::save_settings_file(folder / "settings.json", s));
    }
    if (c.record) {
      ASSERT_TRUE(quelk::Installation::write(folder / "installation.json", id, true));
    }
    HookServices hooks;
    hooks.data_folder = folder;
    hooks.startup = system.startup;
    std::vector<std::string> reported;
    hooks.send_uninstalled = [&](const quelk::Installation& installation) {
      EXPECT_FALSE(std::filesystem::exists(folder)) << "sent after the folder went";
      reported.push_back(installation.id);
    };
    uninstall_hook(hooks, quelk::Version{6, 7, 5});
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(reported, c.reported ? std::vector<std::string>{id} : std::vector<std::string>{});
  }
}

// A build that names no analytics service (every build but the release preset's) makes no client, with
// one log line, whatever the user chose: nothing is sent and no installation record is written.
TEST_F(EntryTest, ABuildWithoutAnAnalyticsServiceMakesNoClient) {
  ASSERT_TRUE(ProgramSetup{}.analytics.endpoint.empty()) << "a test build names no analytics service";
  ASSERT_TRUE(ProgramSetup{}.analytics.api_key.empty());
  for (const bool consent : {true, false}) {
    SCOPED_TRACE(consent);
    ProgramSetup setup;
    setup.system = system.services();
    setup.data_folder = folder;
    std::filesystem::create_directories(folder);
    EntryDeps deps = program_entry_deps(std::move(setup));
    ::testing::internal::CaptureStderr();
    const std::shared_ptr<UsageReporter> usage = deps.make_usage(false, consent);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(usage, nullptr);
    EXPECT_EQ(err, "no usage data are sent: this build names no analytics service\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "installation.json"));
  }
  // The uninstall report's own client is refused the same way.
  auto consent = std::make_shared<std::atomic<bool>>(true);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(default_sink_maker(ProgramSetup{}.analytics)("id", true, consent), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "the options of the PostHog client are refused: this build names no analytics service\n");
}

}  // namespace
}  // namespace pelorin

namespace pelorin {
namespace {

// The countdown after a finished playback is called off by what the program itself installs at start:
// the notice's Cancel (Esc fires the same callback) and its title bar's close. No power action follows,
// not even once the ten seconds have passed.
TEST_F(EntryTest, TheCountdownNoticeCallsThePowerActionOff) {
  for (std::uint64_t h = 0x100; h <= 0x10a; ++h) system.windows->add_window(h, true);
  enum class How { Cancel, CloseRequest };
  struct Case {
    const char* name;
    quelk::FinishAction on_finish;
    How how;
  };
  const Case cases[] = {
      {"Cancel before a shut-down", quelk::FinishAction::ShutDown, How::Cancel},
      {"Cancel before a lock", quelk::FinishAction::Lock, How::Cancel},
      {"Cancel before sleep", quelk::FinishAction::Sleep, How::Cancel},
      {"the title bar's close before a sign-out", quelk::FinishAction::SignOut, How::CloseRequest},
      {"the title bar's close before hibernation", quelk::FinishAction::Hibernate, How::CloseRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quelk::Settings prepared;
    prepared.on_finish = c.on_finish;
    prepare_folder(prepared, true);
    engines->playbacks.clear();
    struct Seen {
      bool counting = false, hidden_after = false;
      std::int32_t action = -1;
      CloseAnswer answer = CloseAnswer::KeepShown;
      bool timer_stopped = false;
    } seen;
    script = [&](FakeToolkit& t) {
      auto& w = t.windows;
      w.main->callbacks.record_playback_clicked();
      t.loop_.drain();
      ASSERT_TRUE(w.recorder->win.visible);
      w.recorder->callbacks.play_clicked();
      t.loop_.drain();
      ASSERT_EQ(engines->playbacks.size(), 1u);
      engines->playbacks[0].link.report(PlaybackEnded{EndReason::Finished, 1, 0});
      t.loop_.drain();
      seen.counting = w.countdown->win.visible;
      seen.action = w.countdown->action_;
      // Two ticks pass before the user answers.
      for (int i = 0; i < 2; ++i) {
        system.clock->advance(std::chrono::seconds(1));
        t.loop_.advance(std::chrono::milliseconds(1000));
      }
      if (c.how == How::Cancel) {
        ASSERT_TRUE(w.countdown->cancel) << "no handler for the notice's Cancel";
        w.countdown->cancel();
      } else {
        ASSERT_TRUE(w.countdown->win.close_handler) << "no handler for the notice's close request";
        seen.answer = w.countdown->win.close_handler();
      }
      t.loop_.drain();
      seen.hidden_after = !w.countdown->win.visible;
      for (int i = 0; i < 12; ++i) {
        system.clock->advance(std::chrono::seconds(1));
        t.loop_.advance(std::chrono::milliseconds(1000));
      }
      seen.timer_stopped = t.loop_.active_timers() == 0;
    };
    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(seen.counting);
    EXPECT_EQ(seen.action, static_cast<std::int32_t>(quelk::power_action_for(c.on_finish).value()));
    EXPECT_TRUE(seen.hidden_after);
    if (c.how == How::CloseRequest) {
      EXPECT_EQ(seen.answer, CloseAnswer::Hide);
    }
    EXPECT_TRUE(seen.timer_stopped);
    EXPECT_TRUE(system.power->actions().empty());
  }
}

constexpr std::uint64_t kWindowHandles[] = {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x10a};

// Every window is guarded at start-up, or when the toolkit makes it later; one that cannot be is named
// in the log and runs unguarded. A window brought back from the taskbar is drawn again, and the guards
// go at the end.
TEST_F(EntryTest, EveryWindowIsGuardedAtStartAndARestoredOneIsDrawnAgain) {
  for (std::uint64_t h : kWindowHandles) system.windows->add_window(h, true);
  system.windows->fail_guard(0x106, quelk::GuardError{quelk::GuardError::Reason::Refused});
  windows_made = true;
  countdown_made = false;
  std::vector<std::uint64_t> guarded;
  bool countdown_guarded_when_made = false;
  int recorder_redrawn = -1, main_redrawn = -1;
  script = [&](FakeToolkit& t) {
    for (std::uint64_t h : kWindowHandles)
      if (system.windows->guarded(h)) guarded.push_back(h);
    EXPECT_TRUE(t.windows.countdown->window().show());
    countdown_guarded_when_made = system.windows->guarded(0x108);
    EXPECT_TRUE(t.windows.countdown->window().hide());
    const int recorder_before = t.windows.recorder->refresh, main_before = t.windows.main->refresh;
    EXPECT_TRUE(system.windows->restore(0x101));
    t.loop_.drain();
    recorder_redrawn = t.windows.recorder->refresh - recorder_before;
    main_redrawn = t.windows.main->refresh - main_before;
  };
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(guarded, (std::vector<std::uint64_t>{0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x107, 0x10a}));
  EXPECT_EQ(recorder_redrawn, 1);
  EXPECT_EQ(main_redrawn, 0);
  EXPECT_NE(err.find("the box for the view: the window could not be guarded: " +
                     quelk::with_system_name("Windows refused to set the window procedure") + "\n"),
            std::string::npos)
      << err;
  EXPECT_TRUE(countdown_guarded_when_made);
  EXPECT_EQ(err.find("not guarded"), std::string::npos) << err;
  for (std::uint64_t h : kWindowHandles) EXPECT_FALSE(system.windows->guarded(h)) << h;
}

// No tray at start (a copy started at login before the panel is up): said once, reported, the main
// window shown; the icon that comes later changes nothing on screen. An icon that was shown and goes
// brings back the main window that waited in the tray, and only that.
TEST_F(EntryTest, TheTrayIconMissingAtStartOrLostLaterNeverLeavesTheUserWithoutAWindow) {
  const std::string said = quelk::with_system_name(
      "Windows did not add the tray icon at the start; the tray asks again when Windows tells of a new taskbar");
  tray = std::make_shared<RecordingShellTray>();
  tray->shown = false;
  bool shown_at_start = false, shown_after_icon = false;
  script = [&](FakeToolkit& t) {
    shown_at_start = t.windows.main->win.visible;
    tray->shown = true;
    t.loop_.drain();
    shown_after_icon = t.windows.main->win.visible;
  };
  EXPECT_EQ(run({"--startup"}), 0);
  EXPECT_TRUE(shown_at_start);
  EXPECT_TRUE(shown_after_icon);
  EXPECT_NE(err.find(said + "\n"), std::string::npos) << err;
  ASSERT_EQ(usage->errors.size(), 1u);
  EXPECT_EQ(usage->errors[0].first.kind, quelk::usage::AppErrorKind::TrayFailed);
  EXPECT_EQ(usage->errors[0].first.taskbar, quelk::usage::TaskbarState::Missing);
  EXPECT_EQ(usage->errors[0].second, std::nullopt);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool picking;
    bool shown_after;
  };
  const std::vector<Case> cases = {
      {"waiting in the tray", {"--startup"}, false, true},
      {"a pick under way keeps the overlay alone", {"--startup"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    err.clear();
    usage->errors.clear();
    tray = std::make_shared<RecordingShellTray>();
    bool hidden_before = false, shown_after = false;
    script = [&](FakeToolkit& t) {
      hidden_before = !t.windows.main->win.visible;
      if (c.picking) t.windows.main->callbacks.pick_location_clicked();
      tray->shown = false;
      tray->actions.icon_lost();
      t.loop_.drain();
      shown_after = t.windows.main->win.visible;
    };
    EXPECT_EQ(run(c.args), 0);
    EXPECT_TRUE(hidden_before);
    EXPECT_EQ(shown_after, c.shown_after);
    EXPECT_EQ(err.find(said), std::string::npos);
    EXPECT_TRUE(usage->errors.empty());
  }
}

// The recorder asks the tray where its icon is: the rectangle when the tray tells it, nothing without
// an icon, and one log line in the whole run when the system shows the icon but does not tell where.
TEST_F(EntryTest, TheRecorderGetsTheTrayIconsRectangle) {
  const std::string unknown = quelk::with_system_name(
      "Windows does not tell where the tray icon is, so a press on it while recording is kept as a click");
  struct Case {
    const char* name;
    bool tray;
    TrayIconPlace::State state;
    std::optional<quelk::Rect> expected;
    std::size_t lines;
  };
  const std::vector<Case> cases = {
      {"icon where the tray says", true, TrayIconPlace::State::Known, quelk::Rect{1890, 4, 24, 24}, 0},
      {"icon at an unknown place", true, TrayIconPlace::State::Unknown, std::nullopt, 1},
      {"no icon", true, TrayIconPlace::State::NoIcon, std::nullopt, 0},
      {"no tray", false, TrayIconPlace::State::NoIcon, std::nullopt, 0},
  };
  engines = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    err.clear();
    tray = c.tray ? std::make_shared<RecordingShellTray>() : nullptr;
    if (tray) tray->icon_place()->set(c.state, quelk::Rect{1890, 4, 24, 24});
    TrayIconRect getter;
    make_engines = [&getter](EngineServices s) {
      getter = s.tray_icon_rect;
      return std::make_shared<FakeEngines>();
    };
    std::vector<std::optional<quelk::Rect>> seen;
    script = [&](FakeToolkit&) {
      ASSERT_TRUE(getter);
      // From the recorder's own thread, for two presses.
      std::thread([&] {
        seen.push_back(getter());
        seen.push_back(getter());
      }).join();
    };
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(seen, (std::vector<std::optional<quelk::Rect>>{c.expected, c.expected}));
    std::size_t lines = 0;
    for (std::size_t at = err.find(unknown); at != std::string::npos; at = err.find(unknown, at + 1)) ++lines;
    EXPECT_EQ(lines, c.lines) << err;
  }
}

// While a location is picked, the overlay alone answers: the tray's Open item and a second start leave
// the main window hidden, and the Record & Playback window shows itself busy. The tray's About item
// brings the main window out of the tray before the box opens over it.
TEST_F(EntryTest, APickKeepsTheMainWindowHiddenAndAboutShowsItFirst) {
  tray = std::make_shared<RecordingShellTray>();
  struct Seen {
    bool hidden_after_open = false, hidden_after_second_start = false, recorder_busy = false;
    bool shown_after_pick = false, recorder_free = false;
  } seen;
  script = [&](FakeToolkit& t) {
    t.windows.main->callbacks.pick_location_clicked();
    ASSERT_TRUE(system.overlay->pending());
    seen.recorder_busy = t.windows.recorder->busy_;
    tray->actions.open();
    t.loop_.drain();
    seen.hidden_after_open = !t.windows.main->win.visible;
    auto second = system.instances->acquire(quelk::kAppId, false, [] {});
    EXPECT_TRUE(std::holds_alternative<quelk::AnotherCopyRuns>(second));
    EXPECT_EQ(system.instances->signals(), 1u);
    t.loop_.drain();
    seen.hidden_after_second_start = !t.windows.main->win.visible;
    system.overlay->finish(quelk::testing::PickOutcome{quelk::PickResult{}});  // called off
    t.loop_.drain();
    seen.shown_after_pick = t.windows.main->win.visible;
    seen.recorder_free = !t.windows.recorder->busy_;
  };
  EXPECT_EQ(run({}), 0);
  EXPECT_TRUE(seen.recorder_busy);
  EXPECT_TRUE(seen.hidden_after_open);
  EXPECT_TRUE(seen.hidden_after_second_start);
  EXPECT_TRUE(seen.shown_after_pick);
  EXPECT_TRUE(seen.recorder_free);

  bool main_shown = false, about_shown = false;
  script = [&](FakeToolkit& t) {
    EXPECT_FALSE(t.windows.main->win.visible);  // waiting in the tray
    tray->actions.about();
    t.loop_.drain();
    main_shown = t.windows.main->win.visible;
    about_shown = t.windows.about->win.visible;
  };
  EXPECT_EQ(run({"--startup"}), 0);
  EXPECT_TRUE(main_shown);
  EXPECT_TRUE(about_shown);
}

// The overlay draws at the scale that the program's own windows draw at: "Pick location" hands it the
// main window's.
TEST_F(EntryTest, APickTakesTheMainWindowsScale) {
  std::optional<double> handed;
  script = [&](FakeToolkit& t) {
    t.windows.main->win.scale = 1.5;
    t.windows.main->callbacks.pick_location_clicked();
    t.loop_.drain();
    handed = system.overlay->last_scale();
    system.overlay->finish(quelk::testing::PickOutcome{quelk::PickResult::cancel()});
    t.loop_.drain();
  };
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(handed, std::optional<double>(1.5));
}

// Start with the system is offered only to an installed copy: a copy run from anywhere else would
// leave an entry that points at a file which may move or go.
TEST_F(EntryTest, StartWithTheSystemIsOfferedOnlyToAnInstalledCopy) {
  for (bool is_installed : {false, true}) {
    SCOPED_TRACE(is_installed ? "installed" : "not installed");
    installed = is_installed;
    bool offered = !is_installed;
    script = [&](FakeToolkit& t) {
      t.windows.main->callbacks.record_playback_clicked();
      t.windows.recorder->callbacks.box_chosen(BoxKind::Other);
      offered = t.windows.other->win.visible && t.windows.other->can_change_startup_;
    };
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(offered, is_installed);
  }
}

}  // namespace
}  // namespace pelorin

namespace pelorin {
namespace {

// A close request as the toolkit carries it out: the window goes when the answer is to hide it.
CloseAnswer request_close(testing::FakeToolkitWindow& win) {
  const CloseAnswer answer = win.close_handler();
  if (answer == CloseAnswer::Hide) (void)win.hide();
  return answer;
}

// With "minimise while playing" on, a playback minimises the main window only where it is on screen:
// one that waits in the tray stays there (minimising would put it in the taskbar), while one that a
// notice brought out of the tray after a start at login is minimised and restored like any other.
TEST_F(EntryTest, APlaybackMinimisesTheMainWindowOnlyWhenItIsOutOfTheTray) {
  for (std::uint64_t h : {0x100, 0x101}) system.windows->add_window(h, true);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Brings the main window where it is when the playback starts.
    std::function<void(FakeToolkit&)> before;
    bool minimised;           // the main window during the playback
    bool shown_after;         // the main window once the playback has ended
  };
  const auto close_to_tray = [](FakeToolkit& t) {
    t.windows.main->callbacks.record_playback_clicked();
    EXPECT_EQ(request_close(t.windows.main->win), CloseAnswer::Hide);
  };
  const auto brought_out_by_a_notice = [this](FakeToolkit& t) {
    ASSERT_FALSE(t.windows.main->win.visible);
    ASSERT_TRUE(system.hotkeys->press(quelk::HotkeySlot::Click));
    for (int i = 0; i < 200 && engines->runs.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      t.loop_.drain();
    }
    ASSERT_EQ(engines->runs.size(), 1u);
    // The fixed point went off screen: its notice brings the main window out of the tray.
    engines->runs[0].link.report(RunEnded{EndReason::OffScreen, 0, 0});
    t.loop_.drain();
    ASSERT_TRUE(t.windows.main->win.visible);
    t.windows.main->callbacks.record_playback_clicked();
  };
  const Case cases[] = {
      {"closed to the tray", {}, close_to_tray, false, false},
      {"brought out by a notice after a start at login", {"--startup"}, brought_out_by_a_notice, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quelk::Settings prepared;
    prepared.minimize_playing = true;
    prepare_folder(prepared, true);
    tray = std::make_shared<RecordingShellTray>();
    engines->runs.clear();
    engines->playbacks.clear();
    struct Seen {
      bool main_minimised = false, main_shown_during = false, recorder_minimised = false;
      bool main_shown_after = false, main_minimised_after = true;
    } seen;
    script = [&](FakeToolkit& t) {
      auto& w = t.windows;
      c.before(t);
      ASSERT_TRUE(w.recorder->win.visible);
      w.recorder->callbacks.play_clicked();
      t.loop_.drain();
      ASSERT_EQ(engines->playbacks.size(), 1u);
      seen.main_minimised = w.main->win.minimized;
      seen.main_shown_during = w.main->win.visible;
      seen.recorder_minimised = w.recorder->win.minimized;
      engines->playbacks[0].link.report(PlaybackEnded{EndReason::Stopped, 1, 0});
      t.loop_.drain();
      seen.main_shown_after = w.main->win.visible;
      seen.main_minimised_after = w.main->win.minimized;
    };
    EXPECT_EQ(run(c.args), 0);
    EXPECT_EQ(seen.main_minimised, c.minimised);
    EXPECT_EQ(seen.main_shown_during, c.minimised);  // minimised, or still in the tray
    EXPECT_TRUE(seen.recorder_minimised);
    EXPECT_EQ(seen.main_shown_after, c.shown_after);
    EXPECT_FALSE(seen.main_minimised_after);
  }
}

// The user minimises the main window, which they had left over the taskbar, and opens it again from the
// tray: the start-up has the monitors noted as the window goes, so it comes back where it stood while
// they are as they were, and whole on them once the screen shrank meanwhile.
TEST_F(EntryTest, AWindowMinimisedByTheUserComesBackWhereItStoodUnlessTheMonitorsChanged) {
  const quelk::Monitor wide{{0, 0, 1600, 1000}, {0, 0, 1600, 960}};
  const quelk::Monitor shrunk{{0, 0, 1024, 768}, {0, 0, 1024, 728}};
  const quelk::Rect frame{1002, 700, 558, 443};
  system.windows->add_window(0x100, true, quelk::WindowGeometry{frame, wide.work_area, 0, 0, 0});
  for (const bool shrinks : {false, true}) {
    SCOPED_TRACE(shrinks ? "the screen shrank" : "the monitors as they were");
    system.windows->set_monitors({wide});
    prepare_folder(quelk::Settings{}, false);
    tray = std::make_shared<RecordingShellTray>();
    std::optional<WindowPosition> back;
    int moves = -1;
    script = [&](FakeToolkit& t) {
      testing::FakeToolkitWindow& w = t.windows.main->win;
      ASSERT_TRUE(w.visible);
      w.pos = WindowPosition{frame.x, frame.y};
      w.set_position_calls = 0;
      w.minimize();
      t.loop_.drain();
      if (shrinks) system.windows->set_monitors({shrunk});
      tray->actions.open();
      t.loop_.drain();
      EXPECT_TRUE(w.visible);
      EXPECT_FALSE(w.minimized);
      back = w.pos;
      moves = w.set_position_calls;
    };
    EXPECT_EQ(run({}), 0) << err;
    if (shrinks) {
      EXPECT_EQ(back, (WindowPosition{466, 285}));
    } else {
      EXPECT_EQ(moves, 0);
      EXPECT_EQ(back, (WindowPosition{frame.x, frame.y}));
    }
  }
}

// A playback minimises both windows, which the user had left partly past the screen's right edge; the
// start-up has the toolkit's word of each minimise noted, and that word keeps the frames noted as the
// program minimised them. The window manager is still moving the frames away as the playback ends:
// with the monitors as they were both windows stay where they stood, and once the screen narrowed both
// come back whole on it from where they stood.
TEST_F(EntryTest, WindowsMinimisedForAPlaybackComeBackFromTheFramesNotedAsTheyWent) {
  const quelk::Monitor wide{{0, 0, 1600, 1000}, {0, 0, 1600, 960}};
  const quelk::Monitor narrower{{0, 0, 1440, 900}, {0, 0, 1440, 860}};
  const quelk::Rect frames[] = {{1300, 100, 558, 443}, {1400, 560, 340, 300}};
  const quelk::Rect animated{700, 950, 100, 80};
  for (const bool narrows : {false, true}) {
    SCOPED_TRACE(narrows ? "the screen narrowed" : "the monitors as they were");
    system.windows->set_monitors({wide});
    for (std::uint64_t i = 0; i < 2; ++i)
      system.windows->add_window(0x100 + i, true, quelk::WindowGeometry{frames[i], wide.work_area, 0, 0, 0});
    quelk::Settings prepared;
    prepared.minimize_playing = true;
    prepare_folder(prepared, true);
    tray = std::make_shared<RecordingShellTray>();
    engines->playbacks.clear();
    std::vector<WindowPosition> back;
    std::vector<int> moves;
    script = [&](FakeToolkit& t) {
      t.windows.main->callbacks.record_playback_clicked();
      t.loop_.drain();
      testing::FakeToolkitWindow* windows[] = {&t.windows.main->win, &t.windows.recorder->win};
      for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(windows[i]->visible);
        windows[i]->pos = WindowPosition{frames[i].x, frames[i].y};
        windows[i]->set_position_calls = 0;
      }
      t.windows.recorder->callbacks.play_clicked();
      t.loop_.drain();
      ASSERT_EQ(engines->playbacks.size(), 1u);
      for (std::uint64_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(windows[i]->minimized);
        system.windows->add_window(0x100 + i, true, quelk::WindowGeometry{animated, wide.work_area, 0, 0, 0});
      }
      if (narrows) system.windows->set_monitors({narrower});
      engines->playbacks[0].link.report(PlaybackEnded{EndReason::Stopped, 1, 0});
      t.loop_.drain();
      for (testing::FakeToolkitWindow* w : windows) {
        EXPECT_FALSE(w->minimized);
        back.push_back(w->pos);
        moves.push_back(w->set_position_calls);
      }
    };
    EXPECT_EQ(run({}), 0) << err;
    ASSERT_EQ(back.size(), 2u);
    if (narrows) {
      EXPECT_EQ(back[0], (WindowPosition{882, 100}));
      EXPECT_EQ(back[1], (WindowPosition{1100, 560}));
    } else {
      EXPECT_EQ(moves, (std::vector<int>{0, 0}));
      EXPECT_EQ(back[0], (WindowPosition{frames[0].x, frames[0].y}));
      EXPECT_EQ(back[1], (WindowPosition{frames[1].x, frames[1].y}));
    }
  }
}

// The main window, minimised by a playback or by the user, is closed to the tray while minimised. It
// keeps the place noted for it: the frame noted as the program minimised it, or else the frame that the
// window manager keeps for the minimised window, not what is left of it once hidden. The tray opens it
// in its normal state, where it stood while the monitors are as they were, and whole on the screen from
// that frame once it narrowed. The stored place stays the one stored before the minimise.
TEST_F(EntryTest, AMinimisedMainWindowClosedToTheTrayComesBackWhereItStood) {
  const quelk::Monitor wide{{0, 0, 1600, 1000}, {0, 0, 1600, 960}};
  const quelk::Monitor narrower{{0, 0, 1440, 900}, {0, 0, 1440, 860}};
  const quelk::Rect frame{1300, 100, 558, 443};  // where the user left it, partly past the right edge
  const quelk::Rect animated{700, 950, 100, 80};  // where the window manager moves it as it minimises it
  const quelk::Rect hidden{1301, 118, 556, 424};  // its client area alone, once hidden
  const quelk::ScreenPoint stored{40, 60};
  struct Case {
    const char* name;
    bool by_playback;  // else by the user
    bool narrows;
    std::optional<WindowPosition> expected;  // none: not moved
  };
  const Case cases[] = {
      {"minimised by a playback, the monitors as they were", true, false, std::nullopt},
      {"minimised by a playback, the screen narrowed", true, true, WindowPosition{882, 100}},
      {"minimised by the user, the monitors as they were", false, false, std::nullopt},
      {"minimised by the user, the screen narrowed", false, true, WindowPosition{882, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system.windows->set_monitors({wide});
    for (std::uint64_t h : {0x100, 0x101})
      system.windows->add_window(h, true, quelk::WindowGeometry{frame, wide.work_area, 0, 0, 0});
    quelk::Settings prepared;
    prepared.minimize_playing = true;
    prepared.window_position = stored;
    prepare_folder(prepared, true);
    tray = std::make_shared<RecordingShellTray>();
    engines->playbacks.clear();
    struct Seen {
      std::optional<quelk::ScreenPoint> stored_at_close;
      bool waits_after_the_end = false, shown = false, minimised = true;
      WindowPosition back;
      int moves = -1;
    } seen;
    script = [&](FakeToolkit& t) {
      testing::FakeToolkitWindow& w = t.windows.main->win;
      ASSERT_TRUE(w.visible);
      w.pos = WindowPosition{frame.x, frame.y};  // dragged there by the user
      w.set_position_calls = 0;
      if (c.by_playback) {
        t.windows.main->callbacks.record_playback_clicked();
        t.windows.recorder->callbacks.play_clicked();
        t.loop_.drain();
        ASSERT_EQ(engines->playbacks.size(), 1u);
        system.windows->add_window(0x100, true, quelk::WindowGeometry{animated, wide.work_area, 0, 0, 0});
      } else {
        w.minimize();
        t.loop_.drain();
      }
      ASSERT_TRUE(w.minimized);
      ASSERT_EQ(request_close(w), CloseAnswer::Hide);
      t.loop_.drain();
      if (const auto saved = saved_settings()) seen.stored_at_close = saved->window_position;
      system.windows->add_window(0x100, true, quelk::WindowGeometry{hidden, wide.work_area, 0, 0, 0});
      if (c.by_playback) {
        engines->playbacks[0].link.report(PlaybackEnded{EndReason::Stopped, 1, 0});
        t.loop_.drain();
      }
      seen.waits_after_the_end = !w.visible;
      if (c.narrows) system.windows->set_monitors({narrower});
      tray->actions.open();
      t.loop_.drain();
      seen.shown = w.visible;
      seen.minimised = w.minimized;
      seen.back = w.pos;
      seen.moves = w.set_position_calls;
    };
    EXPECT_EQ(run({}), 0) << err;
    EXPECT_EQ(seen.stored_at_close, std::optional<quelk::ScreenPoint>(stored));
    EXPECT_TRUE(seen.waits_after_the_end);
    EXPECT_TRUE(seen.shown);
    EXPECT_FALSE(seen.minimised);
    if (c.expected) {
      EXPECT_EQ(seen.back, *c.expected);
    } else {
      EXPECT_EQ(seen.moves, 0);
      EXPECT_EQ(seen.back, (WindowPosition{frame.x, frame.y}));
    }
  }
}

// A close request for the main window that comes while another reaction runs is answered only once
// the controller has decided: a box open over the window keeps it, a tray takes it, and without a tray
// the program quits. The window is never left hidden while the controller keeps it.
TEST_F(EntryTest, ACloseRequestDuringAnotherReactionFollowsTheControllersDecision) {
  for (std::uint64_t h = 0x100; h <= 0x10a; ++h) system.windows->add_window(h, true);
  struct Case {
    const char* name;
    bool tray;
    bool box_open;
    bool main_shown;
    bool quits;
  };
  const Case cases[] = {
      {"a box is open over the window", true, true, true, false},
      {"with a tray the window waits there", true, false, false, false},
      {"without a tray the program quits", false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tray = c.tray ? std::make_shared<RecordingShellTray>() : nullptr;
    struct Seen {
      bool main_shown = false, box_shown = false, back_from_tray = false;
      int quits = 0;
    } seen;
    script = [&](FakeToolkit& t) {
      auto& w = t.windows;
      // The user asks to close the main window while the reaction that shows a notice runs.
      t.notice_box->while_showing = [&w] { request_close(w.main->win); };
      if (c.box_open) {
        w.main->callbacks.hotkey_setting_clicked();
        ASSERT_TRUE(w.hotkeys->win.visible);
        w.hotkeys->callbacks.row_clicked(0);
        w.hotkeys->callbacks.key_captured(false, false, true, "A");  // refused, with a notice
      } else {
        w.main->callbacks.random_offset_help_clicked();
      }
      ASSERT_FALSE(t.notice_box->while_showing) << "no notice was shown";
      t.loop_.drain();
      seen.main_shown = w.main->win.visible;
      seen.box_shown = w.hotkeys->win.visible;
      seen.quits = t.loop_.quit_calls();
      if (c.tray && !c.main_shown) {
        // Waiting in the tray: the window comes back when the icon goes.
        tray->shown = false;
        tray->actions.icon_lost();
        t.loop_.drain();
        seen.back_from_tray = w.main->win.visible;
      }
    };
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(seen.main_shown, c.main_shown);
    EXPECT_EQ(seen.box_shown, c.box_open);
    EXPECT_EQ(seen.quits > 0, c.quits);
    EXPECT_EQ(seen.back_from_tray, c.tray && !c.main_shown);
  }
}

// Bandwidth Sharing starts before the windows are made; when they cannot be, it is still told to stop.
TEST_F(EntryTest, SharingIsToldToStopWhenTheWindowsCannotBeMade) {
  struct Case {
    const char* name;
    std::optional<std::string> toolkit_error, windows_error;
  };
  const Case cases[] = {
      {"no display", std::string("no X display is set"), std::nullopt},
      {"a window that cannot be made", std::nullopt, std::string("AppWindow.qml:3 syntax error")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit_error = c.toolkit_error;
    windows_error = c.windows_error;
    sharing->shut_downs = 0;
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(sharing->shut_downs, 1);
    EXPECT_EQ(sharing->shut_down_limit, std::chrono::seconds(3));
  }
}

// A tray that did not start, or started without its icon, is reported with the system's error code,
// whether it had a taskbar and the process's rights; the main window is shown even after a start at
// login. The tray runs as on Windows: the program's tray thread over the system's tray window.
TEST_F(EntryTest, TrayFailuresAreReportedWithTheSystemsAnswer) {
  const std::string not_added = quelk::with_system_name(
      "Windows did not add the tray icon at the start; the tray asks again when Windows tells of a new taskbar");
  using quelk::usage::TaskbarState;
  struct Case {
    const char* name;
    std::optional<quelk::TrayIconAdd> add;  // the add's answer; none: the tray window is not made
    std::optional<quelk::TrayError> error;
    bool taskbar;
    std::optional<std::uint32_t> code;
    TaskbarState reported_taskbar;
  };
  const quelk::TrayError no_window{quelk::TrayError::Step::NoWindow, 8};
  const quelk::TrayError no_class{quelk::TrayError::Step::NoClass, 0};
  const Case cases[] = {
      {"icon not added, taskbar there", quelk::TrayIconAdd{false, 1460}, std::nullopt, true, 1460u, TaskbarState::Found},
      {"icon not added, no taskbar", quelk::TrayIconAdd{false, 1400}, std::nullopt, false, 1400u, TaskbarState::Missing},
      {"tray window not made", std::nullopt, no_window, true, 8u, TaskbarState::Found},
      {"window class not registered, no taskbar", std::nullopt, no_class, false, std::nullopt, TaskbarState::Missing},
  };
  tray_thread = true;
  system.windows->set_integrity(quelk::IntegrityLevel::High);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    err.clear();
    usage->errors.clear();
    if (c.add) system.tray->script_add(*c.add);
    if (c.error) system.tray->fail_make(*c.error);
    system.tray->set_taskbar(c.taskbar);
    bool main_shown = false;
    script = [&](FakeToolkit& t) { main_shown = t.windows.main->win.visible; };
    EXPECT_EQ(run({"--startup"}), 0);
    EXPECT_TRUE(main_shown);
    ASSERT_EQ(usage->errors.size(), 1u);
    const quelk::usage::AppError& e = usage->errors[0].first;
    EXPECT_EQ(e.kind, quelk::usage::AppErrorKind::TrayFailed);
    EXPECT_EQ(e.os_code, c.code);
    EXPECT_EQ(e.taskbar, c.reported_taskbar);
    EXPECT_EQ(e.rights, static_cast<std::uint8_t>(quelk::IntegrityLevel::High));
    EXPECT_EQ(e.mode, quelk::usage::ErrorMode::None);
    EXPECT_EQ(e.stage, quelk::usage::UpdateStage::None);
    EXPECT_EQ(e.reason, quelk::usage::AppError::kNoReason);
    const std::string line = c.error ? c.error->text() : not_added;
    EXPECT_EQ(usage->errors[0].second, c.error ? std::optional<std::string>(line) : std::nullopt);
    EXPECT_NE(err.find(line + "\n"), std::string::npos) << err;
  }
}

// In a Wayland session the program is an X client: a notice at start says that its hotkeys, clicks
// and recording reach only the programs that run on X, also when it waits in the tray. (An X11
// session starts without any notice: the first-run test.)
TEST_F(EntryTest, AWaylandSessionIsToldInANoticeAtStart) {
  const std::string said =
      "This is a Wayland session: Pelorin's hotkeys, clicks and recording reach only the programs that run on X "
      "there.";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool main_shown;
  };
  const Case cases[] = {
      {"Wayland session", {}, true},
      {"Wayland session, waiting in the tray after a start at login", {"--startup"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    x_programs_only = true;
    tray = std::make_shared<RecordingShellTray>();
    std::vector<std::pair<std::uint64_t, std::string>> notices;
    bool main_shown = false;
    script = [&](FakeToolkit& t) {
      notices = t.notice_box->shown;
      main_shown = t.windows.main->win.visible;
    };
    EXPECT_EQ(run(c.args), 0);
    EXPECT_EQ(notices, (std::vector<std::pair<std::uint64_t, std::string>>{{0x100, said}}));
    EXPECT_EQ(main_shown, c.main_shown);
  }
}

}  // namespace
}  // namespace pelorin
