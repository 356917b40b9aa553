#pragma once
// The user's settings: every choice made in the windows and option boxes, the usage-data consent, the
// Bandwidth Sharing device id, the window positions and the version last run; stored as settings.json
// in the data folder.
//
// Reading is strict: a value that does not read exactly as the rules below say makes the whole file
// unreadable, and the program goes on with the defaults. The one leniency is for files of a later
// release: an enumeration text this release does not know, at `click.button`, `click.kind`,
// `playback.speed` or `on_finish`, is dropped, the setting takes its default and the load reports it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelk_core/atomic_write.hpp"
#include "quelk_core/result.hpp"
#include "quelk_core/shortcut.hpp"
#include "quelk_core/version.hpp"

namespace quelk {

// ---- enumerations (stored by their names, letter case counting) ----

enum class MouseButton : std::uint8_t { Left = 0, Right = 1, Middle = 2 };
enum class ClickKind : std::uint8_t { Single = 0, Double = 1 };
enum class Speed : std::uint8_t { Quarter = 0, Half, ThreeQuarters, Normal, Double, Triple, Quadruple };
enum class FinishAction : std::uint8_t { Nothing = 0, Quit, Lock, SignOut, ShutDown, Sleep, Hibernate };

std::string_view enum_name(MouseButton v) noexcept;
std::string_view enum_name(ClickKind v) noexcept;
std::string_view enum_name(Speed v) noexcept;
std::string_view enum_name(FinishAction v) noexcept;

// The value whose name is exactly `text`; nothing for any other text (other letter case, blanks).
// Defined for MouseButton, ClickKind, Speed and FinishAction.
template <class E>
std::optional<E> enum_from_name(std::string_view text) noexcept;

// Whether this release knows the text as a name of E (the test of the repair of later releases' names).
template <class E>
bool is_known_text(std::string_view text) noexcept {
  return enum_from_name<E>(text).has_value();
}

// The rate at which the player runs a recording, in percent (25 to 400).
std::uint32_t speed_percent(Speed speed) noexcept;

// ---- refusals of values (also the texts of the readers' range checks) ----

struct ValueError {
  enum class Reason : std::uint8_t {
    BelowSmallest,    // "the number is below the smallest allowed"
    AboveLargest,     // "the number is above the largest allowed"
    IntervalZero,     // "the interval adds up to zero"
    IntervalOverDay,  // "the interval adds up to more than 24 hours"
    NothingRecorded,  // "neither the clicks nor the path would be recorded"
  };
  Reason reason;
  std::string_view text() const noexcept;
  friend bool operator==(const ValueError&, const ValueError&) = default;
};

inline constexpr std::uint32_t kMinCount = 1;
inline constexpr std::uint32_t kMaxCount = 9'999'999;
inline constexpr std::uint32_t kMinVariationMs = 1;
inline constexpr std::uint32_t kMaxVariationMs = 86'400'000;
inline constexpr std::uint64_t kMaxIntervalMs = 86'400'000;

// Checks a click or pass count (1 to 9999999) and a random offset in milliseconds (1 to 86400000).
Status<ValueError> check_count(std::uint32_t count) noexcept;
Status<ValueError> check_variation(std::uint32_t millis) noexcept;

// ---- records ----

// The gap between clicks. Its total (computed in 64 bits, so no sum overflows) lies from 1 ms to
// 24 hours inclusive; `make` is the only check, the members have no bound of their own.
struct Interval {
  std::uint32_t hours = 0;
  std::uint32_t minutes = 0;
  std::uint32_t seconds = 0;
  std::uint32_t millis = 100;

  std::uint64_t total_millis() const noexcept;
  static Result<Interval, ValueError> make(std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds,
                                           std::uint32_t millis) noexcept;
  friend bool operator==(const Interval&, const Interval&) = default;
};

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ClickSettings {
  Interval interval;
  bool vary = false;
  std::uint32_t variation = 40;  // largest random offset in either direction, milliseconds
  MouseButton button = MouseButton::Left;
  ClickKind kind = ClickKind::Single;
  bool counted = false;  // true: stop after `count` clicks; false: until stopped
  std::uint32_t count = 1;
  bool use_spot = false;  // click at `spot` rather than at the cursor
  ScreenPoint spot;
  friend bool operator==(const ClickSettings&, const ClickSettings&) = default;
};

struct PlaybackSettings {
  Speed speed = Speed::Normal;
  bool counted = true;  // true: play `count` passes; false: until stopped
  std::uint32_t count = 1;
  bool gap_on = false;  // wait between passes
  std::uint32_t gap_hours = 0;
  std::uint32_t gap_minutes = 0;
  std::uint32_t gap_seconds = 0;
  friend bool operator==(const PlaybackSettings&, const PlaybackSettings&) = default;
};

// What a recording captures; at least one of `clicks` and `moves` is on (`make` checks it).
struct RecordOptions {
  bool clicks = true;
  bool moves = true;
  bool delays = true;  // keep the delays between steps

