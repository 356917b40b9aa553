/*
 * Keeps a table of known windows with their process ownership, geometry, enabled and topmost
 * state, and a table of active guards keyed by window. Window actions such as enable,
 * bring_to_front, place_after, set_box_owner and set_window_icons append a WindowCall to calls_ so
 * tests can check their order; several refuse windows that are unknown or not of this process.
 * guard hands out a FakeWindowGuard whose destructor calls unguard with its token, and restore
 * runs a guard's on_restore callback outside the lock. Windows absent from the table count as this
 * process's only after own_unknown_windows(true).
 */
#include "quelk_sys_testing/fake_windows.hpp"

#include "quelk_sys_testing/bounds.hpp"

namespace quelk::testing {

namespace {

class FakeWindowGuard final : public WindowGuard {
 public:
  FakeWindowGuard(std::shared_ptr<FakeWindows> owner, WindowId window, std::uint64_t token)
      : owner_(std::move(owner)), window_(window), token_(token) {}
  // guard may replace an entry for the same window, so the token keeps an older guard's destructor
  // from removing the newer one.
  ~FakeWindowGuard() override { owner_->unguard(window_, token_); }
  WindowId window() const override { return window_; }

 private:
  std::shared_ptr<FakeWindows> owner_;
  WindowId window_;
  std::uint64_t token_;
};

// Carries no data: the fake only checks the picture before handing one out.
class FakeIcons final : public WindowIcons {};

}  // namespace

std::shared_ptr<FakeWindows> FakeWindows::make() { return std::shared_ptr<FakeWindows>(new FakeWindows()); }

Result<std::unique_ptr<WindowGuard>, GuardError> FakeWindows::guard(WindowId window, std::function<void()> on_restore) {
  std::lock_guard lock(mutex_);
  const auto known = windows_.find(window);
  // Unknown windows follow own_unknown_; ownership is checked before any scripted guard failure,
  // so NotOurs wins.
  const bool own = known == windows_.end() ? own_unknown_ : known->second.own_process;
  if (!own) return err(GuardError{GuardError::Reason::NotOurs});
  if (const auto failure = guard_failures_.find(window); failure != guard_failures_.end()) {
    return err(failure->second);
  }
  const std::uint64_t token = ++next_token_;
  // A second guard on the same window replaces the first one's callback and token.
  guards_.insert_or_assign(window, Guard{token, std::move(on_restore)});
  return std::unique_ptr<WindowGuard>(std::make_unique<FakeWindowGuard>(shared_from_this(), window, token));
}

IntegrityLevel FakeWindows::integrity_level() const {
  std::lock_guard lock(mutex_);
  return integrity_;
}

bool FakeWindows::is_own_process_window(WindowId window) const {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(window);
  return it == windows_.end() ? own_unknown_ : it->second.own_process;
}

void FakeWindows::own_unknown_windows(bool own) {
  std::lock_guard lock(mutex_);
  own_unknown_ = own;
}

void FakeWindows::enable_own_window(WindowId window, bool enabled) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(window);
  // Id 0, unknown windows and foreign windows are ignored and no call is recorded.
  if (window == 0 || it == windows_.end() || !it->second.own_process) return;
  it->second.enabled = enabled;
  calls_.push_back(WindowCall{enabled ? WindowCall::Kind::Enable : WindowCall::Kind::Disable, window});
}

void FakeWindows::bring_to_front(WindowId window) {
  std::lock_guard lock(mutex_);
  calls_.push_back(WindowCall{WindowCall::Kind::BringToFront, window});
}

void FakeWindows::place_after(WindowId window, ZPlace place) {
  std::lock_guard lock(mutex_);
  // The call is recorded for any window, but only known windows get the flag updated; any place
  // other than Topmost clears it.
  calls_.push_back(WindowCall{WindowCall::Kind::PlaceAfter, window, place.kind});
  const auto it = windows_.find(window);
  if (it != windows_.end()) it->second.topmost = place.kind == ZPlace::Kind::Topmost;
}

bool FakeWindows::is_topmost(WindowId window) const {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(window);
  return it != windows_.end() && it->second.topmost;
}

// Answers the single set_modal_loop flag whatever window is asked.
bool FakeWindows::is_in_modal_loop(WindowId) const {
  std::lock_guard lock(mutex_);
  return modal_loop_;
}

std::optional<WindowGeometry> FakeWindows::window_geometry(WindowId window) const {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.own_process) return std::nullopt;
  return it->second.geometry;
}

