#include "quelk_x11/x11_clock.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

namespace quelk::x11 {

namespace {

// The instant type that clock_gettime fills and clock_nanosleep takes (the type of a file's times).
using Instant = decltype(std::declval<struct stat>().st_mtim);

Instant to_instant(Duration d) {
  Instant t{};
  t.tv_sec = static_cast<time_t>(d.count() / 1'000'000'000);
  t.tv_nsec = static_cast<long>(d.count() % 1'000'000'000);
  return t;
}
}  // namespace

Duration monotonic_now() {
  Instant t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

std::unique_ptr<PreciseTimer> MonotonicClock::make_timer() { return std::make_unique<MonotonicTimer>(); }

std::optional<std::uint32_t> MonotonicClock::raise_thread_priority() {
  // A lower nice value for this thread alone; without CAP_SYS_NICE only a raised ceiling allows it,
  // so the refusal (EACCES) is common and ignored by the callers.
  pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -2) != 0) return static_cast<std::uint32_t>(errno);
  return std::nullopt;
}

MonotonicTimer::MonotonicTimer() {
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  start_ = monotonic_now();
}

bool MonotonicTimer::wait_until(Duration deadline, const std::atomic<bool>& stop) {
  // The stop flag is a plain atomic that nobody signals, so it is looked at between slices.
  for (;;) {
    if (stop.load(std::memory_order_acquire)) return false;
    Duration now = monotonic_now();
    Duration end = start_ + deadline;
    if (now >= end) return true;
    Instant at = to_instant(std::min(end, now + kWaitSlice));
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
  }
}

}  // namespace quelk::x11
