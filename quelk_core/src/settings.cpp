/*
 * Maps the settings enumerations to and from their names, turns a Speed into a percentage, and
 * checks the numbers and small records the settings hold. Each enumeration's names sit in a Names
 * table indexed by the enumerator's numeric value, and the lookups in both directions rely on that
 * table order. Range checks return a Status or Result carrying a ValueError, whose text() gives
 * the message. Settings finds the shortcut for a hotkey slot and reports when a slot repeats the
 * shortcut of a slot listed before it.
 */
#include "quelk_core/settings.hpp"

#include <array>
#include <utility>

namespace quelk {

namespace {

// Names<E>::list holds the names in enumerator order: the name at index i belongs to the
// enumerator whose value is i.
template <class E>
struct Names;
template <>
struct Names<MouseButton> {
  static constexpr std::array<std::string_view, 3> list{"Left", "Right", "Middle"};
};
template <>
struct Names<ClickKind> {
  static constexpr std::array<std::string_view, 2> list{"Single", "Double"};
};
template <>
struct Names<Speed> {
  static constexpr std::array<std::string_view, 7> list{"Quarter", "Half",   "ThreeQuarters", "Normal",
                                                        "Double",  "Triple", "Quadruple"};
};
template <>
struct Names<FinishAction> {
  static constexpr std::array<std::string_view, 7> list{"Nothing",  "Quit",  "Lock",     "SignOut",
                                                        "ShutDown", "Sleep", "Hibernate"};
};

// A value past the table's end, e.g. Speed value 9, yields the first name ("Quarter") instead of
// reading out of bounds.
template <class E>
std::string_view name_of(E value) noexcept {
  const auto i = static_cast<std::size_t>(value);
  return i < Names<E>::list.size() ? Names<E>::list[i] : Names<E>::list[0];
}

// Percent for each Speed by the same index as Names<Speed>: Normal at index 3 gives 100 and
// Quadruple at index 6 gives 400; an out-of-range speed reads as 100.
constexpr std::array<std::uint32_t, 7> kSpeedPercents{25, 50, 75, 100, 200, 300, 400};

}  // namespace

std::string_view enum_name(MouseButton v) noexcept { return name_of(v); }
std::string_view enum_name(ClickKind v) noexcept { return name_of(v); }
std::string_view enum_name(Speed v) noexcept { return name_of(v); }
std::string_view enum_name(FinishAction v) noexcept { return name_of(v); }

// Exact, case-sensitive match; the matching index is cast back to E, so "Double" gives index 1 for
// ClickKind but index 4 for Speed. Unknown or empty text gives nullopt.
template <class E>
std::optional<E> enum_from_name(std::string_view text) noexcept {
  for (std::size_t i = 0; i < Names<E>::list.size(); ++i)
    if (Names<E>::list[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

// These explicit instantiations let other files call the template, which is defined only here, for
// these four enumerations.
template std::optional<MouseButton> enum_from_name<MouseButton>(std::string_view) noexcept;
template std::optional<ClickKind> enum_from_name<ClickKind>(std::string_view) noexcept;
template std::optional<Speed> enum_from_name<Speed>(std::string_view) noexcept;
template std::optional<FinishAction> enum_from_name<FinishAction>(std::string_view) noexcept;

std::uint32_t speed_percent(Speed speed) noexcept {
  auto i = static_cast<std::size_t>(speed);
  return i < kSpeedPercents.size() ? kSpeedPercents[i] : 100;
}

std::string_view ValueError::text() const noexcept {
  switch (reason) {
    case Reason::BelowSmallest:
      return "the number is below the smallest allowed";
    case Reason::AboveLargest:
      return "the number is above the largest allowed";
    case Reason::IntervalZero:
      return "the interval adds up to zero";
    case Reason::IntervalOverDay:
      return "the interval adds up to more than 24 hours";
    case Reason::NothingRecorded:
      return "neither the clicks nor the path would be recorded";
  }
  return "the number is above the largest allowed";
}

namespace {

// Both bounds are inclusive, so value == low and value == high both pass.
Status<ValueError> check_range(std::uint32_t value, std::uint32_t low, std::uint32_t high) noexcept {
  if (value < low) return err(ValueError{ValueError::Reason::BelowSmallest});
  if (value > high) return err(ValueError{ValueError::Reason::AboveLargest});
  return ok_unit();
}

}  // namespace

Status<ValueError> check_count(std::uint32_t count) noexcept { return check_range(count, kMinCount, kMaxCount); }

Status<ValueError> check_variation(std::uint32_t millis) noexcept {
  return check_range(millis, kMinVariationMs, kMaxVariationMs);
}

// Each part is widened to 64 bits before multiplying, so hours = 4294967295 cannot overflow; 1 h 2
// min 3 s 4 ms gives 3600000 + 120000 + 3000 + 4 = 3723004.
std::uint64_t Interval::total_millis() const noexcept {
  return std::uint64_t{hours} * 3'600'000 + std::uint64_t{minutes} * 60'000 + std::uint64_t{seconds} * 1'000 +
         std::uint64_t{millis};
}

// Parts are not bounded one by one: 90 minutes is accepted as 5400000 ms. Only a zero sum and a
// sum above kMaxIntervalMs are refused.
Result<Interval, ValueError> Interval::make(std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds,
                                            std::uint32_t millis) noexcept {
  Interval i{hours, minutes, seconds, millis};
  const auto total = i.total_millis();
  if (total == 0) return err(ValueError{ValueError::Reason::IntervalZero});
  if (total > kMaxIntervalMs) return err(ValueError{ValueError::Reason::IntervalOverDay});
  return i;
}

Result<RecordOptions, ValueError> RecordOptions::make(bool clicks, bool moves, bool delays) noexcept {
  // Delays alone record nothing, so at least one of clicks and moves must be set.
  if (!clicks && !moves) return err(ValueError{ValueError::Reason::NothingRecorded});
  return RecordOptions{clicks, moves, delays};
}

// Click has no member of its own and falls back to `shortcut`, as does any slot value not listed.
const Shortcut& Settings::shortcut_of(HotkeySlot slot) const noexcept {
  switch (slot) {
    case HotkeySlot::Play:
      return play_shortcut;
    case HotkeySlot::Record:
      return record_shortcut;
    case HotkeySlot::Click:
      break;
  }
  return shortcut;
}

Shortcut& Settings::shortcut_of(HotkeySlot slot) noexcept {
  // The const overload does the lookup. Because *this is non-const here, casting the returned
  // reference back gives writable access to the same member.
  return const_cast<Shortcut&>(std::as_const(*this).shortcut_of(slot));
}

// Only slots before `slot` in kHotkeySlots are compared. Of two equal shortcuts, the earlier slot
// reports nothing and the later one reports its first earlier match.
std::optional<HotkeySlot> Settings::shortcut_conflict(HotkeySlot slot) const noexcept {
  for (HotkeySlot earlier : kHotkeySlots) {
    if (earlier == slot) break;
    if (shortcut_of(earlier) == shortcut_of(slot)) return earlier;
  }
  return std::nullopt;
}

}  // namespace quelk
