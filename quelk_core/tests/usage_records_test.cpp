/*
 * Tests the usage-record helpers: the Properties builder, profile-path scrubbing, app error kinds,
 * and the setup-settings.json file written by save_sharing_answer and read by
 * read_setup_answer_text and read_setup_answer_file. The writer keeps the other members of an
 * existing file only when it parses as an object with integer version 1. Otherwise it starts over
 * with just bandwidth_sharing and version 1. The reader is strict: any deviation gives NotAsked.
 * The RecordsFolder fixture supplies at, write, read and block_temp_file, which the file tests
 * use.
 */
#include <gtest/gtest.h>

#include <string>

#include "quelk_core/usage/app_error.hpp"
#include "quelk_core/usage/properties.hpp"
#include "quelk_core/usage/sharing_answer.hpp"
#include "records_fixture.hpp"

namespace quelk::usage {
namespace {

using testing_support::RecordsFolder;

// dump orders keys alphabetically whatever the insertion order. The second put of "mode" replaces
// the first. The largest u32 and u64 values print in full as integers.
TEST(UsageProperties, KeysStaySortedAndAPutReplaces) {
  Properties props;
  put_text(props, "mode", "clicking");
  put_u32(props, "count", 4294967295u);
  put_u64(props, "big", 18446744073709551615ull);
  put_bool(props, "after_update", true);
  put_text(props, "mode", "playback");
  EXPECT_EQ(props.dump(),
            R"({"after_update":true,"big":18446744073709551615,"count":4294967295,"mode":"playback"})");
}

// A counted repeat writes both keys; an until-stopped repeat writes only "repeat" and drops the
// count.
TEST(UsageProperties, RepeatIsCountedOrUntilStopped) {
  Properties counted;
  put_repeat(counted, true, 5);
  EXPECT_EQ(counted.dump(), R"({"repeat":"count","repeat_count":5})");
  Properties until;
  put_repeat(until, false, 5);
  EXPECT_EQ(until.dump(), R"({"repeat":"until_stopped"})");
}

// The folder is replaced by %USERPROFILE% wherever it occurs, even inside a longer word: "Demos"
// becomes "%USERPROFILE%s". A text shorter than the folder is left alone, and an empty text stays
// empty.
TEST(ProfileScrub, ReplacesTheFolderInEveryTextIgnoringAsciiCase) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {R"(c:\users\demo\Desktop\x.exe)", R"(%USERPROFILE%\Desktop\x.exe)"},
      {R"(C:\Users\Demos)", "%USERPROFILE%s"},
      {R"(a C:\USERS\DEMO b C:\Users\Demo)", "a %USERPROFILE% b %USERPROFILE%"},
      {R"(C:\Users\De)", R"(C:\Users\De)"},
      {"", ""},
      // Only A to Z fold: the non-ASCII letters of a profile must match exactly.
      {"C:\\Users\\Demo\xc3\x89", "%USERPROFILE%\xc3\x89"},
  };
  // Each case goes through both the JSON-value scrubber and the plain-text one, so the two must
  // agree.
  for (const auto& c : cases) {
    nlohmann::json value = c.text;
    scrub_profile_path(value, R"(C:\Users\Demo)");
    EXPECT_EQ(value, c.expected) << c.text;
    EXPECT_EQ(scrub_profile_text(c.text, R"(C:\Users\Demo)"), c.expected);
  }
  // The folder and the text differ only in the case of a non-ASCII letter, so no match is made and
  // the value is unchanged.
  nlohmann::json accented = "C:\\Users\\\xc3\xa9mile\\x";
  scrub_profile_path(accented, "C:\\Users\\\xc3\x89mile");
  EXPECT_EQ(accented, "C:\\Users\\\xc3\xa9mile\\x");
}

// The walk descends nested arrays and objects and rewrites object keys as well as string values.
// Numbers, booleans and null pass through untouched.
TEST(ProfileScrub, WalksArraysObjectsAndKeys) {
  auto value = nlohmann::json::parse(R"({
    "C:\\Users\\Demo\\key": {"list": ["c:\\users\\demo\\a", 5, true, null, ["C:\\USERS\\DEMO"]]},
    "n": 1.5
  })");
  scrub_profile_path(value, R"(C:\Users\Demo)");
  EXPECT_EQ(value, nlohmann::json::parse(R"({
    "%USERPROFILE%\\key": {"list": ["%USERPROFILE%\\a", 5, true, null, ["%USERPROFILE%"]]},
    "n": 1.5
  })"));

  // An empty folder must change nothing rather than match at every position.
  const auto before = value;
  scrub_profile_path(value, "");
  EXPECT_EQ(value, before);
}