  static Result<RecordOptions, ValueError> make(bool clicks, bool moves, bool delays) noexcept;
  friend bool operator==(const RecordOptions&, const RecordOptions&) = default;
};

struct SettingsLoad;

// Default member values are the defaults of the program: `Settings{}` is what a missing file gives.
struct Settings {
  std::uint32_t version = 1;  // always written as 1; only 1 is read
  ClickSettings click;
  Shortcut shortcut{ShortcutKey::f(6)};                                 // Click slot: F6
  Shortcut play_shortcut{ShortcutKey::digit(1), true, false, false};    // Play slot: Ctrl+1
  Shortcut record_shortcut{ShortcutKey::digit(3), true, false, false};  // Record slot: Ctrl+3
  PlaybackSettings playback;
  RecordOptions record;
  bool minimize_playing = false;
  bool minimize_recording = false;
  FinishAction on_finish = FinishAction::Nothing;
  bool notify = true;  // balloon notices from the tray icon
  bool usage_data = true;
  std::optional<std::string> sharing_device;  // Bandwidth Sharing device id (a UUID text)
  bool sharing_withdrawn = false;             // the partner recorded the withdrawal for that id
  std::optional<ScreenPoint> window_position;
  std::optional<ScreenPoint> recorder_position;
  std::optional<Version> last_run_version;

  // The shortcut of a slot (`shortcut`, `play_shortcut`, `record_shortcut`).
  const Shortcut& shortcut_of(HotkeySlot slot) const noexcept;
  Shortcut& shortcut_of(HotkeySlot slot) noexcept;

  // The first slot earlier than `slot` that holds the same shortcut; that slot keeps it, and the
  // caller leaves `slot` unregistered. Click never conflicts.
  std::optional<HotkeySlot> shortcut_conflict(HotkeySlot slot) const noexcept;

  // Reads settings.json; only reads, never writes, moves or deletes. See SettingsLoad.
  static SettingsLoad load(const std::filesystem::path& path);

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The outcome of Settings::load.
struct SettingsLoad {
  enum class Kind : std::uint8_t {
    Missing,     // the file, or a folder of its path, does not exist
    Loaded,      // read; `dropped` names the settings whose unknown text was dropped
    Unreadable,  // anything else; no reason is kept
  };
  Kind kind = Kind::Missing;

  // The settings to run with:
  // - Loaded: the record read from the file;
  // - Missing: the defaults;
  // - Unreadable: the defaults, except that usage_data is off. The program cannot tell whether the
  //   user had turned usage data off in the file it could not read, so it takes the refusal (the same
  //   answer read_usage_data gives): saving these settings in place of the unreadable file never turns
  //   usage data back on behind the user's back.
  Settings settings;

  // Report paths ("click.button", "click.kind", "playback.speed", "on_finish"), in that order, of the
  // settings whose text was dropped; only for Loaded, and empty when nothing was dropped.
  std::vector<std::string_view> dropped;
};

// Settings::load for the bytes of a file that was read.
SettingsLoad load_settings_text(std::string_view text);

// Whether usage data may be sent, before any window exists: the file's `usage_data` when it loads
// (true when the file does not name it), true when there is no file, false when it is unreadable.
bool read_usage_data(const std::filesystem::path& path);

// ---- JSON forms ----

// Why a text was refused. The loader keeps only the fact; the text never reaches the user or the log.
struct SettingsReadError {
  std::string text;
};

// Reads the record from settings text with the strict rules (object form for the whole record; object
// or array form for the nested records). `version` is read but not checked: Settings::load does that.
Result<Settings, SettingsReadError> read_settings(std::string_view text);

// Fails with "an object names a field twice" when an object anywhere in the text names a key twice,
// and on any syntax error.
Status<SettingsReadError> check_unique_keys(std::string_view text);

struct SettingsError {
  enum class Kind : std::uint8_t { Io = 0, Encoding = 1 };
  Kind kind = Kind::Io;
  FileError io;           // Io: the file error of the atomic write
  std::string encoding;   // Encoding: why the record could not be written as JSON

  // "the settings file could not be written: <file error>" or
  // "the settings could not be turned into JSON: <reason>".
  std::string text() const;
  // The inner error's text alone (the cause).
  std::string source_text() const;
};

// The pretty text of settings.json: two blanks per level, members in field order, positions as
// [x, y] arrays or null, `sharing_device` and `last_run_version` left out when empty, `version`
// always 1, and no line break after the closing brace.
Result<std::string, SettingsError> settings_to_json(const Settings& settings);

// Writes settings.json atomically (creating its folder).
Status<SettingsError> save_settings_file(const std::filesystem::path& path, const Settings& settings);

}  // namespace quelk
