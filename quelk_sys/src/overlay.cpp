/*
 * Words overlay failures for the log and carries the answer of a location pick back to its caller
 * at most once. PickReply hands a PickResult to its callback, or turns any OverlayError into a
 * cancel for the caller plus a log line. A reply dropped or replaced before answering delivers
 * EndedEarly. fill_position_text fills in the label shown next to the pointer.
 */
#include "quelk_sys/overlay.hpp"

#include "quelk_core/log.hpp"
#include "quelk_sys/system_text.hpp"

namespace quelk {

OverlayError OverlayError::with_code(Reason reason, std::uint32_t code) {
  OverlayError e;
  e.reason = reason;
  // A code of 0 is kept as no code, so text() adds no ending for it.
  if (code != 0) e.code = code;
  return e;
}

std::string reason_text(OverlayError::Reason reason) {
  using R = OverlayError::Reason;
  switch (reason) {
    case R::NoThread: return "its thread could not be started";
    case R::NoModule: return "the handle of the program could not be found";
    case R::NoClass: return "its window class could not be registered";
    case R::NoBitmap: return "the bitmap of its picture could not be made";
    case R::NoFont: return "its font could not be made";
    case R::NoContext: return "its device context could not be made";
    case R::NoSelection: return "its device context did not take the bitmap or the font";
    case R::NoWindow: return "its window could not be made";
    case R::NoFirstPaint: return "its window did not take the first picture";
    case R::NoMessage: return "the next message of its window could not be read";
    case R::EndedEarly: return "its thread ended before the pick did";
    case R::Taken: return "another program holds the mouse or the keyboard";
    case R::Disconnected: return "its connection to the display server was lost";
    case R::Busy: return "another pick is running";
  }
  return "an unknown reason";
}

std::string OverlayError::text() const {
  std::string out = "the overlay for picking a location failed: " + reason_text(reason);
  if (code) out += error_code_ending(*code);
  return out;
}

PickReply& PickReply::operator=(PickReply&& other) noexcept {
  if (this != &other) {
    // The reply being replaced still owes its caller an answer.
    PickReply old(std::move(*this));
    callback_ = std::exchange(other.callback_, nullptr);
  }
  return *this;
}

PickReply::~PickReply() {
  if (callback_) deliver(OverlayError{OverlayError::Reason::EndedEarly, std::nullopt});
}

void PickReply::deliver(const std::variant<PickResult, OverlayError>& outcome) {
  // The callback is taken out before it runs, so it is called at most once even if deliver runs
  // again.
  Callback callback = std::exchange(callback_, nullptr);
  if (!callback) return;
  if (const auto* result = std::get_if<PickResult>(&outcome)) {
    callback(*result);
    return;
  }
  // The caller sees any error only as a cancel; the reason goes to the log.
  callback(PickResult::cancel());
  log_line(std::get<OverlayError>(outcome).text());
}

std::string fill_position_text(const std::string& position, std::int32_t x, std::int32_t y) {
  const auto replace_all = [](const std::string& text, std::string_view marker, const std::string& value) {
    std::string out;
    std::size_t at = 0;
    while (true) {
      const std::size_t hit = text.find(marker, at);
      if (hit == std::string::npos) break;
      out.append(text, at, hit - at);
      out += value;
      at = hit + marker.size();
    }
    out.append(text, at, std::string::npos);
    return out;
  };
  // Every {x} is replaced first, then every {y}: for "at {x},{y}" at (5, -3) the result is "at
  // 5,-3". The search resumes past each replaced marker.
  return replace_all(replace_all(position, "{x}", std::to_string(x)), "{y}", std::to_string(y));
}

}  // namespace quelk