// sent_text gives the snake_case form and kind_name the enumerator's name. AppError::of leaves
// os_code empty and reason and fault at their "none" constants.
TEST(AppError, KindsHaveTheirSentTextAndName) {
  EXPECT_EQ(sent_text(AppErrorKind::StartFailed), "start_failed");
  EXPECT_EQ(sent_text(AppErrorKind::RecordingUnreadable), "recording_unreadable");
  EXPECT_EQ(sent_text(AppErrorKind::SharingFailed), "sharing_failed");
  EXPECT_EQ(kind_name(AppErrorKind::SharingFailed), "SharingFailed");
  EXPECT_EQ(kind_name(AppErrorKind::PowerRefused), "PowerRefused");
  const AppError e = AppError::of(AppErrorKind::TrayFailed);
  EXPECT_EQ(e.kind, AppErrorKind::TrayFailed);
  EXPECT_FALSE(e.os_code.has_value());
  EXPECT_EQ(e.reason, AppError::kNoReason);
  EXPECT_EQ(e.fault, AppError::kNoFault);
  // The default reporter takes a report and does nothing with it.
  ErrorReporter nowhere;
  nowhere.report_error(e, std::string("cause"));
}

using SharingAnswerFile = RecordsFolder;

// Each case starts from no file or given old bytes, saves an answer and compares the exact output:
// two-space indent, sorted keys, trailing newline. A version-1 object keeps its other members and
// has its answer overwritten. With duplicate keys the last one wins, so "version 2 then 1" is
// kept. Version 2, 1.0, the text "1", non-JSON, an array, trailing content, bad UTF-8, a
// byte-order mark and 5000 open brackets all start over.
TEST_F(SharingAnswerFile, KeepsTheMembersOfASoundFileAndStartsOverOtherwise) {
  struct Case {
    const char* name;
    std::optional<std::string> old;
    SharingAnswer answer;
    const char* expected;
  };
  const Case cases[] = {
      {"missing", std::nullopt, SharingAnswer::Accepted,
       "{\n  \"bandwidth_sharing\": \"accepted\",\n  \"version\": 1\n}\n"},
      {"kept", R"({"version": 1, "download_id": "x", "extra": true})", SharingAnswer::Declined,
       "{\n  \"bandwidth_sharing\": \"declined\",\n  \"download_id\": \"x\",\n  \"extra\": true,\n  \"version\": 1\n}\n"},
      {"replaced", R"({"bandwidth_sharing":"declined","version":1,"n":{"b":[1,-2,1.5],"a":{}},"e":[]})",
       SharingAnswer::Accepted,
       "{\n  \"bandwidth_sharing\": \"accepted\",\n  \"e\": [],\n  \"n\": {\n    \"a\": {},\n    \"b\": [\n"
       "      1,\n      -2,\n      1.5\n    ]\n  },\n  \"version\": 1\n}\n"},
      {"named twice keeps the last", R"({"version": 2, "download_id": "a", "download_id": "b", "version": 1})",
       SharingAnswer::Accepted,
       "{\n  \"bandwidth_sharing\": \"accepted\",\n  \"download_id\": \"b\",\n  \"version\": 1\n}\n"},
      {"version 2", R"({"version": 2, "download_id": "x"})", SharingAnswer::Accepted,
       "{\n  \"bandwidth_sharing\": \"accepted\",\n  \"version\": 1\n}\n"},
      {"version 1.0", R"({"version": 1.0, "download_id": "x"})", SharingAnswer::Accepted,
       "{\n  \"bandwidth_sharing\": \"accepted\",\n  \"version\": 1\n}\n"},
      {"version text", R"({"version": "1", "download_id": "x"})", SharingAnswer::Declined,
       "{\n  \"bandwidth_sharing\": \"declined\",\n  \"version\": 1\n}\n"},
      {"not JSON", "version=1", SharingAnswer::Accepted, "{\n  \"bandwidth_sharing\": \"accepted\",\n  \"version\": 1\n}\n"},
      {"array", R"([{"version": 1, "download_id": "x"}])", SharingAnswer::Accepted,
       "{\n  \"bandwidth_sharing\": \"accepted\",\n  \"version\": 1\n}\n"},
      {"trailing", R"({"version": 1, "download_id": "x"} {})", SharingAnswer::Accepted,
       "{\n  \"bandwidth_sharing\": \"accepted\",\n  \"version\": 1\n}\n"},
      {"not UTF-8", "{\"version\": 1, \"download_id\": \"\xff\"}", SharingAnswer::Accepted,
       "{\n  \"bandwidth_sharing\": \"accepted\",\n  \"version\": 1\n}\n"},
      {"byte-order mark", "\xef\xbb\xbf{\"version\": 1, \"download_id\": \"x\"}", SharingAnswer::Accepted,
       "{\n  \"bandwidth_sharing\": \"accepted\",\n  \"version\": 1\n}\n"},
      {"deep", std::string(5000, '[') , SharingAnswer::Accepted,
       "{\n  \"bandwidth_sharing\": \"accepted\",\n  \"version\": 1\n}\n"},
  };
  // The file is removed first so that the "missing" case really has no file and no case leaks into
  // the next.
  for (const auto& c : cases) {
    const auto path = at("setup-settings.json");
    std::filesystem::remove(path);
    if (c.old) write(path, *c.old);
    ASSERT_TRUE(save_sharing_answer(path, c.answer).ok()) << c.name;
    EXPECT_EQ(read(path), c.expected) << c.name;
  }
}

