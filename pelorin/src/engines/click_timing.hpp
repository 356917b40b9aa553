#pragma once
// The click runner's timing rules, kept apart from the thread so that they can be checked on their own:
// the interval, the random offset on a gap and the absolute deadline of the next click.

#include <chrono>
#include <cstdint>

namespace pelorin {

using Nanos = std::chrono::nanoseconds;

// Milliseconds as a duration, saturating at the largest duration.
Nanos millis_to_nanos(std::uint64_t millis);

// A small, fast generator of 64 random bits per draw (wyrand).
class Wyrand {
 public:
  explicit Wyrand(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();

 private:
  std::uint64_t state_;
};

// A seed that differs between threads and between runs: the time and the thread's id, hashed.
std::uint64_t fresh_seed();

// A uniform number in [-1, 1) from 63 random bits.
double draw_offset_unit(Wyrand& rng);

// The gap before the next click: the interval, or with a variation the interval moved by
// |unit| x variation milliseconds (shorter when unit < 0, longer otherwise), never below 1 ms.
Nanos click_gap(Nanos interval, bool vary, std::uint32_t variation_millis, double unit);

// The next deadline: the previous one plus the gap, or `now` plus the gap when the previous one plus
// the gap already lies behind `now`, so that a stalled thread never clicks in a burst.
Nanos next_click_deadline(Nanos previous, Nanos now, Nanos gap);

}  // namespace pelorin
