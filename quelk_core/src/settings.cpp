#include "quelk_core/settings.hpp"

#include <array>
#include <utility>

namespace quelk {

namespace {

template <class E, std::size_t N>
std::optional<E> find_name(const std::array<std::string_view, N>& names, std::string_view text) noexcept {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

template <std::size_t N>
std::string_view name_at(const std::array<std::string_view, N>& names, std::size_t i) noexcept {
  return i < N ? names[i] : names[0];
}

constexpr std::array<std::string_view, 3> kButtonNames{"Left", "Right", "Middle"};
constexpr std::array<std::string_view, 2> kKindNames{"Single", "Double"};
constexpr std::array<std::string_view, 7> kSpeedNames{"Quarter", "Half",   "ThreeQuarters", "Normal",
                                                      "Double",  "Triple", "Quadruple"};
constexpr std::array<std::uint32_t, 7> kSpeedPercents{25, 50, 75, 100, 200, 300, 400};
constexpr std::array<std::string_view, 7> kFinishNames{"Nothing",  "Quit",  "Lock",     "SignOut",
                                                       "ShutDown", "Sleep", "Hibernate"};

}  // namespace

std::string_view enum_name(MouseButton v) noexcept { return name_at(kButtonNames, static_cast<std::size_t>(v)); }
std::string_view enum_name(ClickKind v) noexcept { return name_at(kKindNames, static_cast<std::size_t>(v)); }
std::string_view enum_name(Speed v) noexcept { return name_at(kSpeedNames, static_cast<std::size_t>(v)); }
std::string_view enum_name(FinishAction v) noexcept { return name_at(kFinishNames, static_cast<std::size_t>(v)); }

template <>
std::optional<MouseButton> enum_from_name<MouseButton>(std::string_view text) noexcept {
  return find_name<MouseButton>(kButtonNames, text);
}
template <>
std::optional<ClickKind> enum_from_name<ClickKind>(std::string_view text) noexcept {
  return find_name<ClickKind>(kKindNames, text);
}
template <>
std::optional<Speed> enum_from_name<Speed>(std::string_view text) noexcept {
  return find_name<Speed>(kSpeedNames, text);
}
template <>
std::optional<FinishAction> enum_from_name<FinishAction>(std::string_view text) noexcept {
  return find_name<FinishAction>(kFinishNames, text);
}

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

std::uint64_t Interval::total_millis() const noexcept {
  return std::uint64_t{hours} * 3'600'000 + std::uint64_t{minutes} * 60'000 + std::uint64_t{seconds} * 1'000 +
         std::uint64_t{millis};
}

Result<Interval, ValueError> Interval::make(std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds,
                                            std::uint32_t millis) noexcept {
  Interval i{hours, minutes, seconds, millis};
  const auto total = i.total_millis();
  if (total == 0) return err(ValueError{ValueError::Reason::IntervalZero});
  if (total > kMaxIntervalMs) return err(ValueError{ValueError::Reason::IntervalOverDay});
  return i;
}

Result<RecordOptions, ValueError> RecordOptions::make(bool clicks, bool moves, bool delays) noexcept {
  if (!clicks && !moves) return err(ValueError{ValueError::Reason::NothingRecorded});
  return RecordOptions{clicks, moves, delays};
}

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
  return const_cast<Shortcut&>(std::as_const(*this).shortcut_of(slot));
}

std::optional<HotkeySlot> Settings::shortcut_conflict(HotkeySlot slot) const noexcept {
  for (HotkeySlot earlier : kHotkeySlots) {
    if (earlier == slot) break;
    if (shortcut_of(earlier) == shortcut_of(slot)) return earlier;
  }
  return std::nullopt;
}

}  // namespace quelk
