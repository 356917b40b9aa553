/*
 * Pins down the settings file format and its loader. Known records must write the exact bytes of
 * golden files in the test data folder. A table of whole texts must each load to a given record,
 * load with named members reset, or be refused. Refusals must carry the texts of their checks. The
 * loader and saver are tested on disk in a fresh folder per test, and reading is tested against
 * truncated, mutated, deeply nested and very large input. Each expected record is the default
 * Settings with a change applied.
 */
#include "quelk_core/settings.hpp"

#include <gtest/gtest.h>

#include "records_fixture.hpp"

#include <filesystem>
#include <functional>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using quelk::Settings;
using quelk::SettingsLoad;
using Kind = quelk::SettingsLoad::Kind;

using quelk::testing_support::test_data;

// The record that settings-full.json holds.
Settings full_settings() {
  // Every member is moved away from its default, many to the edge of their range, so a writer or
  // reader that clips, wraps or skips a member changes the golden bytes.
  Settings s;
  // 23:59:59.999 totals 86,399,999 ms, one millisecond under the 24-hour ceiling that the interval
  // cases accept.
  s.click.interval = {23, 59, 59, 999};
  s.click.vary = true;
  // 86400000 is the largest variation accepted; 86400001 is refused in the value table.
  s.click.variation = 86400000;
  s.click.button = quelk::MouseButton::Middle;
  s.click.kind = quelk::ClickKind::Double;
  s.click.counted = true;
  s.click.count = 9999999;
  s.click.use_spot = true;
  // The lowest 32-bit int is written as -2147483647 - 1 because 2147483648 does not fit in int, so
  // a plain -2147483648 literal would negate a wider type.
  s.click.spot = {-2147483647 - 1, 2147483647};
  // The result is dereferenced without a check; the test relies on these texts parsing.
  s.shortcut = *quelk::Shortcut::parse("Ctrl+Alt+Shift+F24");
  s.play_shortcut = *quelk::Shortcut::parse("Alt+Q");
  s.record_shortcut = *quelk::Shortcut::parse("Shift+0");
  // 4294967295u is the largest 32-bit unsigned value, the same ceiling that the gap cases test.
  s.playback = {quelk::Speed::ThreeQuarters, false, 42, true, 4294967295u, 61, 7};
  s.record = {false, true, false};
  s.minimize_playing = true;
  s.minimize_recording = true;
  s.on_finish = quelk::FinishAction::SignOut;
  s.notify = false;
  s.usage_data = false;
  s.sharing_device = "3f2b8c1e-9d4a-4c7b-8e2f-1a6d5b9c0e47";
  s.sharing_withdrawn = true;
  s.window_position = quelk::ScreenPoint{100, -8};
  s.recorder_position = quelk::ScreenPoint{-1920, 0};
  s.last_run_version = quelk::Version{6, 7, 5};
  return s;
}

// When writing fails, EXPECT_TRUE records the failure and this returns an empty text. Callers then
// compare against a text that cannot match instead of dereferencing an error.
std::string to_json(const Settings& s) {
  auto text = quelk::settings_to_json(s);
  EXPECT_TRUE(text.ok());
  return text.ok() ? *text : std::string();
}

// ---- the written form ----

TEST(SettingsFile, DefaultsAreWrittenExactly) {
  // The comparison is byte for byte, so layout, member order and line ends all count, not just the
  // parsed value.
  EXPECT_EQ(to_json(Settings{}), test_data("settings-default.json"));
}

TEST(SettingsFile, EveryMemberSetIsWrittenExactly) {
  EXPECT_EQ(to_json(full_settings()), test_data("settings-full.json"));
}

// dropped must stay empty: the golden files load without any member being reset.
TEST(SettingsFile, GoldenFilesReadBackToTheirRecords) {
  for (auto [name, expected] : {std::pair{"settings-default.json", Settings{}},
                                std::pair{"settings-full.json", full_settings()}}) {
    auto load = quelk::load_settings_text(test_data(name));
    ASSERT_EQ(load.kind, Kind::Loaded) << name;
    EXPECT_EQ(load.settings, expected) << name;
    EXPECT_TRUE(load.dropped.empty()) << name;
  }
}

