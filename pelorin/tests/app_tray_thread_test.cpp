// The tray thread's loop and menu rules over a tray the test plays the user and the system for.
#include <gtest/gtest.h>

#include <chrono>

#include "app/tray_thread.hpp"
#include "entry/app_icon.hpp"
#include "entry/tray_thread_shell.hpp"
#include "quelk_core/channel.hpp"
#include "quelk_sys_testing/fake_tray.hpp"

namespace pelorin {
namespace {

using quelk::TrayEvent;
using quelk::TrayMenuItem;
using std::chrono::seconds;

// Menu items are numbered 1 to 4 in this order, which is how choose_next picks them: 1 Open, 2
// Stop, 3 About, 4 Quit.
const TrayMenuLabels kLabels{"Open Pelorin", "Stop", "About Pelorin", "Quit"};

// One command as the UI thread would receive it.
struct PostedCommand {
  TrayUiCommand command;
  // Read on the tray thread at the moment of posting, so the tests can see whether the stop flag
  // was set before the command was posted.
  bool flag_was_set;  // the stop flag of the armed activity when the command was posted
};

// Runs the tray thread over a fake tray. A ClickRun flag is armed on the shared stop switch before
// each test.
class TrayThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [tx, rx] = quelk::channel<PostedCommand>();
    posted_ = std::move(rx);
    armed_flag_ = make_stop_flag();
    stop_switch_->arm(ActivityKind::ClickRun, armed_flag_);
    setup_.factory = tray_;
    setup_.icon = app_icon_picture();
    setup_.labels = kLabels;
    setup_.stop_switch = stop_switch_;
    // The sender and the armed flag are captured by value, so posting works from the tray thread.
    setup_.post = [tx = tx, flag = armed_flag_](TrayUiCommand c) { tx.send({c, flag->load()}); };
  }

  // Returns null after recording a failure, so callers only need to check the handle.
  std::unique_ptr<TrayHandle> start() {
    auto started = TrayHandle::start(setup_);
    EXPECT_TRUE(started.ok());
    if (!started) return nullptr;
    EXPECT_TRUE(started->icon_added);
    return std::move(started->handle);
  }

  // The next command the UI thread would get.
  std::optional<PostedCommand> next() { return posted_.recv_for(seconds(10)); }

  // The fake tray plays both the system and the user: it feeds events and chooses menu items.
  std::shared_ptr<quelk::testing::FakeTray> tray_ = quelk::testing::FakeTray::make();
  SharedStopSwitch stop_switch_ = std::make_shared<StopSwitch>();
  StopFlag armed_flag_;
  TrayHandle::Setup setup_;
  quelk::Receiver<PostedCommand> posted_;
};

TEST_F(TrayThreadTest, MenuChoicesBecomeCommandsAndStopSetsTheFlagFirst) {
  auto handle = start();
  ASSERT_TRUE(handle);
  EXPECT_TRUE(handle->icon_shown());
  const std::vector<TrayMenuItem> idle = {
      {"Open Pelorin", true}, {"Stop", false}, {"About Pelorin", true}, {"Quit", true}};

  // The greyed stop item does nothing; the icon's selection that follows opens the window.
  tray_->choose_next(2);
  // Stop is greyed while idle, so choosing it posts nothing and leaves the flag clear. The first
  // command received is the Open caused by the select event.
  tray_->push_event({TrayEvent::kMenuAtCursor, 0, 0});
  tray_->push_event({TrayEvent::kSelect, 0, 0});
  auto open = next();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->command, TrayUiCommand::Open);
  EXPECT_FALSE(armed_flag_->load());
  ASSERT_EQ(tray_->menus_shown().size(), 1u);
  EXPECT_EQ(tray_->menus_shown()[0], idle);

  // Setting the menu's text enables the Stop item under that new label.
  handle->set_menu("Stop clicking");
  tray_->choose_next(2);
  tray_->push_event({TrayEvent::kMenuAtPoint, 40, 50});
  auto stop = next();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->command, TrayUiCommand::Stop);
  // The flag was already set when Stop was posted, so the stop happens on the tray thread first.
  EXPECT_TRUE(stop->flag_was_set);
  EXPECT_EQ(tray_->menus_shown().back()[1], (TrayMenuItem{"Stop clicking", true}));

  struct Case {
    std::uint32_t item;
    TrayUiCommand command;
  };
  // The remaining items each map to their own command.
  for (const Case c : {Case{1, TrayUiCommand::Open}, Case{3, TrayUiCommand::About}, Case{4, TrayUiCommand::Quit}}) {
    tray_->choose_next(c.item);
    tray_->push_event({TrayEvent::kMenuAtCursor, 0, 0});
    auto got = next();
    ASSERT_TRUE(got) << c.item;
    EXPECT_EQ(got->command, c.command) << c.item;
  }
  // Stopping ends the fake host and takes the icon away.
  handle->stop();
  EXPECT_FALSE(tray_->host_alive());
  EXPECT_FALSE(handle->icon_shown());
}

