/*
 * Maps each AppErrorKind to two fixed strings, a snake_case form and a CamelCase name, looked up
 * by the kind's numeric value.
 */
#include "quelk_core/usage/app_error.hpp"

#include <array>

namespace quelk::usage {

namespace {

struct KindTexts {
  std::string_view sent;
  std::string_view name;
};

constexpr std::array<KindTexts, 10> kKinds{{
    {"start_failed", "StartFailed"},
    {"click_failed", "ClickFailed"},
    {"record_failed", "RecordFailed"},
    {"settings_not_saved", "SettingsNotSaved"},
    {"recording_unreadable", "RecordingUnreadable"},
    {"recording_not_saved", "RecordingNotSaved"},
    {"power_refused", "PowerRefused"},
    {"tray_failed", "TrayFailed"},
    {"update_failed", "UpdateFailed"},
    {"sharing_failed", "SharingFailed"},
}};

// The kind's value is its row, so rows must follow the enum's order; a value past the table gives
// null, which callers turn into "unknown" or "Unknown".
const KindTexts* texts(AppErrorKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  return index < kKinds.size() ? &kKinds[index] : nullptr;
}

}  // namespace

std::string_view sent_text(AppErrorKind kind) noexcept {
  const auto* t = texts(kind);
  return t ? t->sent : std::string_view("unknown");
}

std::string_view kind_name(AppErrorKind kind) noexcept {
  const auto* t = texts(kind);
  return t ? t->name : std::string_view("Unknown");
}

}  // namespace quelk::usage