// When the write fails, the old file is deleted and removed is set, so an earlier answer never
// outlives a failed save. rfind with position 0 checks that the message starts with the given
// prefix.
TEST_F(SharingAnswerFile, AFailedWriteDeletesTheOldAnswer) {
  const auto path = at("setup-settings.json");
  write(path, R"({"version": 1, "bandwidth_sharing": "accepted", "download_id": "abcdefgh23"})");
  block_temp_file(path);
  auto saved = save_sharing_answer(path, SharingAnswer::Declined);
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().removed);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(saved.error().text().rfind("the answer of bandwidth sharing could not be written, and no file holds an "
                                       "earlier one: ", 0),
            0u)
      << saved.error().text();

  // Nothing to delete: the answer is gone all the same.
  auto again = save_sharing_answer(path, SharingAnswer::Declined);
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().removed);
}

// A non-empty folder at the path cannot be replaced or deleted, so removed is false and the
// message says the deletion failed.
TEST_F(SharingAnswerFile, SaysWhenTheOldFileCouldNotBeDeleted) {
  // A folder with content stands where the file should be: it can neither be replaced nor deleted.
  const auto path = at("setup-settings.json");
  std::filesystem::create_directories(path / "inner");
  auto saved = save_sharing_answer(path, SharingAnswer::Accepted);
  ASSERT_FALSE(saved.ok());
  EXPECT_FALSE(saved.error().removed);
  EXPECT_EQ(saved.error().text().rfind(
                "the answer of bandwidth sharing could not be written, and the file could not be deleted either: ", 0),
            0u)
      << saved.error().text();
}

// One reader case: the text and the sharing state and download id expected from it.
struct SetupCase {
  const char* name;
  std::string text;
  SharingState sharing;
  std::optional<std::string> download_id;
};

class SetupAnswerRead : public testing::TestWithParam<SetupCase> {};

TEST_P(SetupAnswerRead, ReadsTheKeyTable) {
  const auto& c = GetParam();
  const SetupAnswer answer = read_setup_answer_text(c.text);
  EXPECT_EQ(answer.sharing, c.sharing) << c.name;
  EXPECT_EQ(answer.download_id, c.download_id) << c.name;
}