// The version member is not taken from the record when writing. Setting it to 7 still writes the
// default file, and reading that file gives 1.
TEST(SettingsFile, AnotherVersionNumberIsStillWrittenAsOne) {
  Settings s;
  s.version = 7;
  auto text = to_json(s);
  EXPECT_EQ(text, test_data("settings-default.json"));
  auto back = quelk::load_settings_text(text);
  ASSERT_EQ(back.kind, Kind::Loaded);
  EXPECT_EQ(back.settings.version, 1u);
}

TEST(SettingsFile, EveryEnumerationValueRoundTrips) {
  // Seven rounds reach Speed values 0 to 6, while the button and click kind cycle by modulo
  // through three and two values. The sharing_device text sends a quote, a backslash, a tab, a
  // two-byte UTF-8 sequence and a control byte through the writer's escaping and back.
  for (int i = 0; i < 7; ++i) {
    Settings s;
    s.click.button = static_cast<quelk::MouseButton>(i % 3);
    s.click.kind = static_cast<quelk::ClickKind>(i % 2);
    s.playback.speed = static_cast<quelk::Speed>(i);
    s.on_finish = static_cast<quelk::FinishAction>(i);
    s.sharing_device = std::string("a \"quoted\" \\ text\twith \xC3\xA9 and \x01");
    auto back = quelk::load_settings_text(to_json(s));
    ASSERT_EQ(back.kind, Kind::Loaded) << i;
    EXPECT_EQ(back.settings, s) << i;
  }
}

TEST(SettingsFile, EnumerationNamesAndRates) {
  EXPECT_EQ(quelk::enum_name(quelk::Speed::ThreeQuarters), "ThreeQuarters");
  EXPECT_EQ(quelk::enum_name(quelk::FinishAction::ShutDown), "ShutDown");
  EXPECT_EQ(quelk::enum_name(quelk::MouseButton::Right), "Right");
  EXPECT_EQ(quelk::enum_name(quelk::ClickKind::Double), "Double");
  // The rates rise from 25 to 400 percent in the order of Speed's values 0 to 6.
  const std::uint32_t rates[] = {25, 50, 75, 100, 200, 300, 400};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(quelk::speed_percent(static_cast<quelk::Speed>(i)), rates[i]);
}

// ---- reading: a table of whole files ----

struct ReadCase {
  const char* name;
  std::string text;
  Kind kind;
  // An empty change means the expected record is the defaults, with usage data off when the file
  // is refused.
  std::function<void(Settings&)> change = {};  // applied to the defaults: the expected record
  // Dotted paths of the members reset because their stored name was not known, in the order
  // load_settings_text reports them.
  std::vector<std::string_view> dropped = {};
};

// gtest calls this to show a case in failure output, so the case's name is printed instead of its
// raw members.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class SettingsRead : public testing::TestWithParam<ReadCase> {};

TEST_P(SettingsRead, LoadsOrRefusesTheWholeFile) {
  const auto& c = GetParam();
  auto load = quelk::load_settings_text(c.text);
  ASSERT_EQ(load.kind, c.kind) << c.text;
  Settings expected;
  // A refused file still yields a record: the defaults with usage data off, not any of the file's
  // own values.
  if (c.kind == Kind::Unreadable) expected.usage_data = false;
  if (c.change) c.change(expected);
  EXPECT_EQ(load.settings, expected) << c.text;
  EXPECT_EQ(load.dropped, c.dropped) << c.text;
}

ReadCase loads(const char* name, std::string text, std::function<void(Settings&)> change = {},
               std::vector<std::string_view> dropped = {}) {
  return {name, std::move(text), Kind::Loaded, std::move(change), std::move(dropped)};
}
ReadCase refused(const char* name, std::string text) { return {name, std::move(text), Kind::Unreadable}; }

// These wrap a member text as the only member of the click or playback record, so a case can be
// written as the nested part alone.
std::string click(const char* members) { return std::string(R"({"click": )") + members + "}"; }
std::string playback(const char* members) { return std::string(R"({"playback": )") + members + "}"; }

