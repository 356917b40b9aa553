#pragma once
// The click run: the body of the thread "quelk". It clicks the chosen button, single or double, at the
// cursor or at a fixed point, on absolute deadlines one gap apart, until its stop flag is set, its count
// is reached, the fixed point lies on no monitor or the system refuses the input; then it reports
// RunEnded once through the link's callback.

#include <atomic>
#include <cstdint>
#include <optional>

#include "app/engine_starter.hpp"
#include "app/worker.hpp"
#include "quelk_sys/clock.hpp"
#include "quelk_sys/input.hpp"

namespace pelorin {

// How long an engine started by a hotkey waits for the hotkey's modifier keys to be let go, and how
// often it looks.
inline constexpr std::chrono::milliseconds kModifierWaitLimit{2000};
inline constexpr std::chrono::milliseconds kModifierPoll{10};

// A click due within this time of the one before has its place asked for ahead (Input::read_ahead),
// right after that click: a display server's answer then comes back while the runner waits, and a late
// server delays no short gap past its deadline. The place read is at most this old at the click.
inline constexpr std::chrono::milliseconds kReadAhead{20};

// Waits until none of the flagged keys is down, or two seconds at most (clicking starts either way).
// False only when the stop flag was set meanwhile. With nothing flagged it returns true at once.
bool wait_modifiers_released(const std::optional<TriggerModifiers>& modifiers, quelk::PreciseTimer& timer,
                             const quelk::Input& input, const std::atomic<bool>& stop);

// The run itself. `seed` feeds the random offsets (fresh_seed() in the program). Returns what it
// reported. A click that the system refuses is followed by a release of its button, so that a batch
// cut short after its press never leaves the button down.
RunEnded run_clicks(const RunRequest& request, quelk::Clock& clock, quelk::Input& input, std::uint64_t seed);

}  // namespace pelorin
