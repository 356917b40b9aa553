#pragma once
// The overlay for picking a screen location.
//
// `Overlay::start` covers the whole virtual screen for one pick on a thread of its own ("overlay") and
// returns at once; the UI thread never waits for it. The result reaches the task's `PickReply` exactly
// once, whatever happens: a pick (left click: the point where the button went down), a cancel (Esc, a
// right click, the window destroyed) or a failure, which is delivered as a cancel together with one log
// line of the `OverlayError`'s text. The reply may run on the overlay thread or, when the thread could
// not be started, on the calling thread; it should only post the result to the UI thread.
//
// Fakes: quelk_sys_testing's FakeOverlay.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "quelk_sys/geometry.hpp"

namespace quelk {

struct PickResult {
  bool picked = false;
  // Screen coordinates of the pick; no meaning for a cancel.
  std::int32_t x = 0;
  std::int32_t y = 0;
  static PickResult cancel() { return {}; }
  static PickResult at(Point p) { return {true, p.x, p.y}; }
  friend bool operator==(const PickResult&, const PickResult&) = default;
};

// Text: "the overlay for picking a location failed: " + the reason's text, then " (Windows error code
// N)" only when a code is held (error_code_ending).
struct OverlayError {
  enum class Reason : std::uint8_t {
    NoThread = 0,      // "its thread could not be started"
    NoModule = 1,      // "the handle of the program could not be found"
    NoClass = 2,       // "its window class could not be registered"
    NoBitmap = 3,      // "the bitmap of its picture could not be made"
    NoFont = 4,        // "its font could not be made"
    NoContext = 5,     // "its device context could not be made"
    NoSelection = 6,   // "its device context did not take the bitmap or the font"
    NoWindow = 7,      // "its window could not be made"
    NoFirstPaint = 8,  // "its window did not take the first picture"
    NoMessage = 9,     // "the next message of its window could not be read"
    EndedEarly = 10,   // "its thread ended before the pick did"
    Taken = 11,        // "another program holds the mouse or the keyboard"
    Disconnected = 12, // "its connection to the display server was lost" (X: the server closed it)
    Busy = 13,         // "another pick is running" (X: a second start while one runs)
  };
  Reason reason = Reason::NoThread;
  std::optional<std::uint32_t> code;  // held only when the system gave a code other than 0

  // A code of 0 is held as none.
  static OverlayError with_code(Reason reason, std::uint32_t code);
  std::string text() const;
  friend bool operator==(const OverlayError&, const OverlayError&) = default;
};
std::string reason_text(OverlayError::Reason reason);

// The one-shot reply of a pick. Called at most once; destroying a reply that was never used delivers a
// cancel and logs the EndedEarly error, so the callback runs exactly once in every case.
class PickReply {
 public:
  using Callback = std::function<void(PickResult)>;
  PickReply() = default;
  explicit PickReply(Callback callback) : callback_(std::move(callback)) {}
  PickReply(PickReply&& other) noexcept : callback_(std::exchange(other.callback_, nullptr)) {}
  PickReply& operator=(PickReply&& other) noexcept;
  PickReply(const PickReply&) = delete;
  PickReply& operator=(const PickReply&) = delete;
  ~PickReply();

  // A result goes to the callback; an error goes as a cancel, then its text as one log line.
  void deliver(const std::variant<PickResult, OverlayError>& outcome);
  bool empty() const noexcept { return !callback_; }

 private:
  Callback callback_;
};

struct OverlayTask {
  // Shown in the hint box and as the window's title ("Click where the clicks should go · Esc to
  // cancel"). UTF-8. An empty hint shows no hint box.
  std::string hint;
  // The label next to the cursor, with the markers "{x}" and "{y}" for the cursor's screen
  // coordinates ("X {x} · Y {y}"). An empty text shows no label.
  std::string position;
  PickReply reply;
  // The device pixel ratio that the program's own windows draw at (the main window's): the overlay's
  // sizes follow the larger of the system's DPI and 96 × this, so that both follow the same setting.
  // 0, the default, leaves the system's DPI alone.
  double scale = 0;
};

// Fills the markers of the position text: every "{x}" with x, then every "{y}" in the result with y.
std::string fill_position_text(const std::string& position, std::int32_t x, std::int32_t y);

class Overlay {
 public:
  virtual ~Overlay() = default;
  // Starts one pick and returns at once; on X with the mouse and the keyboard taken already, so that a
  // window that the caller hides after the start uncovers no program that could take the user's input.
  // Only one overlay runs at a time: a second start while one runs fails (NoClass on Windows, where the
  // window class is taken; Busy on X), delivered like every failure.
  virtual void start(OverlayTask task) = 0;
};

}  // namespace quelk