INSTANTIATE_TEST_SUITE_P(
    Forms, SettingsRead,
    testing::Values(
        loads("empty_object", "{}"), loads("trailing_line_break", "{}\r\n \t"),
        refused("empty_text", ""), refused("white_space_only", " \n\t"), refused("empty_array", "[]"),
        refused("null", "null"), refused("number", "1"), refused("text", R"("settings")"),
        refused("true", "true"), refused("trailing_content", "{} x"), refused("two_objects", "{}{}"),
        refused("byte_order_mark", "\xEF\xBB\xBF{}"), refused("truncated", R"({"notify": tru)"),
        refused("invalid_utf8_in_text", "{\"sharing_device\": \"\xC3\x28\"}"),
        refused("invalid_utf8_in_key", "{\"\xFF\": 1}"), refused("comment", "{} // x"),
        loads("other_order_and_extra_members",
              R"({"usage_data": false, "extra": {"deep": [1, {"x": null}]}, "click": {"count": 5, "zz": 1}, "zz": 2})",
              [](Settings& s) {
                s.usage_data = false;
                s.click.count = 5;
              }),
        loads("unknown_key_twice", R"({"extra": 1, "extra": "two"})"),
        refused("known_key_twice", R"({"notify": true, "notify": true})"),
        refused("nested_known_key_twice", R"({"click": {"vary": true, "vary": false}})"),
        loads("nested_unknown_key_twice", R"({"click": {"x": 1, "x": 2}})"),
        refused("key_twice_written_escaped", R"({"notify": true, "n\u006ftify": true})"),
        // version
        loads("version_one", R"({"version": 1})"), refused("version_two", R"({"version": 2, "notify": false})"),
        refused("version_zero", R"({"version": 0})"), refused("version_text", R"({"version": "1"})"),
        refused("version_fraction", R"({"version": 1.0})"), refused("version_null", R"({"version": null})")),
    [](const auto& info) { return std::string(info.param.name); });

