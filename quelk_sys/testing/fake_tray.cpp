/*
 * Stands in for the tray: make hands the code under test a FakeHost whose calls forward to the
 * shared FakeTray, where the test scripts outcomes and reads what was asked. Icon adds, menu
 * choices and events come from FIFO queues filled by script_add, choose_next and push_event.
 * do_wait blocks on a condition variable until a wake is pending or the queue is ended; push_event
 * and each successful post add one wake. The host and its reach hold the FakeTray through
 * shared_ptr, so it is built only via the static make and uses shared_from_this.
 */
#include "quelk_sys_testing/fake_tray.hpp"

#include <utility>

namespace quelk::testing {

namespace {

// Every FakeReach reports this same fixed window id.
constexpr WindowId kFakeTrayWindow = 0x7a11;

class FakeReach final : public WindowReach {
 public:
  explicit FakeReach(std::shared_ptr<FakeTray> tray) : tray_(std::move(tray)) {}
  WindowId window() const override { return kFakeTrayWindow; }
  // Holding the tray by shared_ptr keeps posts working even after the host that made this reach is
  // destroyed.
  std::optional<std::uint32_t> post(TrayMessage message) const override { return tray_->do_post(message); }
  std::optional<Rect> icon_rect() const override { return tray_->do_icon_rect(); }

 private:
  std::shared_ptr<FakeTray> tray_;
};

class FakeHost final : public TrayHost {
 public:
  // tray is copied into tray_ before being moved into the reach; tray_ is declared first, so it is
  // initialized before the move.
  explicit FakeHost(std::shared_ptr<FakeTray> tray)
      : tray_(tray), reach_(std::make_shared<FakeReach>(std::move(tray))) {}
  // Marks the tray dead and wakes waiters, so tests can see host_alive turn false.
  ~FakeHost() override { tray_->host_gone(); }
  std::shared_ptr<const WindowReach> reach() const override { return reach_; }
  TrayIconAdd add_icon() override { return tray_->do_add(); }
  bool taskbar_exists() const override { return tray_->do_taskbar(); }
  void notify(const std::optional<TrayBalloon>& balloon) override { tray_->do_notify(balloon); }
  std::optional<TrayEvent> take_event() override { return tray_->do_take_event(); }
  bool wait() override { return tray_->do_wait(); }
  // The event argument is ignored; only the items are recorded.
  std::uint32_t show_menu(const std::vector<TrayMenuItem>& items, const TrayEvent&) override {
    return tray_->do_show_menu(items);
  }

