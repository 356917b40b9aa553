/*
 * Feeds update states and button presses into the app on its own thread through on_app, then reads
 * what the about window shows, what the usage sink recorded and what the updates thread was asked.
 * ScriptedUpdates counts check requests and returns whatever state and refusal a test put in it.
 * The tests count quit requests through quit_request.
 */
#include "support/app_fixture.hpp"

namespace pelorin::testing {
namespace {

using Tag = UpdateState::Tag;
using Shown = UpdateStateShown;

UpdateState state(Tag tag, std::uint16_t reason = 0) {
  UpdateState s;
  s.tag = tag;
  s.version = quelk::Version{6, 8, 0};
  s.reason = reason;
  return s;
}

TEST_F(AppTest, UpdateStatesShowInTheAboutBoxAndNewFailuresAreReported) {
  make_app();
  struct Step {
    UpdateState next;
    UpdateStateShown shown;
    const char* version;
    std::size_t reports_after;
  };
  // Each row gives the state fed in, the state and version text the about box must then show, and
  // the total of failure reports so far. A new report comes with the Failed rows after
  // Downloading, after Ready and after Checking. The Failed row right after another Failed adds
  // nothing.
  const Step steps[] = {
      {state(Tag::NotInstalled), Shown::NotInstalled, "", 0}, {state(Tag::Idle), Shown::None, "", 0},
      {state(Tag::Checking), Shown::Checking, "", 0},     {state(Tag::Downloading), Shown::Downloading, "6.8.0", 0},
      {state(Tag::Failed, 3), Shown::Failed, "", 1},    {state(Tag::Failed, 4), Shown::Failed, "", 1},  // still failed: no new report
      {state(Tag::UpToDate), Shown::UpToDate, "", 1},     {state(Tag::Failed, 17), Shown::Failed, "", 1},  // quitting: never reported
      {state(Tag::Ready), Shown::Ready, "6.8.0", 1},   {state(Tag::Failed, 9), Shown::Failed, "", 2},
      {state(Tag::Checking), Shown::Checking, "", 2},     {state(Tag::Failed, 2), Shown::Failed, "", 3},
  };
  for (const Step& s : steps) {
    on_app([&](App& a) { a.set_update_state(s.next); });
    EXPECT_EQ(windows.about->update_state_, s.shown);
    EXPECT_EQ(windows.about->update_version_, s.version);
    EXPECT_EQ(usage->errors.size(), s.reports_after);
  }
  // Each report names the step that failed: the state before it.
  using quelk::usage::UpdateStage;
  ASSERT_EQ(usage->errors.size(), 3u);
  for (const auto& [error, cause] : usage->errors) EXPECT_EQ(error.kind, quelk::usage::AppErrorKind::UpdateFailed);
  // The stage follows from the state that was left: Downloading gives Download, Ready gives Start
  // and Checking gives Check, in the order the three reports arrived.
  EXPECT_EQ(usage->errors[0].first.stage, UpdateStage::Download);
  EXPECT_EQ(usage->errors[1].first.reason, 9);
  EXPECT_EQ(usage->errors[1].first.stage, UpdateStage::Start);
  EXPECT_EQ(usage->errors[2].first.stage, UpdateStage::Check);
}

}  // namespace
}  // namespace pelorin::testing