// Records also load from arrays in member order: a shorter array leaves the rest at their
// defaults, and a longer one is refused. The interval must total above zero and at most 24 hours,
// and four 4294967295 parts are refused rather than wrapped. Counts run from 1 to 9999999 and
// variation from 1 to 86400000, even when counting or varying is off. Numbers must be unquoted
// integers in range, with no fraction or exponent. Positions are two-element arrays or null. An
// enumeration is a name, or an object holding that one name with null.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsRead,
    testing::Values(
        loads("playback_array_one", playback(R"(["Half"])"), [](Settings& s) { s.playback.speed = quelk::Speed::Half; }),
        loads("playback_array_empty", playback("[]")),
        loads("playback_array_seven", playback(R"(["Double", false, 3, true, 1, 2, 3])"),
              [](Settings& s) { s.playback = {quelk::Speed::Double, false, 3, true, 1, 2, 3}; }),
        refused("playback_array_eight", playback(R"(["Double", false, 3, true, 1, 2, 3, 4])")),
        loads("click_array", click(R"([[0, 0, 1, 0], true, 5, "Right", "Double", true, 2, true, [5, -7]])"),
              [](Settings& s) { s.click = {{0, 0, 1, 0}, true, 5, quelk::MouseButton::Right, quelk::ClickKind::Double, true, 2, true, {5, -7}}; }),
        refused("click_array_ten", click(R"([[0, 0, 1, 0], true, 5, "Right", "Double", true, 2, true, [5, -7], 1])")),
        refused("interval_zero", click(R"({"interval": {"hours": 0, "minutes": 0, "seconds": 0, "millis": 0}})")),
        loads("interval_24_hours", click(R"({"interval": {"hours": 24, "minutes": 0, "seconds": 0, "millis": 0}})"),
              [](Settings& s) { s.click.interval = {24, 0, 0, 0}; }),
        loads("interval_1440_minutes", click(R"({"interval": [0, 1440, 0, 0]})"),
              [](Settings& s) { s.click.interval = {0, 1440, 0, 0}; }),
        refused("interval_over_24_hours", click(R"({"interval": {"hours": 24, "minutes": 0, "seconds": 0, "millis": 1}})")),
        refused("interval_huge_hours", click(R"({"interval": {"hours": 4294967295, "minutes": 4294967295, "seconds": 4294967295, "millis": 4294967295}})")),
        refused("interval_wraps_32_bits", click(R"({"interval": [0, 0, 0, 4294967296]})")),
        refused("interval_without_millis", click(R"({"interval": {"hours": 0, "minutes": 0, "seconds": 1}})")),
        refused("interval_short_array", click(R"({"interval": [0, 0, 1]})")),
        refused("interval_millis_twice", click(R"({"interval": {"hours": 0, "minutes": 0, "seconds": 1, "millis": 0, "millis": 0}})")),
        refused("count_zero", click(R"({"count": 0})")), refused("count_too_big", click(R"({"count": 10000000})")),
        loads("count_largest", click(R"({"count": 9999999})"), [](Settings& s) { s.click.count = 9999999; }),
        refused("count_zero_while_not_counted", click(R"({"counted": false, "count": 0})")),
        refused("playback_count_zero", playback(R"({"count": 0})")),
        loads("playback_count_largest", playback(R"({"count": 9999999})"), [](Settings& s) { s.playback.count = 9999999; }),
        refused("variation_zero_while_not_varied", click(R"({"vary": false, "variation": 0})")),
        loads("variation_largest", click(R"({"variation": 86400000})"), [](Settings& s) { s.click.variation = 86400000; }),
        refused("variation_too_big", click(R"({"variation": 86400001})")),
        refused("count_negative", click(R"({"count": -1})")), refused("count_fraction", click(R"({"count": 1.5})")),
        refused("count_exponent", click(R"({"count": 1e2})")), refused("count_text", click(R"({"count": "5"})")),
        refused("count_huge", click(R"({"count": 123456789012345678901234567890})")),
        refused("count_overflowing_float", click(R"({"count": 1e400})")),
        loads("gaps_any_value", playback(R"({"gap_hours": 4294967295, "gap_minutes": 0})"),
              [](Settings& s) { s.playback.gap_hours = 4294967295u; }),
        refused("gap_over_32_bits", playback(R"({"gap_seconds": 4294967296})")),
        refused("record_nothing", R"({"record": {"clicks": false, "moves": false}})"),
        loads("record_only_moves", R"({"record": {"clicks": false}})", [](Settings& s) { s.record.clicks = false; }),
        loads("record_array", R"({"record": [true, false]})", [](Settings& s) { s.record.moves = false; }),
        refused("record_array_nothing", R"({"record": [false, false, true]})"),
        loads("spot_array", click(R"({"spot": [5, -7]})"), [](Settings& s) { s.click.spot = {5, -7}; }),
        refused("spot_without_y", click(R"({"spot": {"x": 5}})")), refused("spot_one_element", click(R"({"spot": [5]})")),
        refused("spot_out_of_range", click(R"({"spot": [2147483648, 0]})")),
        refused("position_object", R"({"window_position": {"x": 1, "y": 2}})"),
        refused("position_three", R"({"window_position": [1, 2, 3]})"),
        refused("position_one", R"({"recorder_position": [1]})"),
        loads("position_null", R"({"window_position": null, "recorder_position": [-5, 7]})",
              [](Settings& s) { s.recorder_position = quelk::ScreenPoint{-5, 7}; }),
        loads("last_run_version_not_a_version", R"({"last_run_version": "6.7"})"),
        loads("last_run_version", R"({"last_run_version": "10.0.1"})",
              [](Settings& s) { s.last_run_version = quelk::Version{10, 0, 1}; }),
        refused("last_run_version_null", R"({"last_run_version": null})"),
        refused("last_run_version_number", R"({"last_run_version": 6})"),
        loads("sharing_device_null", R"({"sharing_device": null})"),
        refused("sharing_device_number", R"({"sharing_device": 5})"),
        refused("boolean_as_number", R"({"notify": 1})"), refused("boolean_as_text", R"({"notify": "true"})"),
        refused("record_as_text", R"({"click": "fast"})"),
        refused("shortcut_letter_alone", R"({"shortcut": "A"})"),
        loads("shortcut_letter_with_ctrl", R"({"shortcut": "Ctrl+A"})",
              [](Settings& s) { s.shortcut = *quelk::Shortcut::parse("Ctrl+A"); }),
        refused("shortcut_number", R"({"shortcut": 6})"),
        loads("enum_object_form", click(R"({"button": {"Middle": null}})"),
              [](Settings& s) { s.click.button = quelk::MouseButton::Middle; }),
        refused("enum_object_two_members", click(R"({"button": {"Middle": null, "Left": null}})")),
        refused("enum_object_value", click(R"({"button": {"Middle": 1}})")),
        refused("enum_object_unknown_name", click(R"({"button": {"Thumb": null}})")),
        refused("enum_number", click(R"({"button": 1})")), refused("enum_null", click(R"({"button": null})"))),
    [](const auto& info) { return std::string(info.param.name); });

