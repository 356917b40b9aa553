/*
 * Starts the tray thread and wraps it as the shell's tray. start_tray_thread fills a
 * TrayHandle::Setup with the program's icon, the menu labels, the stop switch and a post function
 * that sends each menu command to the matching TrayActions callback, then starts the handle. When
 * the start fails, it reports the system's code and whether a taskbar exists. TrayThreadShell owns
 * the started handle. It turns the current activity into the menu's stop item, passes balloon text
 * on, and keeps the add answer that the start returned. Its destructor calls the handle's stop, so
 * dropping the last shared pointer also stops the tray.
 */
#include "entry/tray_thread_shell.hpp"

#include "app/tray_thread.hpp"
#include "entry/app_icon.hpp"

namespace pelorin {
namespace {

class TrayThreadShell final : public ShellTray {
 public:
  // The reader that the handle gives is copied into the lambda, so the icon place is read again
  // each time the recorder asks for it.
  TrayThreadShell(std::unique_ptr<TrayHandle> handle, TrayStartAnswer added, Translate translate)
      : handle_(std::move(handle)), added_(added), translate_(std::move(translate)) {
    // The system tells where the icon is at any time: the recorder asks it at every press.
    icon_place()->read_live([read = handle_->icon_place_reader()] {
      const TrayHandle::IconPlace now = read();
      // There are three cases. An icon that is not shown gives an empty Reading, a shown icon with
      // no rectangle is Unknown, and otherwise the place is Known with its rectangle.
      if (!now.shown) return TrayIconPlace::Reading{};
      if (!now.rect) return TrayIconPlace::Reading{TrayIconPlace::State::Unknown, std::nullopt};
      return TrayIconPlace::Reading{TrayIconPlace::State::Known, now.rect};
    });
  }
  // The destructor stops the handle too, so a shell released without a call to stop() still stops
  // its tray.
  ~TrayThreadShell() override { stop(); }

  void show_activity(TrayActivity activity) override {
    // None removes the stop item from the menu. Any other activity shows a stop item whose text
    // stop_item_text builds from the activity and the translation.
    if (activity == TrayActivity::None)
      handle_->set_menu(std::nullopt);
    else
      handle_->set_menu(stop_item_text(activity, translate_));
  }
  void show_balloon(std::string text) override { handle_->notify(text); }
  bool icon_shown() const override { return handle_->icon_shown(); }
  void stop() override { handle_->stop(); }
  // This is the answer kept from the start: the system's add code and whether a taskbar existed at
  // that moment.
  TrayStartAnswer icon_added_answer() const override { return added_; }

 private:
  std::unique_ptr<TrayHandle> handle_;
  TrayStartAnswer added_;
  Translate translate_;
};

}  // namespace

quelk::Result<std::shared_ptr<ShellTray>, TrayStartError> start_tray_thread(
    std::shared_ptr<quelk::TrayHostFactory> factory, const TrayMenuTexts& texts, TrayActions actions,
    Translate translate) {
  // Without a factory there is no tray to ask, so the error carries empty details and no system
  // code.
  if (!factory) return quelk::err(TrayStartError{"the tray icon could not be shown: the system has no tray", {}});
  TrayHandle::Setup setup;
  setup.factory = factory;
  setup.icon = app_icon_picture();
  setup.labels = TrayMenuLabels{texts.open_app, texts.stop, texts.about, texts.quit};
  setup.stop_switch = actions.stop_switch;
  // The actions are moved into the post function. Each command picks one callback, and an empty
  // callback is skipped, so a caller may leave any of them unset.
  setup.post = [actions = std::move(actions)](TrayUiCommand command) {
    const Callback* action = nullptr;
    switch (command) {
      case TrayUiCommand::Open: action = &actions.open; break;
      case TrayUiCommand::Stop: action = &actions.stop; break;
      case TrayUiCommand::About: action = &actions.about; break;
      case TrayUiCommand::Quit: action = &actions.quit; break;
      case TrayUiCommand::IconLost: action = &actions.icon_lost; break;
    }
    if (action && *action) (*action)();
  };
  auto started = TrayHandle::start(std::move(setup));
  if (!started)
    return quelk::err(TrayStartError{started.error().text(), {started.error().os_code, factory->taskbar_exists()}});
  const TrayStartAnswer added{started->add_code, started->taskbar_exists};
  return std::shared_ptr<ShellTray>(
      std::make_shared<TrayThreadShell>(std::move(started->handle), added, std::move(translate)));
}

}  // namespace pelorin