// The flag is checked right after Quit arrives, so the playback's stop came no later than the
// command itself.
TEST_F(TrayThreadTest, QuitStopsAPlaybackOnTheTrayThread) {
  const StopFlag playback = make_stop_flag();
  stop_switch_->arm(ActivityKind::Playback, playback);
  auto handle = start();
  ASSERT_TRUE(handle);
  tray_->choose_next(4);
  tray_->push_event({TrayEvent::kMenuAtCursor, 0, 0});
  auto quit = next();
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->command, TrayUiCommand::Quit);
  EXPECT_TRUE(playback->load());
}

// The first re-add after the taskbar comes back is scripted to fail with code 1402, which posts
// IconLost.
TEST_F(TrayThreadTest, IconIsAddedAgainAfterTheTaskbarCameBack) {
  auto handle = start();
  ASSERT_TRUE(handle);
  tray_->script_add({false, 1402});
  tray_->push_event({TrayEvent::kTaskbarMade, 0, 0});
  auto lost = next();
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->command, TrayUiCommand::IconLost);
  EXPECT_FALSE(handle->icon_shown());

  // The next taskbar event adds the icon successfully without a second IconLost. That makes three
  // adds in all: the first, the failed one and this one.
  tray_->push_event({TrayEvent::kTaskbarMade, 0, 0});
  tray_->push_event({TrayEvent::kSelect, 0, 0});
  auto open = next();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->command, TrayUiCommand::Open);  // no second IconLost
  EXPECT_TRUE(handle->icon_shown());
  EXPECT_EQ(tray_->adds(), 3u);
}

// Notifying with an empty text records an empty notification, which removes the balloon.
TEST_F(TrayThreadTest, BalloonsCarryTheProductNameAndAnEmptyTextTakesThemAway) {
  auto handle = start();
  ASSERT_TRUE(handle);
  handle->notify("Recording");
  handle->notify("");
  handle->stop();
  const auto shown = tray_->notifications();
  ASSERT_EQ(shown.size(), 2u);
  ASSERT_TRUE(shown[0]);
  EXPECT_EQ(std::u16string(shown[0]->title.data()), u"Pelorin");
  EXPECT_EQ(std::u16string(shown[0]->text.data()), u"Recording");
  EXPECT_FALSE(shown[1]);
  // The tip is the product name too.
  ASSERT_TRUE(tray_->tip());
  EXPECT_EQ(std::u16string(tray_->tip()->data()), u"Pelorin");
}

// A failing make step comes back as an error with its step and code.
TEST_F(TrayThreadTest, StartFailures) {
  tray_->fail_make({quelk::TrayError::Step::NoWindow, 1400});
  auto failed = TrayHandle::start(setup_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), (quelk::TrayError{quelk::TrayError::Step::NoWindow, 1400}));

  // Dropping one byte from the pixels makes the picture invalid.
  setup_.icon.rgba.pop_back();
  auto bad = TrayHandle::start(setup_);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().step, quelk::TrayError::Step::BadPicture);
}

// A failed add at start-up still gives a handle; the add code and the missing taskbar are reported
// alongside it.
TEST_F(TrayThreadTest, IconNotAddedAtTheStartIsNoFailure) {
  tray_->script_add({false, 1402});
  tray_->set_taskbar(false);
  auto started = TrayHandle::start(setup_);
  ASSERT_TRUE(started.ok());
  EXPECT_FALSE(started->icon_added);
  EXPECT_EQ(started->add_code, 1402u);
  EXPECT_FALSE(started->taskbar_exists);
  EXPECT_FALSE(started->handle->icon_shown());
}

// The shell over the tray thread asks the system where the icon is at every reading, so the recorder
// sees the icon where it is at the moment of a press, and nothing when it is gone.
TEST_F(TrayThreadTest, TheShellReadsTheIconsPlaceFromTheSystemAtEveryReading) {
  const TrayMenuTexts texts{"Open Pelorin", "Stop", "About Pelorin", "Quit"};
  // The translator passes text through unchanged.
  auto started = start_tray_thread(tray_, texts, TrayActions{}, [](std::string_view t) { return std::string(t); });
  ASSERT_TRUE(started.ok()) << started.error().text;
  std::shared_ptr<ShellTray> shell = started.value();
  const std::shared_ptr<TrayIconPlace> place = shell->icon_place();
  using State = TrayIconPlace::State;

  tray_->set_icon_rect(quelk::Rect{1800, 1050, 24, 24});
  TrayIconPlace::Reading now = place->read();
  EXPECT_EQ(now.state, State::Known);
  EXPECT_EQ(now.rect, (quelk::Rect{1800, 1050, 24, 24}));

  tray_->set_icon_rect(quelk::Rect{1776, 1050, 24, 24});  // moved along the taskbar
  EXPECT_EQ(place->read().rect, (quelk::Rect{1776, 1050, 24, 24}));

  // An icon that is shown but has no known rectangle reads as Unknown.
  tray_->set_icon_rect(std::nullopt);  // shown, but the system does not say where
  now = place->read();
  EXPECT_EQ(now.state, State::Unknown);
  EXPECT_EQ(now.rect, std::nullopt);

  tray_->set_icon_rect(quelk::Rect{1800, 1050, 24, 24});
  // After the shell stops, the reading is NoIcon even though the fake still has a rectangle.
  shell->stop();
  now = place->read();
  EXPECT_EQ(now.state, State::NoIcon);
  EXPECT_EQ(now.rect, std::nullopt);
}

}  // namespace
}  // namespace pelorin