 private:
  std::shared_ptr<FakeTray> tray_;
  std::shared_ptr<const WindowReach> reach_;
};

}  // namespace

std::shared_ptr<FakeTray> FakeTray::make() { return std::shared_ptr<FakeTray>(new FakeTray()); }

Result<std::unique_ptr<TrayHost>, TrayError> FakeTray::make(const RgbaImage& fallback,
                                                            const std::array<char16_t, 128>& tip) {
  std::lock_guard lock(mutex_);
  // Arguments are recorded and makes_ counted even when a scripted failure makes this call fail.
  ++makes_;
  fallback_ = fallback;
  tip_ = tip;
  // A make failure is one-shot: exchange clears it, so the next make succeeds.
  if (make_failure_) return err(*std::exchange(make_failure_, std::nullopt));
  alive_ = true;
  // A fresh host reopens an ended queue, so an end_queue aimed at an earlier host does not stop
  // this one.
  ended_ = false;
  return std::unique_ptr<TrayHost>(std::make_unique<FakeHost>(shared_from_this()));
}

void FakeTray::fail_make(TrayError error) {
  std::lock_guard lock(mutex_);
  make_failure_ = error;
}

void FakeTray::script_add(TrayIconAdd outcome) {
  std::lock_guard lock(mutex_);
  add_script_.push_back(outcome);
}

void FakeTray::set_taskbar(bool exists) {
  std::lock_guard lock(mutex_);
  taskbar_ = exists;
}

void FakeTray::set_icon_rect(std::optional<Rect> rect) {
  std::lock_guard lock(mutex_);
  icon_rect_ = rect;
}

void FakeTray::fail_posts(std::optional<std::uint32_t> code) {
  std::lock_guard lock(mutex_);
  post_failure_ = code;
}

void FakeTray::push_event(TrayEvent event) {
  std::lock_guard lock(mutex_);
  events_.push_back(event);
  // The system wakes the tray thread once for every queued event.
  ++pending_wakes_;
  changed_.notify_all();
}

void FakeTray::choose_next(std::uint32_t item) {
  std::lock_guard lock(mutex_);
  choices_.push_back(item);
}

void FakeTray::end_queue() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

bool FakeTray::host_alive() const {
  std::lock_guard lock(mutex_);
  return alive_;
}

std::size_t FakeTray::makes() const {
  std::lock_guard lock(mutex_);
  return makes_;
}

std::size_t FakeTray::adds() const {
  std::lock_guard lock(mutex_);
  return adds_;
}

std::vector<std::optional<TrayBalloon>> FakeTray::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

std::vector<std::vector<TrayMenuItem>> FakeTray::menus_shown() const {
  std::lock_guard lock(mutex_);
  return menus_;
}

std::vector<TrayMessage> FakeTray::posts() const {
  std::lock_guard lock(mutex_);
  return posts_;
}

std::optional<std::array<char16_t, 128>> FakeTray::tip() const {
  std::lock_guard lock(mutex_);
  return tip_;
}

std::optional<RgbaImage> FakeTray::fallback() const {
  std::lock_guard lock(mutex_);
  return fallback_;
}

TrayIconAdd FakeTray::do_add() {
  std::lock_guard lock(mutex_);
  ++adds_;
  // With no script left, each add answers TrayIconAdd{true, 0}.
  if (add_script_.empty()) return TrayIconAdd{true, 0};
  const TrayIconAdd outcome = add_script_.front();
  add_script_.pop_front();
  return outcome;
}

void FakeTray::do_notify(const std::optional<TrayBalloon>& balloon) {
  std::lock_guard lock(mutex_);
  notifications_.push_back(balloon);
}

std::optional<TrayEvent> FakeTray::do_take_event() {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return std::nullopt;
  const TrayEvent event = events_.front();
  events_.pop_front();
  return event;
}

bool FakeTray::do_wait() {
  std::unique_lock lock(mutex_);
  // An ended queue wins over pending wakes, so do_wait returns false even with wakes left.
  changed_.wait(lock, [&] { return ended_ || pending_wakes_ > 0; });
  if (ended_) return false;
  // Each true return consumes exactly one wake.
  if (pending_wakes_ > 0) --pending_wakes_;
  return true;
}

std::uint32_t FakeTray::do_show_menu(const std::vector<TrayMenuItem>& items) {
  std::lock_guard lock(mutex_);
  menus_.push_back(items);
  // With no scripted choice the menu returns 0.
  if (choices_.empty()) return 0;
  const std::uint32_t choice = choices_.front();
  choices_.pop_front();
  return choice;
}

std::optional<std::uint32_t> FakeTray::do_post(TrayMessage message) {
  std::lock_guard lock(mutex_);
  posts_.push_back(message);
  // A failed post is recorded but adds no wake, so do_wait does not return for it.
  if (post_failure_) return post_failure_;
  ++pending_wakes_;
  changed_.notify_all();
  return std::nullopt;
}

std::optional<Rect> FakeTray::do_icon_rect() const {
  std::lock_guard lock(mutex_);
  return icon_rect_;
}

bool FakeTray::do_taskbar() const {
  std::lock_guard lock(mutex_);
  return taskbar_;
}

void FakeTray::host_gone() {
  std::lock_guard lock(mutex_);
  alive_ = false;
  changed_.notify_all();
}

}  // namespace quelk::testing
