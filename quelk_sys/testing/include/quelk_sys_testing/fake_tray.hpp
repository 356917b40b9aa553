#pragma once
// A tray the test plays the user and the system for.
//
// `FakeTray` is the TrayHostFactory; the host it makes lives on the tray thread as the real one does.
// The test queues icon events (`push_event`), chooses menu items in advance (`choose_next`), decides
// whether adding the icon works, and reads the balloons and menus the thread showed. The host's `wait`
// blocks until an event is queued, a message is posted through its reach, or the test ends the queue.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quelk_sys/tray.hpp"

namespace quelk::testing {

class FakeTray final : public TrayHostFactory, public std::enable_shared_from_this<FakeTray> {
 public:
  static std::shared_ptr<FakeTray> make();

  Result<std::unique_ptr<TrayHost>, TrayError> make(const RgbaImage& fallback,
                                                    const std::array<char16_t, 128>& tip) override;
  bool taskbar_exists() const override { return do_taskbar(); }

  // The next make fails with `error`.
  void fail_make(TrayError error);
  // The answers of the next add_icon calls, in order; when none is scripted, adding works.
  void script_add(TrayIconAdd outcome);
  void set_taskbar(bool exists);
  void set_icon_rect(std::optional<Rect> rect);
  // A post through the reach fails with `code` (none: it works).
  void fail_posts(std::optional<std::uint32_t> code);

  void push_event(TrayEvent event);
  // The item number the next menu returns (0: dismissed).
  void choose_next(std::uint32_t item);
  // The host's wait returns false from now on.
  void end_queue();

  bool host_alive() const;
  std::size_t makes() const;
  std::size_t adds() const;
  std::vector<std::optional<TrayBalloon>> notifications() const;
  std::vector<std::vector<TrayMenuItem>> menus_shown() const;
  std::vector<TrayMessage> posts() const;
  std::optional<std::array<char16_t, 128>> tip() const;
  std::optional<RgbaImage> fallback() const;

  // Used by the host and its reach.
  TrayIconAdd do_add();
  void do_notify(const std::optional<TrayBalloon>& balloon);
  std::optional<TrayEvent> do_take_event();
  bool do_wait();
  std::uint32_t do_show_menu(const std::vector<TrayMenuItem>& items);
  std::optional<std::uint32_t> do_post(TrayMessage message);
  std::optional<Rect> do_icon_rect() const;
  bool do_taskbar() const;
  void host_gone();

 private:
  FakeTray() = default;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<TrayError> make_failure_;
  std::deque<TrayIconAdd> add_script_;
  bool taskbar_ = true;
  std::optional<Rect> icon_rect_;
  std::optional<std::uint32_t> post_failure_;
  std::deque<TrayEvent> events_;
  std::deque<std::uint32_t> choices_;
  std::size_t pending_wakes_ = 0;
  bool ended_ = false;
  bool alive_ = false;
  std::size_t makes_ = 0;
  std::size_t adds_ = 0;
  std::vector<std::optional<TrayBalloon>> notifications_;
  std::vector<std::vector<TrayMenuItem>> menus_;
  std::vector<TrayMessage> posts_;
  std::optional<std::array<char16_t, 128>> tip_;
  std::optional<RgbaImage> fallback_;
};

}  // namespace quelk::testing
