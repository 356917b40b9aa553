#include "app/notices.hpp"

#include <array>

#include "quelk_sys/system_text.hpp"

#ifdef _WIN32
#include <windows.h>

#include "quelk_core/thread.hpp"
#endif

namespace pelorin {
namespace {

constexpr std::array<std::string_view, kLastNoticeKind> kTexts = {
    "Enter whole numbers in the click interval boxes.",
    "The click interval adds up to zero. Enter at least 1 millisecond.",
    "The longest click interval is 24 hours.",
    "Enter the random offset as a whole number of milliseconds, 1 or more.",
    "Enter a repeat count from 1 to 9,999,999.",
    "Pick a location, or enter whole numbers for X and Y.",
    "That location is not on any screen. Pick it again.",
    "{} is being used by another program. Choose a different hotkey.",
    "Use a function key, or hold Ctrl or Alt with a letter or a digit.",
    "{0} is being used by another program. Your hotkey is still {1}.",
    "Windows blocked the clicks, so Pelorin stopped.",
    "Your saved settings could not be read, so the defaults are in use.",
    "Each hotkey must be different from the others.",
    "Nothing is recorded yet. Press the red button to record first.",
    "A click in this recording is no longer on any screen. Record it again.",
    "Tick Mouse click, Mouse move, or both.",
    "Enter whole numbers in the interval boxes.",
    "The interval between repeats adds up to zero. Enter at least 1 second.",
    "The longest interval between repeats is 24 hours.",
    "The recording stopped by itself after 60 minutes.",
    "The recording stopped by itself because it reached the longest length Pelorin keeps.",
    "Windows did not let Pelorin record the mouse.",
    "Your saved recording could not be read, so nothing is recorded.",
    "Windows did not carry out the action chosen for the end of playback.",
    "Your recording could not be saved. It will be lost when Pelorin closes.",
    "{} is already used by another Pelorin hotkey. Choose a different hotkey.",
    "Windows did not change whether Pelorin starts with Windows.",
    "Pelorin could not save your choice, so Bandwidth Sharing stays off.",
    "Bandwidth Sharing is off for now, but Pelorin could not save your choice, so it may turn back on "
    "the next time Pelorin starts.",
};

#ifndef _WIN32
// Elsewhere the system, not Windows, is the actor of these sentences.
constexpr std::array<std::string_view, kLastNoticeKind> kSystemTexts = {
    {{}, {}, {}, {}, {}, {}, {}, {}, {}, {},
     "The system blocked the clicks, so Pelorin stopped.",
     {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
     "The system did not let Pelorin record the mouse.",
     {},
     "The system did not carry out the action chosen for the end of playback.",
     {}, {},
     "The system did not change whether Pelorin starts with the system.",
     {}, {}}};
#endif

}  // namespace

std::optional<std::string_view> notice_template(std::uint8_t kind) {
  if (kind < kFirstNoticeKind || kind > kLastNoticeKind) return std::nullopt;
#ifndef _WIN32
  if (!kSystemTexts[kind - 1].empty()) return kSystemTexts[kind - 1];
#endif
  return kTexts[kind - 1];
}

std::string fill_placeholders(std::string_view text, std::string_view first, std::string_view second) {
  std::string out;
  out.reserve(text.size() + first.size() + second.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "{}") == 0) {
      out += first;
      i += 2;
    } else if (text.compare(i, 3, "{0}") == 0) {
      out += first;
      i += 3;
    } else if (text.compare(i, 3, "{1}") == 0) {
      out += second;
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string notice_text(NoticeKind kind, const Translate& translate, std::string_view first,
                        std::string_view second) {
  const auto tmpl = notice_template(static_cast<std::uint8_t>(kind));
  if (!tmpl) return {};
  const std::string translated = translate ? translate(*tmpl) : std::string(*tmpl);
  switch (kind) {
    case NoticeKind::HotkeyTaken:
    case NoticeKind::HotkeyUsedByOwn:
      return fill_placeholders(translated, first);
    case NoticeKind::HotkeyTakenKept:
      return fill_placeholders(translated, first, second);
    default:
      return translated;
  }
}

#ifdef _WIN32
namespace {
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  if (n <= 0) return {};  // a text that cannot be converted is shown empty
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}
}  // namespace

void MessageBoxPresenter::show(std::uint64_t owner, std::string text) {
  // A thread that cannot start loses the notice: there is nobody to tell.
  (void)quelk::spawn_thread("message", [owner, text = std::move(text)] {
    const std::wstring body = widen(text);
    const std::wstring caption = widen("Pelorin");
    MessageBoxW(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(owner)), body.c_str(), caption.c_str(), MB_OK);
  });
}
#endif

}  // namespace pelorin
