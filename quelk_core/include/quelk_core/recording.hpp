#pragma once
// The recording: the mouse steps that the recorder captured and the player sends back, the check every
// recording passes before the program keeps it, the turning of the recorder's raw capture into a
// recording, and the file recording.json in both directions.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelk_core/atomic_write.hpp"
#include "quelk_core/result.hpp"
#include "quelk_core/settings.hpp"  // MouseButton, RecordOptions

namespace quelk {

// The most steps one recording may hold.
inline constexpr std::size_t kMaxRecordingSteps = 500000;
// A recording lasts less than an hour; the file stores times in milliseconds up to this value.
inline constexpr std::uint64_t kMaxStepMillis = 3599999;
inline constexpr std::chrono::nanoseconds kRecordingHour = std::chrono::hours(1);
// The largest recording.json the loader reads.
inline constexpr std::uint64_t kMaxRecordingFileBytes = 33554432;

enum class StepAction : std::uint8_t { Move = 0, Down = 1, Up = 2 };

struct Step {
  // Inside a recording: since the first step. Inside a capture: since the recorder's clock started.
  // Never negative.
  std::chrono::nanoseconds time{0};
  StepAction action = StepAction::Move;
  MouseButton button = MouseButton::Left;  // no meaning for a Move
  std::int32_t x = 0;                      // virtual-screen pixels; negative left of or above the primary
  std::int32_t y = 0;

  friend bool operator==(const Step&, const Step&) = default;
};

// Why Recording::check refused.
enum class RecordingFault : std::uint8_t {
  Empty = 0,            // no step
  TooManySteps = 1,     // more than kMaxRecordingSteps
  TimeGoesBack = 2,     // a time earlier than the step before it
  LateStart = 3,        // the first step's time is not zero
  TimeWhenUntimed = 4,  // an untimed recording holds a non-zero time
};
std::string_view text(RecordingFault fault) noexcept;

// A checked recording; immutable once made. `timed` false means the delays were not recorded: every
// time is zero and the player spaces the steps evenly.
class Recording {
 public:
  // Tests, in order: Empty, TooManySteps, TimeWhenUntimed, LateStart, TimeGoesBack.
  static Result<Recording, RecordingFault> check(std::vector<Step> steps, bool timed);

  const std::vector<Step>& steps() const noexcept { return steps_; }
  bool timed() const noexcept { return timed_; }

  friend bool operator==(const Recording&, const Recording&) = default;

 private:
  Recording(std::vector<Step> steps, bool timed) : steps_(std::move(steps)), timed_(timed) {}
  std::vector<Step> steps_;
  bool timed_ = true;
};

// A press the recorder saw without its release yet.
struct HeldPress {
  bool on_taskbar = false;  // the press landed on the taskbar or the notification area
  MouseButton button = MouseButton::Left;
  friend bool operator==(const HeldPress&, const HeldPress&) = default;
};

// The recorder's raw material, consumed by finish_recording.
struct Capture {
  std::vector<Step> steps;        // times since the recorder's clock started, never decreasing
  std::vector<HeldPress> held;    // oldest first
  std::vector<std::size_t> skip;  // ascending indices of Down steps that landed on the taskbar
  std::size_t cut = 0;            // steps up to and including the release of the last ordinary click
  RecordOptions options;
};

// Why the recorder stopped.
enum class RecordStop : std::uint8_t {
  Hotkey = 0,  // the Record hotkey
  Button = 1,  // the window's record button or the tray menu's stop item
  Limit = 2,   // the hour or the step limit was reached
  Closed = 3,  // the window closed, the program quits, a new recording replaced it, or the channel closed
};

// Which limit ended a recording, sent with its result.
enum class RecordLimit : std::uint8_t { Hour = 0, Steps = 1, Neither = 2 };

// Releases what is still held, cuts an unfinished tail after a Button or Closed stop, rebases the
// times and checks the result; nothing when no usable recording remains.
std::optional<Recording> finish_recording(Capture capture, RecordStop stop);

namespace recording {

// One step in the file: [milliseconds, code, x, y]. The code is "p" for a move, "L"/"R"/"M" for a press
// and "l"/"r"/"m" for a release of the left, right or middle button.
struct StoredStep {
  std::uint64_t millis = 0;
  char code = 'p';
  std::int32_t x = 0;
  std::int32_t y = 0;

  // Milliseconds rounded down; the code of the step's action and button.
  static StoredStep from_step(const Step& step) noexcept;
  // Nothing when the time is past kMaxStepMillis or the code is none of the seven.
  std::optional<Step> to_step() const noexcept;
};

// The file form: {"version":1,"timed":...,"steps":[...]} with the steps already turned into Steps.
struct Stored {
  std::uint32_t version = 1;
  bool timed = true;
  std::vector<Step> steps;
};

// Why read_stored_recording refused a text.
struct ReadError {
  enum class Reason : std::uint8_t {
    TooManySteps,  // "more steps than a recording may hold"
    NoSuchStep,    // "a code or a time that no step has"
    Json,          // the JSON reader's own text
  };
  Reason reason = Reason::Json;
  std::string detail;  // the JSON reader's text for Reason::Json
  std::string text() const;
};

// Streams the text (object form, members in any order, others skipped; or the array form
// [version, timed, steps]) without building a tree; the step limit is checked while reading.
Result<Stored, ReadError> read_stored_recording(std::string_view text);

}  // namespace recording

// Why the writer refused or failed.
struct RecordingNotWritten {
  enum class Reason : std::uint8_t {
    StepTooLate,   // a step at or past the hour: the file could not be read back
    TooManySteps,  // more steps than the file may hold
    File,          // the atomic write failed
  };
  Reason reason = Reason::File;
  FileError file;  // for Reason::File
  std::string text() const;
};

// The exact text of recording.json for a recording; refuses what its own reader would refuse.
Result<std::string, RecordingNotWritten> stored_recording_text(const Recording& recording);

// Writes recording.json atomically.
Status<RecordingNotWritten> write_stored_recording(const std::filesystem::path& path,
                                                   const Recording& recording);

// Why a stored recording file was found unreadable (the caller then sets it aside).
struct RecordingUnreadable {
  enum class Reason : std::uint8_t {
    CannotOpen,    // the file exists but could not be read
    TooLarge,      // more than kMaxRecordingFileBytes
    NotAnObject,   // the first character other than blanks is not "{"
    Read,          // read_stored_recording refused it
    WrongVersion,  // version is not 1
    Refused,       // Recording::check refused its steps
  };
  Reason reason = Reason::Read;
  FileError file;             // for Reason::CannotOpen
  recording::ReadError read;  // for Reason::Read
  RecordingFault fault = RecordingFault::Empty;  // for Reason::Refused
  std::uint32_t version = 0;                     // for Reason::WrongVersion
  std::string text() const;
};

// Loads recording.json by the acceptance rules: nothing when the file is missing, the recording when
// it is sound, else why it is unreadable. Sets nothing aside: the caller decides.
Result<std::optional<Recording>, RecordingUnreadable> load_stored_recording(
    const std::filesystem::path& path);

}  // namespace quelk
