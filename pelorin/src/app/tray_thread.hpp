#pragma once
// The thread "tray": it owns the notification-area icon through the system's `TrayHost` (the hidden
// tray window on Windows), its popup menu and its balloons. The UI thread keeps a `TrayHandle` to set
// the menu, ask for balloons and stop it; the tray thread turns the user's choices into
// `TrayUiCommand`s for the UI thread. "Stop" and "Quit" set the stop flag of a click run or playback
// on the tray thread first, so that what runs stops even while the UI thread is busy.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/stop_switch.hpp"
#include "quelk_core/channel.hpp"
#include "quelk_core/result.hpp"
#include "quelk_core/thread.hpp"
#include "quelk_sys/tray.hpp"

namespace pelorin {

// What the tray thread asks of the UI thread.
enum class TrayUiCommand : std::uint8_t {
  Open = 0,      // "Open Pelorin", or the icon was picked
  Stop = 1,      // the stop item
  About = 2,     // "About Pelorin"
  Quit = 3,      // "Quit"
  IconLost = 4,  // the icon could not be added again after the taskbar was made again
};

// The four labels of the menu; `idle_stop` is the stop item's label while nothing runs.
struct TrayMenuLabels {
  std::string open_app;
  std::string idle_stop;
  std::string about;
  std::string quit;
};

// Shared by the tray thread and the UI thread.
struct TrayShared {
  mutable std::shared_mutex mutex;
  std::shared_ptr<const quelk::WindowReach> reach;  // guarded by `mutex`; none before and after the window
  std::atomic<bool> icon_shown{false};
};

class TrayHandle {
 public:
  struct Setup {
    std::shared_ptr<quelk::TrayHostFactory> factory;
    quelk::RgbaImage icon;  // the fallback picture
    TrayMenuLabels labels;
    SharedStopSwitch stop_switch;
    // Runs on the tray thread: hands the command to the UI thread (it must not block).
    std::function<void(TrayUiCommand)> post;
  };
  struct Started {
    std::unique_ptr<TrayHandle> handle;
    bool icon_added = false;
    std::uint32_t add_code = 0;  // the system's error code of a failed add
    bool taskbar_exists = true;  // asked only when the add failed
  };

  // Starts the thread "tray" and waits for its answer; the first menu is sent at once.
  static quelk::Result<Started, quelk::TrayError> start(Setup setup);

  TrayHandle(const TrayHandle&) = delete;
  TrayHandle& operator=(const TrayHandle&) = delete;
  ~TrayHandle();

  // The menu from now on: the stop item enabled with `stop_label`, or the idle label greyed.
  void set_menu(std::optional<std::string> stop_label);
  // A balloon with the product name as its title; an empty text only takes a shown balloon away.
  void notify(std::string_view text);
  // Ends the thread: waits at most 2 seconds (closing an open menu first), joins it when it answered.
  void stop();
  bool icon_shown() const { return shared_->icon_shown.load(); }

  // Whether the icon is shown and where the system says it is now (none when it does not tell).
  struct IconPlace {
    bool shown = false;
    std::optional<quelk::Rect> rect;
  };
  // A reader of the icon's place for any thread; it stays valid after the handle is gone.
  std::function<IconPlace()> icon_place_reader() const;

  using Command = quelk::TrayCommand;

 private:
  TrayHandle() = default;
  void send(Command command);

  quelk::Sender<Command> commands_;
  std::shared_ptr<TrayShared> shared_;
  std::optional<quelk::ThreadHandle> thread_;
  std::shared_ptr<std::atomic<std::thread::id>> thread_id_;
  TrayMenuLabels labels_;
  bool stopped_ = false;
};

// The four menu items for an optional stop label.
std::vector<quelk::TrayMenuItem> build_tray_menu(const TrayMenuLabels& labels,
                                                 const std::optional<std::string>& stop_label);

}  // namespace pelorin
