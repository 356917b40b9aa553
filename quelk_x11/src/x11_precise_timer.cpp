/*
 * Gives a timer that counts from its construction on CLOCK_MONOTONIC and waits for absolute
 * deadlines measured from that start. PreciseTimer turns a Duration offset from start_ into an
 * absolute timespec with add, then either sleeps with clock_nanosleep or waits on a WakingFlag.
 * The flag is a futex word: set() stores 1 and wakes every waiter, and waits sleep only while the
 * word is 0. The constructor lowers the calling thread's timer slack to 1 ns.
 */
#include "quelk_x11/precise_timer.hpp"

#include <linux/futex.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace quelk::x11 {

namespace {

constexpr long kNanosPerSecond = 1'000'000'000L;

timespec now_monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

timespec add(const timespec& a, std::chrono::nanoseconds d) {
  // Only the sub-second parts are summed, which can reach almost 2 s, so the carry goes into
  // tv_sec: {5 s, 900000000 ns} plus 300 ms gives total 1200000000, so tv_sec 6 and tv_nsec
  // 200000000.
  long long total = static_cast<long long>(a.tv_nsec) + d.count() % kNanosPerSecond;
  timespec r{};
  r.tv_sec = a.tv_sec + static_cast<time_t>(d.count() / kNanosPerSecond + total / kNanosPerSecond);
  r.tv_nsec = static_cast<long>(total % kNanosPerSecond);
  return r;
}

bool reached(const timespec& deadline) {
  timespec n = now_monotonic();
  return n.tv_sec > deadline.tv_sec || (n.tv_sec == deadline.tv_sec && n.tv_nsec >= deadline.tv_nsec);
}

long futex(const std::atomic<std::uint32_t>* word, int op, std::uint32_t val, const timespec* t) {
  // std::atomic<uint32_t> is lock-free and has the layout of its value on Linux.
  return syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(word), op, val, t, nullptr,
                 FUTEX_BITSET_MATCH_ANY);
}

}  // namespace

void WakingFlag::set() noexcept {
  word_.store(1, std::memory_order_release);
  // Wakes up to INT_MAX waiters, in effect all of them; the store comes first so a woken waiter
  // sees 1.
  futex(&word_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

bool WakingFlag::wait_until(const timespec& deadline) const noexcept {
  for (;;) {
    if (is_set()) return true;
    if (reached(deadline)) return false;
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline: the same high-resolution timer
    // as clock_nanosleep with TIMER_ABSTIME, and set() ends the sleep at once.
    long r = futex(&word_, FUTEX_WAIT_BITSET_PRIVATE, 0, &deadline);
    // The futex returns early on a spurious wake or when the word is no longer 0, and the loop
    // checks again; after a timeout the flag itself gives the answer, so a set() racing the
    // deadline still counts.
    if (r == -1 && errno == ETIMEDOUT) return is_set();
  }
}

PreciseTimer::PreciseTimer() {
  // Timer slack is per thread, so this tightens wakeups only for the thread that builds the timer.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  start_ = now_monotonic();
}

PreciseTimer::Duration PreciseTimer::elapsed() const {
  timespec n = now_monotonic();
  // The nanosecond difference may be negative and the sum still comes out right: from {3 s, 800
  // ms} to {5 s, 100 ms} it is 2 s minus 700 ms, 1.3 s.
  return std::chrono::seconds(n.tv_sec - start_.tv_sec) + std::chrono::nanoseconds(n.tv_nsec - start_.tv_nsec);
}

// True when the deadline was reached, false when stop was set; a stop already set returns false
// without looking at the clock, and negative deadlines count as the start itself.
bool PreciseTimer::wait_until(Duration deadline, const WakingFlag& stop) const {
  if (stop.is_set()) return false;
  if (deadline < Duration::zero()) deadline = Duration::zero();
  timespec at = add(start_, deadline);
  if (reached(at)) return true;
  return !stop.wait_until(at);
}

void PreciseTimer::sleep_until(Duration deadline) const {
  if (deadline < Duration::zero()) deadline = Duration::zero();
  timespec at = add(start_, deadline);
  // The absolute deadline lets a sleep cut short by a signal simply restart without drifting.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

}  // namespace quelk::x11
