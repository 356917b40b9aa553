#pragma once
// The playback: the body of the thread "play". It sends a recording back as synthetic mouse input, pass
// after pass, at the chosen speed, on absolute deadlines; it never presses a button over one of the
// program's windows, and every button it pressed is let go when a pass ends, however the pass ends
// (its last step, the stop flag, a step on no monitor, refused input). Reports PlaybackPass at the
// start of each pass and PlaybackEnded once.

#include "app/engine_starter.hpp"
#include "app/worker.hpp"
#include "quelk_sys/clock.hpp"
#include "quelk_sys/input.hpp"

namespace pelorin {

// Returns what it reported last. PlaybackEnded's pass counts the passes played in full.
PlaybackEnded play_recording(const PlaybackRequest& request, quelk::Clock& clock, quelk::Input& input);

}  // namespace pelorin