bool FakeWindows::set_box_owner(WindowId box, WindowId owner) {
  std::lock_guard lock(mutex_);
  // Recorded before validation, so refused calls appear in calls() too; NotTopmost only fills that
  // field.
  calls_.push_back(WindowCall{WindowCall::Kind::SetOwner, box, ZPlace::Kind::NotTopmost, owner});
  const auto b = windows_.find(box);
  const auto o = windows_.find(owner);
  // A window cannot own itself, and both must be known windows of this process.
  if (box == owner || b == windows_.end() || o == windows_.end() || !b->second.own_process || !o->second.own_process) {
    return false;
  }
  b->second.owner = owner;
  return true;
}

std::vector<Monitor> FakeWindows::monitors() const {
  // virtual_screen takes mutex_ itself and std::mutex is not recursive, so it runs before the lock
  // here.
  const Rect screen = virtual_screen();
  std::lock_guard lock(mutex_);
  return clipped_monitors(monitors_, screen);
}

void FakeWindows::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

Rect FakeWindows::virtual_screen() const {
  std::lock_guard lock(mutex_);
  // A screen set by set_virtual_screen wins; otherwise monitors at 0,0 1920x1080 and 1920,0
  // 1280x1024 give 0,0 3200x1080.
  if (virtual_screen_) return *virtual_screen_;
  std::vector<Rect> bounds;
  for (const Monitor& m : monitors_) bounds.push_back(m.bounds);
  return bounding_box(bounds);
}

Result<std::shared_ptr<WindowIcons>, WindowIconError> FakeWindows::make_window_icons(const RgbaImage& picture) {
  std::lock_guard lock(mutex_);
  // Checked before the picture, so a scripted failure wins even for a valid picture.
  if (icon_failure_) return err(*icon_failure_);
  // Sides must be 1 to 256 pixels and the buffer exactly four bytes per pixel; a 2x3 picture needs
  // 24 bytes.
  const bool sized = picture.width >= 1 && picture.width <= 256 && picture.height >= 1 && picture.height <= 256;
  if (!sized || picture.rgba.size() != std::size_t{picture.width} * picture.height * 4) {
    return err(WindowIconError{WindowIconError::Reason::BadPicture, 0});
  }
  return std::shared_ptr<WindowIcons>(std::make_shared<FakeIcons>());
}

bool FakeWindows::set_window_icons(WindowId window, const WindowIcons&) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.own_process) return false;
  calls_.push_back(WindowCall{WindowCall::Kind::SetIcons, window});
  return true;
}

void FakeWindows::add_window(WindowId window, bool own_process, std::optional<WindowGeometry> geometry) {
  std::lock_guard lock(mutex_);
  // operator[] makes the entry when missing; re-adding keeps enabled, topmost and owner while
  // replacing ownership and geometry.
  Known& known = windows_[window];
  known.own_process = own_process;
  known.geometry = geometry;
}

void FakeWindows::fail_guard(WindowId window, GuardError error) {
  std::lock_guard lock(mutex_);
  guard_failures_.insert_or_assign(window, error);
}

void FakeWindows::fail_icons(std::optional<WindowIconError> error) {
  std::lock_guard lock(mutex_);
  icon_failure_ = error;
}

void FakeWindows::set_modal_loop(bool in_loop) {
  std::lock_guard lock(mutex_);
  modal_loop_ = in_loop;
}

void FakeWindows::set_integrity(IntegrityLevel level) {
  std::lock_guard lock(mutex_);
  integrity_ = level;
}

void FakeWindows::set_virtual_screen(Rect screen) {
  std::lock_guard lock(mutex_);
  virtual_screen_ = screen;
}

bool FakeWindows::restore(WindowId window) {
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex_);
    const auto it = guards_.find(window);
    if (it == guards_.end() || !it->second.on_restore) return false;
    callback = it->second.on_restore;
  }
  // Runs a copy without the lock, so the callback may call into this fake, even unguard.
  callback();
  return true;
}

bool FakeWindows::guarded(WindowId window) const {
  std::lock_guard lock(mutex_);
  return guards_.count(window) != 0;
}

std::optional<bool> FakeWindows::enabled(WindowId window) const {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(window);
  if (it == windows_.end()) return std::nullopt;
  return it->second.enabled;
}

std::vector<WindowCall> FakeWindows::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeWindows::unguard(WindowId window, std::uint64_t token) {
  std::lock_guard lock(mutex_);
  const auto it = guards_.find(window);
  // A stale token leaves the newer guard in place.
  if (it != guards_.end() && it->second.token == token) guards_.erase(it);
}

}  // namespace quelk::testing