// An unknown or misspelled name for a known enumeration member resets that member and names it in
// dropped. Matching is exact, with no case folding or trimming. dropped follows the fixed order
// click.button, click.kind, playback.speed, on_finish, not file order. A file needing repair is
// refused if anything else is off: any duplicate key, even an unknown one, another version, a
// value out of range, the array form of click, or an unknown name in object form. A top-level
// button is just an unknown key.
INSTANTIATE_TEST_SUITE_P(
    Repair, SettingsRead,
    testing::Values(
        loads("unknown_button", click(R"({"button": "Thumb", "count": 3})"), [](Settings& s) { s.click.count = 3; },
              {"click.button"}),
        loads("button_in_lower_case", click(R"({"button": "left"})"), {}, {"click.button"}),
        loads("button_with_blank", click(R"({"button": "Left "})"), {}, {"click.button"}),
        loads("unknown_kind", click(R"({"kind": "Triple", "button": "Right"})"),
              [](Settings& s) { s.click.button = quelk::MouseButton::Right; }, {"click.kind"}),
        loads("in_table_order", R"({"on_finish": "Reboot", "playback": {"speed": "Eightfold"}, "click": {"kind": "x", "button": "y"}})",
              {}, {"click.button", "click.kind", "playback.speed", "on_finish"}),
        loads("on_finish_before_speed_in_file", R"({"on_finish": "Reboot", "playback": {"speed": "Eightfold", "count": 2}})",
              [](Settings& s) { s.playback.count = 2; }, {"playback.speed", "on_finish"}),
        refused("click_written_as_array", click(R"([[0, 0, 1, 0], false, 40, "Thumb"])")),
        refused("repair_and_unknown_key_twice", R"({"extra": 1, "extra": 2, "on_finish": "Reboot"})"),
        refused("repair_and_nested_unknown_key_twice", R"({"on_finish": "Reboot", "x": [{"a": 1, "a": 2}]})"),
        refused("repair_and_version_two", R"({"version": 2, "on_finish": "Reboot"})"),
        refused("repair_and_bad_count", R"({"on_finish": "Reboot", "click": {"count": 0}})"),
        refused("button_twice_one_unknown", click(R"({"button": "Thumb", "button": "Left"})")),
        refused("unknown_name_not_a_text", R"({"on_finish": {"Reboot": null}})"),
        loads("button_known_in_a_nested_record_only", R"({"button": "Thumb"})")),
    [](const auto& info) { return std::string(info.param.name); });

// ---- reading errors carry the texts of the checks ----

struct ReasonCase {
  std::string text;
  const char* reason;
};

class SettingsReadReason : public testing::TestWithParam<ReasonCase> {};

// Only a substring is checked, so the error text may add context around the check's own wording.
TEST_P(SettingsReadReason, NamesTheFailedCheck) {
  auto r = quelk::read_settings(GetParam().text);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text.find(GetParam().reason), std::string::npos) << r.error().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReadReason,
    testing::Values(ReasonCase{click(R"({"count": 0})"), "the number is below the smallest allowed"},
                    ReasonCase{playback(R"({"count": 10000000})"), "the number is above the largest allowed"},
                    ReasonCase{click(R"({"variation": 0})"), "the number is below the smallest allowed"},
                    ReasonCase{click(R"({"interval": [0, 0, 0, 0]})"), "the interval adds up to zero"},
                    ReasonCase{click(R"({"interval": [24, 0, 0, 1]})"), "the interval adds up to more than 24 hours"},
                    ReasonCase{R"({"record": [false, false]})", "neither the clicks nor the path would be recorded"},
                    ReasonCase{R"({"shortcut": "Q"})", "a letter or a digit needs Ctrl, Alt or Shift held with it"},
                    ReasonCase{R"({"shortcut": "F25"})", "the key is not one a shortcut can use"}));

