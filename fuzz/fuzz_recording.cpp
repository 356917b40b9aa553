// Any bytes as recording.json: the streaming reader answers steps or an error, and a recording it
// accepts writes back to a text it reads as the same steps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quelk_core/recording.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto stored = quelk::recording::read_stored_recording(text);
  if (!stored) {
    (void)stored.error().text();
    return 0;
  }
  if (stored->steps.size() > quelk::kMaxRecordingSteps) std::abort();
  auto checked = quelk::Recording::check(stored->steps, stored->timed);
  if (!checked) return 0;
  auto written = quelk::stored_recording_text(*checked);
  if (!written) std::abort();
  auto again = quelk::recording::read_stored_recording(*written);
  if (!again || again->steps != checked->steps() || again->timed != checked->timed()) std::abort();
  return 0;
}
