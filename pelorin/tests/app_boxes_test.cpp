// The option boxes: when they open, how they are filled, placed and shown with their owners disabled,
// the checks of "Ok" with their notices, the start with the system and Bandwidth Sharing, and every way
// of closing.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "support/box_fixture.hpp"

namespace pelorin::testing {
namespace {

using quelk::HotkeySlot;

// The notice as this build words it (the system is named for what it is).
std::string notice(NoticeKind kind) {
  // Formats the notice with a translator that returns each text unchanged, so the expected texts
  // are the build's own untranslated wording.
  return notice_text(kind, [](std::string_view t) { return std::string(t); });
}

// Reads the whole file as bytes into one string; a file that cannot be opened leaves the stream
// empty and gives an empty string.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ---- when a box may open ----

struct RefusalCase {
  const char* name;
  BoxKind kind;
  // Whether the Record & Playback window is shown before the open is tried, so that a refusal
  // comes from the busy state and not from the hidden recorder.
  bool recorder_shown;
  // Puts the app into one busy state before the open; nullptr leaves it idle, so only a hidden
  // recorder can refuse the box.
  std::function<void(App&)> busy;
};
class OpenRefusal : public BoxTest, public ::testing::WithParamInterface<RefusalCase> {};

// Each refusal must leave no box open, no owners recorded, none of the four checked boxes visible
// and the main window still enabled.
TEST_P(OpenRefusal, NothingOpensAndNothingIsShown) {
  start();
  if (GetParam().recorder_shown) show_recorder();
  if (GetParam().busy) on_app(GetParam().busy);
  EXPECT_FALSE(open(GetParam().kind));
  EXPECT_FALSE(app().box_open());
  EXPECT_FALSE(handles->box_owners.has_value());
  // The casts give the initializer list one element type, so boxes of four different window
  // classes can be walked in one loop.
  for (WindowBase* w : {static_cast<WindowBase*>(windows.speed.get()), static_cast<WindowBase*>(windows.hotkeys.get()),
                        static_cast<WindowBase*>(windows.other.get()), static_cast<WindowBase*>(windows.about.get())})
    EXPECT_FALSE(w->window().is_visible());
  EXPECT_TRUE(windows.main->win.enabled);
}

// The last two cases are idle and differ only in the recorder being hidden, which alone refuses
// the boxes that belong to it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenRefusal,
    ::testing::Values(
        RefusalCase{"clicking", BoxKind::ClickHotkeys, false, [](App& a) { a.run_state = RunState::Running; }},
        RefusalCase{"recording", BoxKind::Speed, true, [](App& a) { a.recorder_state = RecorderState::Recording; }},
        RefusalCase{"playing", BoxKind::Repeat, true, [](App& a) { a.recorder_state = RecorderState::Playing; }},
        RefusalCase{"stopping_playback", BoxKind::View, true,
                    [](App& a) { a.recorder_state = RecorderState::StoppingPlayback; }},
        RefusalCase{"counting_down", BoxKind::AboutFromMain, false,
                    [](App& a) { a.recorder_state = RecorderState::CountingDown; }},
        RefusalCase{"picking", BoxKind::ClickHotkeys, false, [](App& a) { a.pick_state = PickState::Picking; }},
        RefusalCase{"quitting", BoxKind::AboutFromMain, false, [](App& a) { a.quit_state = QuitState::Quitting; }},
        RefusalCase{"recorder_box_while_recorder_hidden", BoxKind::Other, false, nullptr},
        RefusalCase{"recorder_about_while_recorder_hidden", BoxKind::About, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Only one box may be open: the later opens fail, their windows stay hidden and Speed stays the
// open kind.
TEST_F(BoxTest, ASecondBoxIsRefusedWhileOneIsOpen) {
  start();
  show_recorder();
  ASSERT_TRUE(open(BoxKind::Speed));
  EXPECT_FALSE(open(BoxKind::ClickHotkeys));
  EXPECT_FALSE(open(BoxKind::Repeat));
  EXPECT_EQ(app().open_box_kind(), BoxKind::Speed);
  EXPECT_FALSE(windows.hotkeys->win.visible);
  EXPECT_FALSE(windows.repeat->win.visible);
}

TEST_F(BoxTest, MainWindowBoxesOpenWhileTheRecorderIsHidden) {
  start();
  // These two kinds belong to the main window and need no shown recorder; each is cancelled so the
  // next one can open.
  for (BoxKind kind : {BoxKind::ClickHotkeys, BoxKind::AboutFromMain}) {
    ASSERT_TRUE(open(kind));
    cancel();
    EXPECT_FALSE(app().box_open());
  }
}

// ---- filling ----

TEST_F(BoxTest, BoxesShowTheSettings) {
  quelk::Settings s;
  // After the speed come counted, count, gap on, and the gap's hours, minutes and seconds, as the
  // checks below read them back.
  s.playback = quelk::PlaybackSettings{quelk::Speed::Triple, false, 12, true, 1, 2, 3};
  s.record = quelk::RecordOptions{true, false, false};
  s.minimize_playing = true;
  s.on_finish = quelk::FinishAction::Sleep;
  s.notify = false;
  s.usage_data = false;
  start(s);
  show_recorder();
  ASSERT_TRUE(open(BoxKind::Speed));
  // The box is expected to give 5 for the stored Triple, and the Other box 5 for Sleep; the box's
  // own numbers are compared, not the enum values.
  EXPECT_EQ(windows.speed->speed(), 5);
  cancel();
  ASSERT_TRUE(open(BoxKind::Repeat));
  EXPECT_FALSE(windows.repeat->counted());
  EXPECT_EQ(windows.repeat->count(), "12");
  EXPECT_TRUE(windows.repeat->gap_on());
  // Joining the three gap fields checks hours, minutes and seconds in one comparison: "1" + "2" +
  // "3" is "123".
  EXPECT_EQ(windows.repeat->gap_hours() + windows.repeat->gap_minutes() + windows.repeat->gap_seconds(), "123");
  cancel();
  ASSERT_TRUE(open(BoxKind::Recording));
  EXPECT_TRUE(windows.recording->clicks());
  EXPECT_FALSE(windows.recording->moves());
  cancel();
  ASSERT_TRUE(open(BoxKind::View));
  EXPECT_TRUE(windows.view->minimize_playing());
  EXPECT_FALSE(windows.view->minimize_recording());
  cancel();
  ASSERT_TRUE(open(BoxKind::Other));
  EXPECT_EQ(windows.other->on_finish(), 5);
  EXPECT_FALSE(windows.other->notify());
  EXPECT_FALSE(windows.other->usage_data());
  // With the default context the box may change the startup entry and its more-info control is
  // enabled.
  EXPECT_TRUE(windows.other->can_change_startup_);
  EXPECT_TRUE(windows.other->more_info_enabled_);
}

struct StartupShownCase {
  const char* name;
  // No command means no startup entry at all, whatever the switch says.
  std::optional<std::string> command;
  quelk::StartupSwitch sw;
  bool read_fails;
  bool shown;
};
class StartupShown : public BoxTest, public ::testing::WithParamInterface<StartupShownCase> {};

// The box reads the entry only when it opens, so the state and any read failure are set before the
// open.
TEST_P(StartupShown, OtherBoxReadsTheEntryWhenItOpens) {
  start();
  show_recorder();
  startup->set_state(quelk::StartupState{GetParam().command, GetParam().sw});
  if (GetParam().read_fails) startup->fail(quelk::StartupError::Operation::ReadSwitch, 5);
  ASSERT_TRUE(open(BoxKind::Other));
  // Ticked only when an entry exists and its switch is not Off; a failed read of the switch counts
  // as off and writes one log line.
  EXPECT_EQ(windows.other->start_with_windows(), GetParam().shown);
  EXPECT_EQ(log.size(), GetParam().read_fails ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupShown,
    ::testing::Values(StartupShownCase{"no_entry", std::nullopt, quelk::StartupSwitch::Absent, false, false},
                      StartupShownCase{"entry_without_switch", "x", quelk::StartupSwitch::Absent, false, true},
                      StartupShownCase{"entry_switched_on", "x", quelk::StartupSwitch::On, false, true},
                      StartupShownCase{"entry_switched_off", "x", quelk::StartupSwitch::Off, false, false},
                      StartupShownCase{"read_error_counts_as_off", "x", quelk::StartupSwitch::On, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the checks of "Ok" ----

struct RepeatCase {
  const char* name;
  bool counted;
  // The count field's text as typed, spaces included, so the trimming rules can be traced.
  const char* count;
  bool gap_on;
  const char *hours, *minutes, *seconds;
  const char* notice;  // nullptr: accepted
  std::uint32_t stored_count;
  std::uint32_t stored_gap_seconds;  // total
};
class RepeatAccept : public BoxTest, public ::testing::WithParamInterface<RepeatCase> {};

// Starts from a stored count of 7, so a refused or ignored count can be told apart from the one
// typed.
TEST_P(RepeatAccept, ChecksCountAndGap) {
  const RepeatCase& c = GetParam();
  quelk::Settings s;
  s.playback.count = 7;
  start(s);
  show_recorder();
  ASSERT_TRUE(open(BoxKind::Repeat));
  windows.repeat->set_counted(c.counted);
  windows.repeat->set_count(c.count);
  windows.repeat->set_gap_on(c.gap_on);
  windows.repeat->set_gap_hours(c.hours);
  windows.repeat->set_gap_minutes(c.minutes);
  windows.repeat->set_gap_seconds(c.seconds);
  accept();
  const quelk::PlaybackSettings& p = app().settings.playback;
  // A refused Ok shows one notice owned by the box, keeps the box open and leaves the playback
  // settings as they started: normal speed, counted, count 7.
  if (c.notice) {
    ASSERT_EQ(notice_texts(), std::vector<std::string>{c.notice});
    EXPECT_EQ(notices->shown[0].first, 0x103u);  // owned by the box, which stays open
    EXPECT_TRUE(app().box_open());
    EXPECT_TRUE(windows.repeat->win.visible);
    EXPECT_EQ(p, (quelk::PlaybackSettings{quelk::Speed::Normal, true, 7}));
    return;
  }
  EXPECT_TRUE(notice_texts().empty());
  EXPECT_FALSE(app().box_open());
  EXPECT_FALSE(windows.repeat->win.visible);
  EXPECT_EQ(p.counted, c.counted);
  EXPECT_EQ(p.gap_on, c.gap_on);
  EXPECT_EQ(p.count, c.stored_count);
  // The gap is compared as a total in seconds, so 24, 0 and 0 are stored as 86400.
  EXPECT_EQ(p.gap_hours * 3600 + p.gap_minutes * 60 + p.gap_seconds, c.stored_gap_seconds);
}

// Each notice names the check that refused; the count must lie between 1 and 9,999,999.
constexpr const char* kCountNotice = "Enter a repeat count from 1 to 9,999,999.";
constexpr const char* kGapWhole = "Enter whole numbers in the interval boxes.";
constexpr const char* kGapZero = "The interval between repeats adds up to zero. Enter at least 1 second.";
constexpr const char* kGapLong = "The longest interval between repeats is 24 hours.";

// Traced cases: "25 " is taken but " 25" refused; with counted off, "abc" is ignored and the count
// stays 7; 24, 0, 0 gives 86400 seconds and is taken, one second more is refused, as is 86401 in
// seconds alone; a blank hours field with "+5" gives 5 seconds; 4294967296, one past the largest
// 32-bit unsigned value, is refused as not whole; with the gap off, unreadable hours "x" count as
// zero and minutes "2" still store 120.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatAccept,
    ::testing::Values(RepeatCase{"count_taken", true, "25", false, "", "", "", nullptr, 25, 0},
                      RepeatCase{"count_with_final_space", true, "25 ", false, "", "", "", nullptr, 25, 0},
                      RepeatCase{"count_leading_space_refused", true, " 25", false, "", "", "", kCountNotice, 0, 0},
                      RepeatCase{"count_zero_refused", true, "0", false, "", "", "", kCountNotice, 0, 0},
                      RepeatCase{"count_too_large_refused", true, "10000000", false, "", "", "", kCountNotice, 0, 0},
                      RepeatCase{"letters_until_stopped_keep_count", false, "abc", false, "", "", "", nullptr, 7, 0},
                      RepeatCase{"gap_zero_refused", true, "1", true, "", "0", "", kGapZero, 0, 0},
                      RepeatCase{"gap_24_hours_accepted", true, "1", true, "24", "0", "0", nullptr, 1, 86400},
                      RepeatCase{"gap_24_hours_and_1_second_refused", true, "1", true, "24", "0", "1", kGapLong, 0, 0},
                      RepeatCase{"gap_in_seconds_only_over_24_hours_refused", true, "1", true, "", "", "86401",
                                 kGapLong, 0, 0},
                      RepeatCase{"gap_plus_sign_accepted", true, "1", true, " ", "", "+5", nullptr, 1, 5},
                      RepeatCase{"gap_letters_refused", true, "1", true, "1a", "", "", kGapWhole, 0, 0},
                      RepeatCase{"gap_huge_number_refused", true, "1", true, "4294967296", "", "", kGapWhole, 0, 0},
                      RepeatCase{"gap_off_unreadable_becomes_zero", true, "1", false, "x", "2", "", nullptr, 1, 120}),
    [](const auto& info) { return std::string(info.param.name); });

// Delays alone are not enough; the second Ok, with moves ticked and delays cleared, closes the box
// and stores clicks, moves and delays as false, true, false.
TEST_F(BoxTest, RecordingBoxNeedsClicksOrMoves) {
  start();
  show_recorder();
  ASSERT_TRUE(open(BoxKind::Recording));
  windows.recording->set_clicks(false);
  windows.recording->set_moves(false);
  windows.recording->set_delays(true);
  accept();
  EXPECT_EQ(notice_texts(), std::vector<std::string>{"Tick Mouse click, Mouse move, or both."});
  EXPECT_TRUE(app().box_open());
  windows.recording->set_moves(true);
  windows.recording->set_delays(false);
  accept();
  EXPECT_FALSE(app().box_open());
  EXPECT_EQ(app().settings.record, (quelk::RecordOptions{false, true, false}));
}

// Speeds above the list are expected to end at Quadruple and speeds at or below zero at Quarter;
// each pass opens, sets and accepts the box anew.
TEST_F(BoxTest, SpeedOutsideTheListKeepsTheStoredOne) {
  start();
  show_recorder();
  for (auto [shown, stored] : {std::pair{6, quelk::Speed::Quadruple}, std::pair{7, quelk::Speed::Quadruple},
                               std::pair{0, quelk::Speed::Quarter}, std::pair{-1, quelk::Speed::Quarter}}) {
    ASSERT_TRUE(open(BoxKind::Speed));
    windows.speed->set_speed(shown);
    accept();
    EXPECT_EQ(app().settings.playback.speed, stored) << shown;
  }
}

// Points the settings at a file in the test folder, then loads that file back to see that the
// accepted value was written.
TEST_F(BoxTest, AcceptedValuesAreSaved) {
  start();
  show_recorder();
  on_app([this](App& a) { a.settings_path = dir / "settings.json"; });
  ASSERT_TRUE(open(BoxKind::View));
  windows.view->set_minimize_recording(true);
  accept();
  const quelk::SettingsLoad load = quelk::Settings::load(dir / "settings.json");
  ASSERT_EQ(load.kind, quelk::SettingsLoad::Kind::Loaded);
  EXPECT_TRUE(load.settings.minimize_recording);
}

// The About box takes no values, so Ok is expected to leave it open; only the ways in Closing shut
// it.
TEST_F(BoxTest, TheAboutBoxTakesNoValuesAndStaysOpenOnOk) {
  start();
  ASSERT_TRUE(open(BoxKind::AboutFromMain));
  accept();
  EXPECT_TRUE(app().box_open());
  EXPECT_TRUE(windows.about->win.visible);
}

// ---- usage data, start with the system, Bandwidth Sharing ----

TEST_F(BoxTest, UsageDataConsentFollowsTheBox) {
  // The first Ok, turning usage data off, must be a change, since the third, unchanged Ok reports
  // nothing; the reporter hears false and then true.
  start();
  show_recorder();
  for (bool on : {false, true}) {
    ASSERT_TRUE(open(BoxKind::Other));
    windows.other->set_usage_data(on);
    accept();
  }
  ASSERT_TRUE(open(BoxKind::Other));
  accept();  // unchanged: no word to the reporter
  EXPECT_EQ(usage->consents, (std::vector<bool>{false, true}));
  EXPECT_TRUE(app().settings.usage_data);
}

struct StartupChangeCase {
  const char* name;
  quelk::StartupState before;
  bool turn_on;
  std::optional<quelk::StartupError::Operation> failing;
  quelk::StartupState after;  // `failing` fails with code 5
};
class StartupChange : public BoxTest, public ::testing::WithParamInterface<StartupChangeCase> {};

// The failure is armed only after the box opens, so only the write made on Ok meets it; other
// values such as notify are still taken.
TEST_P(StartupChange, WritesTheEntryAndQueuesItsFailureUntilTheBoxClosed) {
  const StartupChangeCase& c = GetParam();
  start();
  show_recorder();
  startup->set_state(c.before);
  ASSERT_TRUE(open(BoxKind::Other));
  if (c.failing) startup->fail(*c.failing, 5);
  windows.other->set_start_with_windows(c.turn_on);
  windows.other->set_notify(false);
  accept();
  EXPECT_FALSE(app().box_open());
  EXPECT_FALSE(app().settings.notify);  // the other values are taken all the same
  // Disarms the failure, so the entry is read back for the comparison with nothing failing.
  if (c.failing) startup->fail(*c.failing, std::nullopt);
  EXPECT_EQ(startup->state(), c.after);
  if (!c.failing) {
    EXPECT_TRUE(notice_texts().empty());
    EXPECT_TRUE(log.empty());
    return;
  }
  // A failure gives one queued notice and one log line that names the direction and the error's
  // text for code 5.
  ASSERT_EQ(notice_texts(), std::vector<std::string>{notice(NoticeKind::StartupNotChanged)});
  // Shown after the box closed: owned by the Record & Playback window, not by the hidden box.
  EXPECT_EQ(notices->shown[0].first, kRecorderHandle);
  const std::string expected = "the start with Windows could not be turned " + std::string(c.turn_on ? "on" : "off") +
                               ": " + quelk::StartupError{*c.failing, 5}.text();
  EXPECT_EQ(log, std::vector<std::string>{expected});
}

// The command expected in the entry once start with the system is turned on.
const std::string kCommand = "\"/opt/pelorin/pelorin\" --startup";
const quelk::StartupState kNone{};
const quelk::StartupState kOn{kCommand, quelk::StartupSwitch::On};
// An entry left by another command and switched off, to show that turning on rewrites the command
// and switches it on.
const quelk::StartupState kOldOff{"old", quelk::StartupSwitch::Off};

// Outcomes: turning on from nothing writes the command with no switch; from kOldOff it also
// switches on; a failed write leaves nothing; a failed read-back or switch write keeps the written
// command; a failed delete keeps kOn.
const std::vector<StartupChangeCase> kStartupChangeCases{
        StartupChangeCase{"turn_on", kNone, true, std::nullopt, {kCommand, quelk::StartupSwitch::Absent}},
        StartupChangeCase{
            "turn_on_switches_task_manager_back_on", kOldOff, true, std::nullopt, kOn},
        StartupChangeCase{"turn_off", kOn, false, std::nullopt, kNone},
        StartupChangeCase{"write_fails", kNone, true, quelk::StartupError::Operation::WriteCommand, kNone},
        StartupChangeCase{"read_back_fails",
                          kNone,
                          true,
                          quelk::StartupError::Operation::ReadCommand,
                          {kCommand, quelk::StartupSwitch::Absent}},
        StartupChangeCase{"switch_fails",
                          kOldOff,
                          true,
                          quelk::StartupError::Operation::WriteSwitch,
                          {kCommand, quelk::StartupSwitch::Off}},
        StartupChangeCase{"delete_fails", kOn, false, quelk::StartupError::Operation::DeleteCommand, kOn}};

INSTANTIATE_TEST_SUITE_P(Cases, StartupChange, ::testing::ValuesIn(kStartupChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a startup command in the context the box cannot change the entry, so ticking it writes
// nothing and shows no notice.
TEST_F(BoxTest, AStartupEntryThisCopyMayNotChangeIsLeftAlone) {
  context->startup_command.reset();
  start();
  show_recorder();
  ASSERT_TRUE(open(BoxKind::Other));
  EXPECT_FALSE(windows.other->can_change_startup_);
  windows.other->set_start_with_windows(true);
  accept();
  EXPECT_EQ(startup->state(), kNone);
  EXPECT_TRUE(notice_texts().empty());
}

// Turning sharing on with no stored device makes an id, sends it, stores it, and records Accepted
// both in memory and in the answer file.
TEST_F(BoxTest, SharingOnWithoutADeviceIdMakesOneStoresAndSendsIt) {
  start();
  show_recorder();
  ASSERT_TRUE(open(BoxKind::Other));
  EXPECT_FALSE(windows.other->sharing());
  windows.other->set_sharing(true);
  accept();
  // The same fixed id is expected in the call sent, in the stored settings and later in the
  // withdrawal.
  const std::string id = "0b5e6a8c-1d2f-4e3a-9b7c-6d5e4f3a2b1c";
  EXPECT_EQ(sharing->ons, std::vector<std::string>{id});
  EXPECT_EQ(app().settings.sharing_device, id);
  EXPECT_FALSE(app().settings.sharing_withdrawn);
  EXPECT_EQ(context->sharing_answer->get(), quelk::usage::SharingState::Accepted);
  EXPECT_EQ(quelk::usage::read_setup_answer_file(dir / "setup-settings.json").sharing,
            quelk::usage::SharingState::Accepted);
  EXPECT_TRUE(notice_texts().empty());

  // Reopened, the box shows it on; turning it off withdraws the consent for that id.
  ASSERT_TRUE(open(BoxKind::Other));
  EXPECT_TRUE(windows.other->sharing());
  windows.other->set_sharing(false);
  accept();
  EXPECT_EQ(sharing->offs, std::vector<std::optional<std::string>>{id});
  EXPECT_EQ(context->sharing_answer->get(), quelk::usage::SharingState::Declined);
  // Only the answer file's wording is checked here, by finding the declined answer in its text.
  EXPECT_NE(read_text(dir / "setup-settings.json").find("\"declined\""), std::string::npos);
}

// With the consent already withdrawn, turning off sends no device id even though one is stored.
TEST_F(BoxTest, SharingOffAfterAWithdrawalSendsNoDeviceId) {
  quelk::Settings s;
  s.sharing_device = "0b5e6a8c-1d2f-4e3a-9b7c-6d5e4f3a2b1c";
  s.sharing_withdrawn = true;
  context->sharing_answer->set(quelk::usage::SharingState::Accepted);
  start(s);
  show_recorder();
  ASSERT_TRUE(open(BoxKind::Other));
  windows.other->set_sharing(false);
  accept();
  EXPECT_EQ(sharing->offs, std::vector<std::optional<std::string>>{std::nullopt});
}

struct SharingFailCase {
  const char* name;
  bool turn_on;
  const char* notice;
  const char* log_start;
};
class SharingSaveFails : public BoxTest, public ::testing::WithParamInterface<SharingFailCase> {};

// In both directions the answer cannot be saved; the failure is reported once to the usage
// reporter and once to the log, and the box still closes.
TEST_P(SharingSaveFails, ReportsAndQueuesTheNotice) {
  const SharingFailCase& c = GetParam();
  // A file where the data folder should be: the answer cannot be written there.
  std::ofstream(dir / "not-a-folder") << "x";
  // A path under a plain file cannot be created, so writing the answer fails.
  context->setup_answer_path = dir / "not-a-folder" / "setup-settings.json";
  // Turning off needs sharing on beforehand: an accepted answer and a stored device.
  if (!c.turn_on) context->sharing_answer->set(quelk::usage::SharingState::Accepted);
  quelk::Settings s;
  if (!c.turn_on) s.sharing_device = "0b5e6a8c-1d2f-4e3a-9b7c-6d5e4f3a2b1c";
  start(s);
  show_recorder();
  ASSERT_TRUE(open(BoxKind::Other));
  windows.other->set_sharing(c.turn_on);
  accept();
  EXPECT_FALSE(app().box_open());
  ASSERT_EQ(notice_texts(), std::vector<std::string>{c.notice});
  ASSERT_EQ(usage->errors.size(), 1u);
  EXPECT_EQ(usage->errors[0].first.kind, quelk::usage::AppErrorKind::SharingFailed);
  EXPECT_EQ(usage->errors[0].first.fault, quelk::usage::kFaultAnswerNotSaved);
  ASSERT_EQ(log.size(), 1u);
  // rfind at position 0 checks only that the log line starts with the expected prefix; the rest
  // depends on the error and is not compared.
  EXPECT_EQ(log[0].rfind(std::string(c.log_start) + ": the answer of bandwidth sharing could not be written, ", 0), 0u)
      << log[0];
  if (c.turn_on) {
    // Nothing was sent and nothing changed.
    EXPECT_TRUE(sharing->ons.empty());
    EXPECT_FALSE(app().settings.sharing_device);
    EXPECT_EQ(context->sharing_answer->get(), quelk::usage::SharingState::NotAsked);
  } else {
    // Off for this run all the same.
    EXPECT_EQ(sharing->offs.size(), 1u);
    EXPECT_EQ(context->sharing_answer->get(), quelk::usage::SharingState::Declined);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharingSaveFails,
    ::testing::Values(SharingFailCase{"turning_on", true,
                                      "Pelorin could not save your choice, so Bandwidth Sharing stays off.",
                                      "bandwidth sharing was not turned on, because the yes could not be saved"},
                      SharingFailCase{"turning_off", false,
                                      "Bandwidth Sharing is off for now, but Pelorin could not save your choice, so "
                                      "it may turn back on the next time Pelorin starts.",
                                      "bandwidth sharing was turned off, and the no could not be saved"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- placement ----

struct PlaceCase {
  const char* name;
  quelk::WindowGeometry owner;
  double scale;
  std::int32_t width, height;
  WindowPosition expected;
};
// Placement tests a free function and needs no app, so it takes no fixture.
class Placement : public ::testing::TestWithParam<PlaceCase> {};

// box_position centres the scaled box over the owner, rounds halves down, then keeps the box
// inside the owner's work area.
TEST_P(Placement, CentredOverTheOwnerAndKeptInTheWorkArea) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(box_position(c.owner, c.scale, c.width, c.height), c.expected);
}

// One 1920 by 1040 work area, shared by most cases.
constexpr quelk::Rect kWork{0, 0, 1920, 1040};
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Worked numbers: in "centred" the box is 416 by 339, so x = 100 + (800 - 416) / 2 = 292 and y =
// 100 + (600 - 339) / 2 = 230.5, which becomes 230; "scaled" gives a 600 by 450 box, so 200 and
// 175; in "kept_inside_right_and_bottom", 1650 and 870 are pulled back to 1920 - 400 = 1520 and
// 1040 - 300 = 740; a difference of -1 halves to -0.5 and rounds down to -1, giving 499.
INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(
        // 400+16 wide, 300+39 high over a 800x600 owner at (100, 100).
        PlaceCase{"centred", {{100, 100, 800, 600}, kWork, 16, 39}, 1.0, 400, 300, {292, 230}},
        PlaceCase{"scaled", {{100, 100, 800, 600}, kWork, 0, 0}, 1.5, 400, 300, {200, 175}},
        PlaceCase{"odd_difference_rounds_down", {{0, 0, 101, 101}, kWork, 0, 0}, 1.0, 100, 100, {0, 0}},
        PlaceCase{"negative_difference_rounds_down", {{500, 500, 100, 100}, kWork, 0, 0}, 1.0, 101, 101, {499, 499}},
        PlaceCase{"kept_inside_right_and_bottom", {{1800, 1000, 100, 40}, kWork, 0, 0}, 1.0, 400, 300, {1520, 740}},
        PlaceCase{"kept_inside_left_and_top", {{-300, -200, 100, 40}, kWork, 0, 0}, 1.0, 400, 300, {0, 0}},
        PlaceCase{"larger_than_the_work_area", {{100, 100, 800, 600}, kWork, 16, 39}, 1.0, 3000, 2000, {0, 0}},
        PlaceCase{"second_monitor_work_area",
                  {{2000, 100, 800, 600}, {1920, 0, 1280, 1024}, 0, 0},
                  1.0,
                  400,
                  300,
                  {2200, 250}},
        PlaceCase{"huge_sizes_saturate", {{0, 0, 100, 100}, {0, 0, kMax, kMax}, kMax, kMax}, 1e12, kMax, kMax, {0, 0}},
        PlaceCase{"far_owner_saturates",
                  {{kMax - 10, kMax - 10, kMax, kMax}, {kMax - 5, kMax - 5, kMax, kMax}, 0, 0},
                  1.0,
                  10,
                  10,
                  {kMax, kMax}}),
    [](const auto& info) { return std::string(info.param.name); });

// The recorder is registered with a geometry, so the Speed box moves from {7, 8} to a centred
// spot; the main window is not, so its Hotkeys box keeps {7, 8}.
TEST_F(BoxTest, ABoxIsPlacedOverItsOwnerOrLeftWhereItIsWithoutGeometry) {
  ops->add_window(kRecorderHandle, true, quelk::WindowGeometry{{100, 100, 800, 600}, kWork, 0, 0, 20});
  start();
  show_recorder();
  windows.speed->win.pos = {7, 8};
  ASSERT_TRUE(open(BoxKind::Speed));
  EXPECT_EQ(windows.speed->win.pos, (WindowPosition{300, 250}));
  cancel();
  // The main window has no geometry in this test: its box stays where it was.
  windows.hotkeys->win.pos = {7, 8};
  ASSERT_TRUE(open(BoxKind::ClickHotkeys));
  EXPECT_EQ(windows.hotkeys->win.pos, (WindowPosition{7, 8}));
}

// ---- owners, and every way of closing ----

struct CloseCase {
  const char* name;
  BoxKind kind;
  std::function<void(App&, AppHandles&)> close;
};
class Closing : public BoxTest, public ::testing::WithParamInterface<CloseCase> {};

// While a box is open both owners are disabled, in the windows and in the ops, and notices go to
// the box; each way of closing must undo all of it.
TEST_P(Closing, GivesTheOwnersBack) {
  const CloseCase& c = GetParam();
  start();
  show_recorder();
  WindowBase* box = window_of_box(windows.ui(), c.kind);
  ASSERT_TRUE(open(c.kind));
  EXPECT_TRUE(box->window().is_visible());
  EXPECT_FALSE(windows.main->win.enabled);
  EXPECT_FALSE(windows.recorder->win.enabled);
  EXPECT_EQ(ops->enabled(kMainHandle), false);
  EXPECT_EQ(ops->enabled(kRecorderHandle), false);
  EXPECT_EQ(handles->notice_owners->open_box, box->window().native_handle());

  // Runs the close through the dispatcher, with the app and its handles, as the other app-side
  // steps in these tests are run.
  dispatch->run_on_app([&](App& a, AppHandles& h) { c.close(a, h); });
  EXPECT_FALSE(app().box_open());
  EXPECT_FALSE(box->window().is_visible());
  EXPECT_TRUE(windows.main->win.enabled);
  EXPECT_TRUE(windows.recorder->win.enabled);
  EXPECT_EQ(ops->enabled(kMainHandle), true);
  EXPECT_EQ(ops->enabled(kRecorderHandle), true);
  EXPECT_FALSE(handles->box_owners.has_value());
  EXPECT_EQ(handles->notice_owners->open_box, 0u);
}

// The ways cover accept, close, hiding the open box, quitting and the hotkeys box's escape, over
// boxes of both owners.
INSTANTIATE_TEST_SUITE_P(
    Ways, Closing,
    ::testing::Values(
        CloseCase{"ok", BoxKind::View, [](App& a, AppHandles& h) { a.accept_box(h); }},
        CloseCase{"cancel", BoxKind::Speed, [](App& a, AppHandles& h) { a.close_box(h); }},
        CloseCase{"about_close_button", BoxKind::AboutFromMain, [](App& a, AppHandles& h) { a.close_box(h); }},
        CloseCase{"about_from_recorder", BoxKind::About, [](App& a, AppHandles& h) { a.close_box(h); }},
        CloseCase{"hidden_with_the_recorder_or_quit", BoxKind::Other, [](App& a, AppHandles&) { a.hide_open_box(); }},
        CloseCase{"quit", BoxKind::ClickHotkeys, [](App& a, AppHandles&) { a.quit(); }},
        CloseCase{"esc_in_the_hotkeys_box", BoxKind::RecorderHotkeys,
                  [](App& a, AppHandles& h) { a.escape_hotkeys_box(h); }}),
    [](const auto& info) { return std::string(info.param.name); });

// After opening, the last window call disables the recorder; re-enabling the main window from the
// app's side is expected to be undone by the time on_app returns.
TEST_F(BoxTest, OwnersStayDisabledWhileTheBoxIsOpen) {
  start();
  show_recorder();
  ASSERT_TRUE(open(BoxKind::Repeat));
  EXPECT_EQ(ops->calls().back(),
            (quelk::testing::WindowCall{quelk::testing::WindowCall::Kind::Disable, kRecorderHandle}));
  on_app([this](App&) {
    windows.main->win.set_enabled(true);
    ops->enable_own_window(kMainHandle, true);
  });
  EXPECT_FALSE(windows.main->win.enabled);
  EXPECT_EQ(ops->enabled(kMainHandle), false);
}

// With 0x102 registered as a window outside this process, the box still opens and owners are
// recorded, but the main window stays enabled; cancel still hides the box.
TEST_F(BoxTest, ABoxThatCannotBeOwnedLeavesItsOwnersEnabled) {
  start();
  show_recorder();
  ops->add_window(0x102, false);  // not a window of this process
  ASSERT_TRUE(open(BoxKind::Speed));
  EXPECT_TRUE(windows.main->win.enabled);
  EXPECT_TRUE(handles->box_owners.has_value());
  cancel();
  EXPECT_FALSE(windows.speed->win.visible);
}

// A show that fails leaves no box open, the main window enabled and the shortcut setting still
// holding.
TEST_F(BoxTest, ABoxThatCannotBeShownIsDropped) {
  start();
  windows.hotkeys->win.fail_show = true;
  EXPECT_FALSE(open(BoxKind::ClickHotkeys));
  EXPECT_FALSE(app().box_open());
  EXPECT_TRUE(windows.main->win.enabled);
  EXPECT_TRUE(holds(app().settings.shortcut));
}

// Notices queued while a box is open wait for it to close, then appear in queue order, owned by
// the main window that owned the box.
TEST_F(BoxTest, QueuedNoticesWaitForTheBoxToClose) {
  start();
  ASSERT_TRUE(open(BoxKind::ClickHotkeys));
  on_app([](App& a) {
    a.queue_box_notice(NoticeKind::StartupNotChanged);
    a.queue_box_notice(NoticeKind::SharingOnNotSaved);
  });
  EXPECT_TRUE(notice_texts().empty());
  cancel();
  EXPECT_EQ(notice_texts(),
            (std::vector<std::string>{notice(NoticeKind::StartupNotChanged),
                                      "Pelorin could not save your choice, so Bandwidth Sharing stays off."}));
  EXPECT_EQ(notices->shown[0].first, kMainHandle);
  on_app([](App& a) { a.queue_box_notice(NoticeKind::StartupNotChanged); });  // no box: nothing
  EXPECT_EQ(notice_texts().size(), 2u);
}

// ---- raising ----

TEST_F(BoxTest, RaisingBringsTheWindowAndThenItsBoxToTheTop) {
  start();
  show_recorder();
  ASSERT_TRUE(open(BoxKind::Speed));
  // Calls made so far are counted, so that only the calls of each raise are compared.
  const auto before = ops->calls().size();
  const std::int32_t refreshed = windows.recorder->refresh;
  using K = quelk::testing::WindowCall::Kind;
  using Z = quelk::ZPlace::Kind;
  // The z-order calls since `from` (the dispatcher keeps disabling the owners meanwhile).
  const auto moves_since = [this](std::size_t from) {
    const std::vector<quelk::testing::WindowCall> all = ops->calls();
    std::vector<quelk::testing::WindowCall> out;
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].kind == K::PlaceAfter || all[i].kind == K::BringToFront) out.push_back(all[i]);
    return out;
  };
  // Raising puts the window topmost and then not topmost, then does the same for 0x102, and
  // refreshes the window once.
  on_app([](App& a) { a.raise_recorder_window(); });
  EXPECT_EQ(moves_since(before),
            (std::vector<quelk::testing::WindowCall>{{K::PlaceAfter, kRecorderHandle, Z::Topmost},
                                                     {K::PlaceAfter, kRecorderHandle, Z::NotTopmost},
                                                     {K::PlaceAfter, 0x102, Z::Topmost},
                                                     {K::PlaceAfter, 0x102, Z::NotTopmost}}));
  EXPECT_EQ(windows.recorder->refresh, refreshed + 1);

  const auto before_main = ops->calls().size();
  const std::int32_t main_refreshed = windows.main->refresh;
  on_app([](App& a) { a.raise_main_window(); });
  EXPECT_EQ(moves_since(before_main),
            (std::vector<quelk::testing::WindowCall>{{K::PlaceAfter, kMainHandle, Z::Topmost},
                                                     {K::PlaceAfter, kMainHandle, Z::NotTopmost},
                                                     {K::PlaceAfter, 0x102, Z::Topmost},
                                                     {K::PlaceAfter, 0x102, Z::NotTopmost}}));
  EXPECT_EQ(windows.main->refresh, main_refreshed + 1);

  const auto before_front = ops->calls().size();
  // raise_recorder uses bring-to-front calls instead, in the same order: the recorder, then 0x102.
  on_app([](App& a) { a.raise_recorder(); });
  EXPECT_EQ(moves_since(before_front),
            (std::vector<quelk::testing::WindowCall>{{K::BringToFront, kRecorderHandle}, {K::BringToFront, 0x102}}));
}

}  // namespace
}  // namespace pelorin::testing