// The same key in different objects, or in objects inside arrays, is allowed; only a repeat within
// one object is refused. Escaped and plain spellings are compared as the same key. A syntax error
// gets a different text, so a malformed file is not reported as a duplicate.
TEST(CheckUniqueKeys, AnyObjectAtAnyDepth) {
  EXPECT_TRUE(quelk::check_unique_keys(R"({"a": 1, "b": {"a": 2}, "c": [{"a": 3}, {"a": 4}]})").ok());
  EXPECT_TRUE(quelk::check_unique_keys(R"([1, "x", null])").ok());
  for (const char* text : {R"({"a": 1, "a": 1})", R"([{"b": {"z": 0, "y": 0, "z": 1}}])", R"({"\u0061": 1, "a": 2})"}) {
    auto r = quelk::check_unique_keys(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().text, "an object names a field twice") << text;
  }
  auto syntax = quelk::check_unique_keys(R"({"a": 1,})");
  ASSERT_FALSE(syntax.ok());
  EXPECT_NE(syntax.error().text, "an object names a field twice");
}

// ---- values checked on their own ----

TEST(SettingsValues, IntervalTotalIsComputedWithoutOverflow) {
  // Four 4294967295 parts total over 1.5e16 ms. A 32-bit sum would wrap to a small value, yet make
  // reports IntervalOverDay.
  auto max = quelk::Interval::make(4294967295u, 4294967295u, 4294967295u, 4294967295u);
  ASSERT_FALSE(max.ok());
  EXPECT_EQ(max.error().reason, quelk::ValueError::Reason::IntervalOverDay);
  // 4294967295 hours times 3,600,000 ms is far beyond 32 bits, and total_millis returns it
  // exactly.
  EXPECT_EQ((quelk::Interval{4294967295u, 0, 0, 0}.total_millis()), 4294967295ull * 3600000ull);
  EXPECT_TRUE(quelk::Interval::make(0, 0, 0, 1).ok());
  // 86400 seconds is exactly 24 hours, the largest allowed; one more millisecond is refused.
  EXPECT_TRUE(quelk::Interval::make(0, 0, 86400, 0).ok());
  EXPECT_FALSE(quelk::Interval::make(0, 0, 86400, 1).ok());
  // The third flag does not count: with clicks and moves both off, the options are refused even
  // with delays on.
  EXPECT_FALSE(quelk::RecordOptions::make(false, false, true).ok());
  EXPECT_TRUE(quelk::RecordOptions::make(false, true, false).ok());
}

// ---- the loader on disk ----

using SettingsOnDisk = quelk::testing_support::RecordsFolder;

// Neither the file nor its folder exists. The loader reports Missing, not Unreadable, and usage
// data stays on by default.
TEST_F(SettingsOnDisk, MissingFileOrFolderGivesTheDefaultsWithUsageDataOn) {
  for (const auto& path : {root_ / "settings.json", root_ / "none" / "settings.json"}) {
    auto load = Settings::load(path);
    EXPECT_EQ(load.kind, Kind::Missing) << path;
    EXPECT_EQ(load.settings, Settings{});
    EXPECT_TRUE(quelk::read_usage_data(path));
  }
}

// usage_data false sits beside an invalid value, so the whole file is refused. Both
// read_usage_data and the returned record still report usage data off, so a broken file does not
// switch consent on.
TEST_F(SettingsOnDisk, UnreadableFileKeepsUsageDataOffAndIsLeftAsItWas) {
  const auto path = root_ / "settings.json";
  write(path, R"({"usage_data": false, "notify": 1})");
  auto load = Settings::load(path);
  EXPECT_EQ(load.kind, Kind::Unreadable);
  Settings expected;
  expected.usage_data = false;
  EXPECT_EQ(load.settings, expected);
  EXPECT_TRUE(load.dropped.empty());
  EXPECT_FALSE(quelk::read_usage_data(path));

  // What the start-up saves in its place after setting it aside keeps usage data off.
  auto aside = quelk::set_aside(path);
  ASSERT_TRUE(aside.ok());
  // The save writes the record that the loader returned, so the replacement file keeps usage data
  // off.
  ASSERT_TRUE(quelk::save_settings_file(path, load.settings).ok());
  EXPECT_FALSE(quelk::read_usage_data(path));
  EXPECT_EQ(Settings::load(path).kind, Kind::Loaded);
}

