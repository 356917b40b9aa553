#pragma once
// The record of one failure that the maker is told of, and the door such reports go through.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelk::usage {

enum class AppErrorKind : std::uint8_t {
  StartFailed = 0,
  ClickFailed = 1,
  RecordFailed = 2,
  SettingsNotSaved = 3,
  RecordingUnreadable = 4,
  RecordingNotSaved = 5,
  PowerRefused = 6,
  TrayFailed = 7,
  UpdateFailed = 8,
  SharingFailed = 9,
};

// What is sent: "start_failed", "click_failed", ...
std::string_view sent_text(AppErrorKind kind) noexcept;
// The name in code: "StartFailed", "ClickFailed", ...
std::string_view kind_name(AppErrorKind kind) noexcept;

// Which activity failed.
enum class ErrorMode : std::uint8_t { Clicking = 0, Playback = 1, None = 2 };
// Whether the system's taskbar window exists.
enum class TaskbarState : std::uint8_t { Found = 0, Missing = 1, None = 2 };
// The step of an update that failed; any value past Download means none.
enum class UpdateStage : std::uint8_t { Start = 0, Check = 1, Download = 2, None = 255 };

struct AppError {
  static constexpr std::uint16_t kNoReason = 65535;
  static constexpr std::uint8_t kNoRights = 255;
  static constexpr std::uint8_t kNoFault = 255;

  AppErrorKind kind = AppErrorKind::StartFailed;
  std::optional<std::uint32_t> os_code;     // the system's error code that goes with the failure
  std::uint16_t reason = kNoReason;         // an update failure's reason code 0..18
  std::uint16_t http_status = 0;            // the HTTP status that went with reason code 9
  ErrorMode mode = ErrorMode::None;
  TaskbarState taskbar = TaskbarState::None;
  UpdateStage stage = UpdateStage::None;
  std::uint8_t rights = kNoRights;          // the process's integrity level 0..4 (low .. unknown)
  std::uint8_t fault = kNoFault;            // for SharingFailed: the sharing failure 0..7

  static AppError of(AppErrorKind kind) {
    AppError e;
    e.kind = kind;
    return e;
  }
  friend bool operator==(const AppError&, const AppError&) = default;
};

// The sharing failure that a failed save of the sharing answer is reported as ("answer_not_saved").
inline constexpr std::uint8_t kFaultAnswerNotSaved = 6;

// The error behind a failure: its text and the texts of the errors that caused it, the nearest first
// (a settings error's file error, ...). The error report carries every one of them.
struct ErrorCause {
  std::string text;
  std::vector<std::string> sources;
  ErrorCause(std::string text_, std::vector<std::string> sources_ = {})  // NOLINT: a text is a cause
      : text(std::move(text_)), sources(std::move(sources_)) {}
  ErrorCause(const char* text_) : text(text_) {}  // NOLINT
  friend bool operator==(const ErrorCause&, const ErrorCause&) = default;
};

// Where the program reports its failures. The usage reporter of the outside services implements it;
// until one is given, reports go nowhere.
class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  // `cause` is the error behind the failure with its chain of causes, when there is one.
  virtual void report_error(const AppError& error, std::optional<ErrorCause> cause) {
    (void)error;
    (void)cause;
  }
};

}  // namespace quelk::usage