namespace pelorin::testing {
namespace {

using Tag = UpdateState::Tag;

class ScriptedUpdates final : public UpdatesThread {
 public:
  void check_now() override { ++checks; }
  UpdateState state() const override { return held; }
  bool refused() const override { return refusal; }
  int checks = 0;
  UpdateState held;
  bool refusal = false;
};

class UpdateButtonsTest : public AppTest {
 protected:
  App& make_with_updates(bool with_thread = true) {
    AppServices s = services();
    if (with_thread) s.updates = updates;
    return install(AppRecords{}, std::move(s));
  }
  // Puts the same state in both places restart_now looks: the handle's held copy and the app's own
  // update_state. The cases where only one of them is not Ready show that both are checked.
  void set_state(Tag tag) {
    UpdateState s;
    s.tag = tag;
    s.version = quelk::Version{6, 8, 0};
    updates->held = s;
    on_app([s](App& a) { a.set_update_state(s); });
  }
  std::shared_ptr<ScriptedUpdates> updates = std::make_shared<ScriptedUpdates>();
};

TEST_F(UpdateButtonsTest, CheckNowAsksTheThreadOnlyInStatesThatAllowAnotherCheck) {
  make_with_updates();
  // Another check is asked for only from Idle, UpToDate, Ready and Failed. NotInstalled, Checking
  // and Downloading ask nothing.
  const struct {
    Tag tag;
    bool asks;
  } cases[] = {{Tag::NotInstalled, false}, {Tag::Idle, true},        {Tag::Checking, false}, {Tag::UpToDate, true},
               {Tag::Downloading, false},  {Tag::Ready, true},        {Tag::Failed, true}};
  for (const auto& c : cases) {
    set_state(c.tag);
    const int before = updates->checks;
    on_app([](App& a) { a.check_now(); });
    EXPECT_EQ(updates->checks - before, c.asks ? 1 : 0) << static_cast<int>(c.tag);
  }
  on_app([](App& a) { a.quit(); });
  const int before = updates->checks;
  on_app([](App& a) { a.check_now(); });
  EXPECT_EQ(updates->checks, before) << "no check once quitting";
}

TEST_F(UpdateButtonsTest, CheckNowWithoutAnUpdatesThreadDoesNothing) {
  make_with_updates(false);
  on_app([](App& a) {
    UpdateState s;
    s.tag = Tag::Idle;
    a.set_update_state(s);
    a.check_now();
  });
  EXPECT_EQ(updates->checks, 0);
}

TEST_F(UpdateButtonsTest, RestartNowQuitsOnceWhenAReadyUpdateIsHeld) {
  make_with_updates();
  int quits = 0;
  // quit_request counts the quits asked for; the second restart_now in the same run must not add
  // one.
  updates->quit_request = [&quits] { ++quits; };
  set_state(Tag::Ready);
  on_app([](App& a) { a.restart_now(); });
  on_app([](App& a) { a.restart_now(); });
  EXPECT_EQ(quits, 1) << "taken once a run";
}

TEST_F(UpdateButtonsTest, RestartNowIsRefusedWhileBusyOrWhenTheUpdateIsNotReady) {
  struct Case {
    const char* name;
    std::function<void(App&, ScriptedUpdates&)> arrange;
  };
  // Each case starts with the app and the handle both Ready and breaks one condition: either
  // state, the handle's refusal, or a run, recording or pick in progress.
  const Case cases[] = {
      {"app not ready", [](App& a, ScriptedUpdates&) { a.update_state.tag = Tag::Downloading; }},
      {"handle not ready", [](App&, ScriptedUpdates& u) { u.held.tag = Tag::Failed; }},
      {"refused by the installer framework", [](App&, ScriptedUpdates& u) { u.refusal = true; }},
      {"clicking", [](App& a, ScriptedUpdates&) { a.run_state = RunState::Running; }},
      {"recording", [](App& a, ScriptedUpdates&) { a.recorder_state = RecorderState::Recording; }},
      {"picking", [](App& a, ScriptedUpdates&) { a.pick_state = PickState::Picking; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new scripted thread and a new app, so nothing carries over. The old app is
    // dropped from the dispatcher before make_with_updates installs one holding the new updates
    // object.
    updates = std::make_shared<ScriptedUpdates>();
    int quits = 0;
    updates->quit_request = [&quits] { ++quits; };
    dispatch->take_app().reset();
    make_with_updates();
    set_state(Tag::Ready);
    on_app([&](App& a) {
      c.arrange(a, *updates);
      a.restart_now();
    });
    EXPECT_EQ(quits, 0);
  }
}

TEST_F(UpdateButtonsTest, TheInitialStateComesFromTheHandle) {
  make_with_updates();
  updates->held.tag = Tag::Ready;
  updates->held.version = quelk::Version{6, 9, 1};
  // The app takes its first state from the handle's state(), so the about box shows Ready and
  // 6.9.1.
  on_app([](App& a) { a.show_initial_update_state(); });
  EXPECT_EQ(windows.about->update_state_, UpdateStateShown::Ready);
  EXPECT_EQ(windows.about->update_version_, "6.9.1");
}

}  // namespace
}  // namespace pelorin::testing