// A folder at the path counts as unreadable, not missing, so consent reads as off.
TEST_F(SettingsOnDisk, AFolderInPlaceOfTheFileIsUnreadable) {
  fs::create_directories(root_ / "settings.json");
  EXPECT_EQ(Settings::load(root_ / "settings.json").kind, Kind::Unreadable);
  EXPECT_FALSE(quelk::read_usage_data(root_ / "settings.json"));
}

// Only an explicit false turns usage data off. A missing member reads as on, and a file that needs
// a repair (an unknown on_finish name) still gives its true.
TEST_F(SettingsOnDisk, UsageDataConsent) {
  const auto path = root_ / "settings.json";
  write(path, R"({"notify": false})");
  EXPECT_TRUE(quelk::read_usage_data(path));
  write(path, R"({"usage_data": false})");
  EXPECT_FALSE(quelk::read_usage_data(path));
  write(path, R"({"usage_data": true, "on_finish": "Reboot"})");
  EXPECT_TRUE(quelk::read_usage_data(path));
}

// The folder does not exist beforehand. The saved file reads back equal, and no .tmp file is left
// beside it.
TEST_F(SettingsOnDisk, SaveWritesTheFileAndCreatesItsFolder) {
  const auto path = root_ / "Vantorel.Pelorin" / "settings.json";
  ASSERT_TRUE(quelk::save_settings_file(path, full_settings()).ok());
  auto load = Settings::load(path);
  ASSERT_EQ(load.kind, Kind::Loaded);
  EXPECT_EQ(load.settings, full_settings());
  EXPECT_FALSE(fs::exists(root_ / "Vantorel.Pelorin" / "settings.json.tmp"));
}

// The parent path is a regular file, so the save fails as Io. text() is the fixed prefix followed
// by the I/O error's own text.
TEST_F(SettingsOnDisk, FailedSaveIsAnIoErrorWithItsText) {
  write(root_ / "file", "x");
  auto r = quelk::save_settings_file(root_ / "file" / "settings.json", Settings{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, quelk::SettingsError::Kind::Io);
  EXPECT_EQ(r.error().text(), "the settings file could not be written: " + r.error().io.text());
  EXPECT_EQ(r.error().source_text(), r.error().io.text());
}

// A lone lead byte is not valid UTF-8, so turning the record into JSON fails as an Encoding error
// with a non-empty source text.
TEST(SettingsSave, TextThatCannotBeWrittenIsAnEncodingError) {
  Settings s;
  s.sharing_device = std::string("\xC3");
  auto r = quelk::settings_to_json(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, quelk::SettingsError::Kind::Encoding);
  EXPECT_EQ(r.error().text(), "the settings could not be turned into JSON: " + r.error().source_text());
  EXPECT_FALSE(r.error().source_text().empty());
}

// ---- any bytes in: no crash, no hang, a sound answer ----

TEST(SettingsRobustness, EveryTruncationOfTheFullFileIsUnreadable) {
  // Every strict prefix of the full golden file, from the empty text up to one byte short, must be
  // refused.
  const auto full = test_data("settings-full.json");
  for (std::size_t n = 0; n < full.size(); ++n)
    ASSERT_EQ(quelk::load_settings_text(std::string_view(full).substr(0, n)).kind, Kind::Unreadable) << n;
}

// The outer object counts as a level: 127 arrays inside it make 128 levels and load, while 128
// arrays make 129 and are refused. 100000 levels, closed or not, must come back refused rather
// than crash.
TEST(SettingsRobustness, NestingUpTo128LevelsIsRead) {
  auto nested = [](std::size_t arrays) {
    return R"({"extra": )" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  EXPECT_EQ(quelk::load_settings_text(nested(127)).kind, Kind::Loaded);
  EXPECT_EQ(quelk::load_settings_text(nested(128)).kind, Kind::Unreadable);
  EXPECT_EQ(quelk::load_settings_text(nested(100000)).kind, Kind::Unreadable);
  EXPECT_EQ(quelk::load_settings_text(std::string(100000, '[')).kind, Kind::Unreadable);
}

TEST(SettingsRobustness, MutatedFilesNeverCrashAndLoadedOnesRoundTrip) {
  const auto full = test_data("settings-full.json");
  // A fixed seed makes the 4000 mutated files the same on every run.
  std::mt19937 rng(20261213);
  // The alphabet holds characters used by JSON, shortcut names and UTF-8, plus a byte that is
  // never valid UTF-8. sizeof - 1 leaves out the terminating NUL.
  const char alphabet[] = "{}[],:\"\\ 0123456789-.eEtruefalsnFCtrl+AltShift\xC3\xA9\xFF";
  int loaded = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = full;
    // One to four edits; each replaces a byte, erases a run of one to eight bytes, or inserts a
    // byte.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
        case 1: text.erase(at, 1 + rng() % 8); break;
        default: text.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
      }
    }
    auto load = quelk::load_settings_text(text);
    if (load.kind != Kind::Loaded) continue;
    ++loaded;
    // Whatever a mutated file loads to must be writable and must read back as the same record, so
    // nothing accepted on reading is lost or refused on writing.
    auto again = quelk::load_settings_text(to_json(load.settings));
    ASSERT_EQ(again.kind, Kind::Loaded) << text;
    EXPECT_EQ(again.settings, load.settings) << text;
  }
  // At least one mutation must still load, or the round-trip check would pass without running.
  EXPECT_GT(loaded, 0);
}

