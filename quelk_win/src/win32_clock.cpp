#include "quelk_win/win32_clock.hpp"

#include <algorithm>

#include "quelk_win/win32_input.hpp"

namespace quelk::win {

namespace {

// Missing from the mingw-w64 headers; documented by Windows 10 1803 and later.
constexpr DWORD kHighResolutionTimer = 0x00000002;

constexpr DWORD kTimerAccess = SYNCHRONIZE | TIMER_MODIFY_STATE;

// Longest wait for one armed slice; a timer that never fires cannot hold the thread.
constexpr DWORD kSliceWaitLimitMs = 120;

std::int64_t counter_frequency() noexcept {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return value.QuadPart > 0 ? value.QuadPart : 1;
  }();
  return frequency;
}

void sleep_for(std::chrono::nanoseconds slice) noexcept {
  // Sleep takes whole milliseconds; round up so a short remainder still yields the thread.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(slice).count();
  Sleep(static_cast<DWORD>(std::max<std::int64_t>(ms, 1)));
}

}  // namespace

Duration performance_counter_now() noexcept {
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  const std::int64_t frequency = counter_frequency();
  // Split so that ticks * 1e9 cannot overflow over a long uptime.
  std::int64_t seconds = value.QuadPart / frequency;
  std::int64_t rest = value.QuadPart % frequency;
  return Duration(seconds * 1'000'000'000 + rest * 1'000'000'000 / frequency);
}

std::optional<std::uint32_t> Win32Clock::raise_thread_priority() { return win::raise_thread_priority(); }

std::int64_t slice_in_timer_units(std::chrono::nanoseconds slice) noexcept {
  std::int64_t ns = std::max<std::int64_t>(slice.count(), 0);
  return std::max<std::int64_t>((ns + 99) / 100, 1);
}

Win32PreciseTimer::Win32PreciseTimer(bool allow_high_resolution) {
  if (allow_high_resolution) {
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, kTimerAccess);
    if (timer_) kind_ = TimerKind::HighResolution;
  }
  if (!timer_) {
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, kTimerAccess);
    kind_ = timer_ ? TimerKind::Plain : TimerKind::None;
  }
  start_ = performance_counter_now();
}

Win32PreciseTimer::~Win32PreciseTimer() {
  if (timer_) CloseHandle(timer_);
}

Duration Win32PreciseTimer::elapsed() const {
  return std::max(performance_counter_now() - start_, Duration::zero());
}

bool Win32PreciseTimer::wait_until(Duration deadline, const std::atomic<bool>& stop) {
  for (;;) {
    if (stop.load(std::memory_order_acquire)) return false;
    Duration now = elapsed();
    if (deadline <= now) return true;
    Duration slice = std::min<Duration>(deadline - now, kWaitSlice);
    if (!timer_) {
      sleep_for(slice);
      continue;
    }
    LARGE_INTEGER due;
    due.QuadPart = -slice_in_timer_units(slice);  // negative: relative to now
    ++armed_;
    if (!SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
      sleep_for(slice);
      continue;
    }
    DWORD waited = WaitForSingleObject(timer_, kSliceWaitLimitMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_TIMEOUT) sleep_for(slice);
  }
}

}  // namespace quelk::win