// Rules shown by this table: version must be the integer 1, present once. The answer must be
// lowercase "accepted" or "declined", present once; a repeated answer gives NotAsked but keeps a
// valid id. The id must be exactly ten characters: a capital, a digit 1 or a repeat rejects it.
// Space, tab, CR and LF around the object are allowed, but a form feed or byte-order mark is not.
// Unknown members are ignored. Malformed or very deep input gives NotAsked and no id.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupAnswerRead,
    testing::Values(
        SetupCase{"accepted", R"({"version": 1, "bandwidth_sharing": "accepted", "download_id": "abcdefgh23"})",
                  SharingState::Accepted, "abcdefgh23"},
        SetupCase{"declined, blanks", " \r\n\t{\"bandwidth_sharing\":\"declined\",\"version\":1,\"other\":[1]}\n",
                  SharingState::Declined, std::nullopt},
        SetupCase{"version 2", R"({"version": 2, "bandwidth_sharing": "accepted", "download_id": "abcdefgh23"})",
                  SharingState::NotAsked, std::nullopt},
        SetupCase{"version 1.0", R"({"version": 1.0, "bandwidth_sharing": "accepted"})", SharingState::NotAsked,
                  std::nullopt},
        SetupCase{"version 1e0", R"({"version": 1e0, "bandwidth_sharing": "accepted"})", SharingState::NotAsked,
                  std::nullopt},
        SetupCase{"no version", R"({"bandwidth_sharing": "accepted"})", SharingState::NotAsked, std::nullopt},
        SetupCase{"version twice", R"({"version": 1, "version": 1, "bandwidth_sharing": "accepted"})",
                  SharingState::NotAsked, std::nullopt},
        SetupCase{"answer twice",
                  R"({"version": 1, "bandwidth_sharing": "accepted", "bandwidth_sharing": "accepted", "download_id": "abcdefgh23"})",
                  SharingState::NotAsked, "abcdefgh23"},
        SetupCase{"answer in capitals", R"({"version": 1, "bandwidth_sharing": "Accepted"})", SharingState::NotAsked,
                  std::nullopt},
        SetupCase{"answer as bool", R"({"version": 1, "bandwidth_sharing": true})", SharingState::NotAsked,
                  std::nullopt},
        SetupCase{"id with 1", R"({"version": 1, "download_id": "abcdefgh21"})", SharingState::NotAsked, std::nullopt},
        SetupCase{"id with capital", R"({"version": 1, "download_id": "Abcdefgh23"})", SharingState::NotAsked,
                  std::nullopt},
        SetupCase{"id of 11", R"({"version": 1, "download_id": "abcdefgh234"})", SharingState::NotAsked, std::nullopt},
        SetupCase{"id of 9", R"({"version": 1, "download_id": "abcdefgh2"})", SharingState::NotAsked, std::nullopt},
        SetupCase{"id twice", R"({"version": 1, "download_id": "abcdefgh23", "download_id": "abcdefgh23"})",
                  SharingState::NotAsked, std::nullopt},
        SetupCase{"array", R"([{"version": 1, "bandwidth_sharing": "accepted"}])", SharingState::NotAsked,
                  std::nullopt},
        SetupCase{"trailing", R"({"version": 1, "bandwidth_sharing": "accepted"}x)", SharingState::NotAsked,
                  std::nullopt},
        SetupCase{"truncated", R"({"version": 1, "bandwidth_sharing": "accepted")", SharingState::NotAsked,
                  std::nullopt},
        SetupCase{"byte-order mark", "\xef\xbb\xbf{\"version\": 1, \"bandwidth_sharing\": \"accepted\"}",
                  SharingState::NotAsked, std::nullopt},
        SetupCase{"form feed before", "\f{\"version\": 1, \"bandwidth_sharing\": \"accepted\"}", SharingState::NotAsked,
                  std::nullopt},
        SetupCase{"deep", std::string(100000, '['), SharingState::NotAsked, std::nullopt},
        SetupCase{"empty", "", SharingState::NotAsked, std::nullopt}));

using SetupAnswerFile = RecordsFolder;

// A missing file reads as the default SetupAnswer. Saving Declined over an accepted file keeps its
// download_id, and the reader sees both, which checks the writer and reader together.
TEST_F(SetupAnswerFile, ReadsTheFileAndTreatsAMissingOneAsNotAsked) {
  EXPECT_EQ(read_setup_answer_file(at("setup-settings.json")), SetupAnswer{});
  const auto path = at("setup-settings.json");
  write(path, R"({"version": 1, "bandwidth_sharing": "accepted", "download_id": "abcdefgh23"})");
  ASSERT_TRUE(save_sharing_answer(path, SharingAnswer::Declined).ok());
  EXPECT_EQ(read_setup_answer_file(path), (SetupAnswer{SharingState::Declined, "abcdefgh23"}));
}

}  // namespace
}  // namespace quelk::usage