TEST(SettingsRobustness, FortyMebibyteFileIsReadWhole) {
  // A huge array and a huge text in members that the record does not name: the file loads.
  const std::size_t size = 40u << 20;
  std::string big = R"({"notify": false, "extra": [)";
  while (big.size() < size / 2) big += "12345678,";
  big += R"(0], "more": ")" + std::string(size / 2, 'x') + R"(", "usage_data": false})";
  auto load = quelk::load_settings_text(big);
  ASSERT_EQ(load.kind, Kind::Loaded);
  EXPECT_FALSE(load.settings.notify);
  // usage_data comes after both huge members, so this shows the reader reached the end of the
  // file.
  EXPECT_FALSE(load.settings.usage_data);
}

TEST(SettingsRobustness, HundredsOfThousandsOfKeysWithARepairAreEachCheckedForATwin) {
  // 2 << 20 is 2,097,152 bytes of keys k0, k1 and so on, more than 150000 of them. An on_finish
  // that needs repair makes the duplicate check run over all of them.
  const std::size_t size = 2u << 20;
  std::string keys = R"({"on_finish": "Reboot")";
  for (std::size_t i = 0; keys.size() < size; ++i) keys += ",\"k" + std::to_string(i) + "\":0";
  // The twin repeats k0 at the very end, so the last key must be found equal to the first.
  const std::string twin = keys + ",\"k0\":1}";
  ASSERT_GT(std::count(keys.begin(), keys.end(), ':'), 150000);
  keys += "}";
  auto repaired = quelk::load_settings_text(keys);
  ASSERT_EQ(repaired.kind, Kind::Loaded);
  EXPECT_EQ(repaired.dropped, std::vector<std::string_view>{"on_finish"});
  EXPECT_EQ(quelk::load_settings_text(twin).kind, Kind::Unreadable);
}

TEST(SettingsRobustness, HugeValueWhereANumberBelongsIsRefused) {
  // 8 << 20 is 8,388,608 bytes of array elements placed where count's number belongs.
  const std::size_t size = 8u << 20;
  // A 100-deep array in place of count's number is refused even though its depth is within the
  // limit.
  std::string nested = R"({"click": {"count": )" + std::string(100, '[') + std::string(100, ']') + "}}";
  EXPECT_EQ(quelk::load_settings_text(nested).kind, Kind::Unreadable);
  std::string wide = R"({"click": {"count": [)";
  while (wide.size() < size) wide += "[1, {\"a\": 2}],";
  wide += "0]}}";
  EXPECT_EQ(quelk::load_settings_text(wide).kind, Kind::Unreadable);
}

}  // namespace
