#pragma once
// The notices: short sentences shown in a message box with an OK button, each on a thread of its own
// so that the UI thread never waits for the user.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

enum class NoticeKind : std::uint8_t {
  IntervalNotWhole = 1,
  IntervalZero = 2,
  IntervalTooLong = 3,
  OffsetNotWhole = 4,
  CountOutOfRange = 5,
  SpotNotWhole = 6,
  SpotOffScreen = 7,
  HotkeyTaken = 8,
  KeyCannotBeHotkey = 9,
  HotkeyTakenKept = 10,
  ClicksBlocked = 11,
  SettingsUnreadable = 12,
  HotkeysNotDistinct = 13,
  NothingRecorded = 14,
  RecordedClickOffScreen = 15,
  RecordNeither = 16,
  GapNotWhole = 17,
  GapZero = 18,
  GapTooLong = 19,
  RecordingHourLimit = 20,
  RecordingStepLimit = 21,
  RecordRefused = 22,
  RecordingUnreadable = 23,
  PowerActionFailed = 24,
  RecordingNotSaved = 25,
  HotkeyUsedByOwn = 26,
  StartupNotChanged = 27,
  SharingOnNotSaved = 28,
  SharingOffNotSaved = 29,
};

inline constexpr std::uint8_t kFirstNoticeKind = 1;
inline constexpr std::uint8_t kLastNoticeKind = 29;

// The English text of a kind, before translation, with its placeholders ("{}", "{0}", "{1}"). Texts
// whose actor is Windows name the system instead when built for another system. Nothing for a number
// outside 1 to 29.
std::optional<std::string_view> notice_template(std::uint8_t kind);

// Translates a text of the context "Strings" (identity when no translation is loaded).
using Translate = std::function<std::string(std::string_view)>;

// The translated text with the arguments put in: kinds 8 and 26 take `first` for "{}", kind 10 takes
// `first` for "{0}" and `second` for "{1}"; the others take none. The arguments are put in in one pass,
// so a brace in an argument is never taken for a placeholder.
std::string notice_text(NoticeKind kind, const Translate& translate, std::string_view first = {},
                        std::string_view second = {});

// Fills "{}" or "{0}"/"{1}" placeholders of a translated template in one pass.
std::string fill_placeholders(std::string_view text, std::string_view first, std::string_view second = {});

// Shows a finished text in a message box owned by the native window `owner` (0: none), captioned with
// the product name, without waiting for it to close. Nothing is reported when it cannot be shown.
class NoticePresenter {
 public:
  virtual ~NoticePresenter() = default;
  virtual void show(std::uint64_t owner, std::string text) = 0;
};

#ifdef _WIN32
// A MessageBoxW on its own "message" thread.
class MessageBoxPresenter final : public NoticePresenter {
 public:
  void show(std::uint64_t owner, std::string text) override;
};
#endif

}  // namespace pelorin
