#include "engines/click_timing.hpp"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace pelorin {

namespace {

Nanos saturating_add(Nanos a, Nanos b) {
  if (b.count() > 0 && a > Nanos::max() - b) return Nanos::max();
  return a + b;
}

}  // namespace

Nanos millis_to_nanos(std::uint64_t millis) {
  constexpr std::uint64_t kMaxMillis = static_cast<std::uint64_t>(std::numeric_limits<Nanos::rep>::max()) / 1'000'000u;
  if (millis > kMaxMillis) return Nanos::max();
  return Nanos(static_cast<Nanos::rep>(millis * 1'000'000u));
}

std::uint64_t Wyrand::next() {
  state_ += 0xa0761d6478bd642fULL;
  // The 128-bit product of the two words, from 32-bit halves so that every compiler takes it.
  const std::uint64_t a = state_;
  const std::uint64_t b = state_ ^ 0xe7037ed1a0b428dbULL;
  const std::uint64_t a_lo = a & 0xffffffffu, a_hi = a >> 32;
  const std::uint64_t b_lo = b & 0xffffffffu, b_hi = b >> 32;
  const std::uint64_t lo_lo = a_lo * b_lo;
  const std::uint64_t hi_lo = a_hi * b_lo;
  const std::uint64_t lo_hi = a_lo * b_hi;
  const std::uint64_t hi_hi = a_hi * b_hi;
  const std::uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xffffffffu) + lo_hi;
  const std::uint64_t high = hi_hi + (hi_lo >> 32) + (middle >> 32);
  const std::uint64_t low = (middle << 32) | (lo_lo & 0xffffffffu);
  return high ^ low;
}

std::uint64_t fresh_seed() {
  const auto now = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  const auto thread = static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  Wyrand mix(now ^ (thread * 0x9e3779b97f4a7c15ULL));
  return mix.next();
}

double draw_offset_unit(Wyrand& rng) {
  constexpr double kScale = 1.0 / 9223372036854775808.0;  // 2^-63
  double u = 1.0;
  while (u >= 1.0) u = static_cast<double>(rng.next() >> 1) * kScale;
  return 2.0 * u - 1.0;
}

Nanos click_gap(Nanos interval, bool vary, std::uint32_t variation_millis, double unit) {
  Nanos gap = interval;
  if (vary) {
    const double offset_ns = std::abs(unit) * static_cast<double>(variation_millis) * 1'000'000.0;
    const Nanos offset(static_cast<Nanos::rep>(std::llround(offset_ns)));
    if (unit < 0) {
      gap = offset >= interval ? Nanos::zero() : interval - offset;
    } else {
      gap = saturating_add(interval, offset);
    }
  }
  return gap <= std::chrono::milliseconds(1) ? Nanos(std::chrono::milliseconds(1)) : gap;
}

Nanos next_click_deadline(Nanos previous, Nanos now, Nanos gap) {
  const Nanos due = saturating_add(previous, gap);
  return due < now ? saturating_add(now, gap) : due;
}

}  // namespace pelorin
