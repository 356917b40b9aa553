#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "quelk_core/recording.hpp"
#include "records_fixture.hpp"

namespace quelk {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using testing_support::RecordsFolder;
using ReadReason = recording::ReadError::Reason;

Step step(std::int64_t ms, StepAction action, MouseButton button, std::int32_t x, std::int32_t y) {
  return Step{milliseconds(ms), action, button, x, y};
}

Recording golden_recording() {
  using A = StepAction;
  using B = MouseButton;
  auto made = Recording::check({step(0, A::Move, B::Left, -1920, 0), step(15, A::Down, B::Left, 100, 200),
                                step(1999, A::Up, B::Left, 100, 200), step(2000, A::Down, B::Middle, 0, -1),
                                step(2000, A::Up, B::Middle, 0, -1), step(3599998, A::Down, B::Right, -5, -7),
                                step(3599999, A::Up, B::Right, 2147483647, -2147483647 - 1)},
                               true);
  return std::move(made).value();
}

using RecordingFile = RecordsFolder;

TEST_F(RecordingFile, WritesTheGoldenBytesAndLoadsThemBack) {
  const std::string golden = testing_support::test_data("recording.json");
  ASSERT_FALSE(golden.empty());
  const Recording recording = golden_recording();
  const auto path = at("data/recording.json");
  ASSERT_TRUE(write_stored_recording(path, recording).ok());
  EXPECT_EQ(read(path), golden);

  auto loaded = load_stored_recording(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ(**loaded, recording);
}

TEST_F(RecordingFile, UntimedRecordingRoundTrips) {
  auto made = Recording::check({step(0, StepAction::Move, MouseButton::Left, 1, 2),
                                step(0, StepAction::Down, MouseButton::Right, 3, 4)},
                               false);
  ASSERT_TRUE(made.ok());
  auto text = stored_recording_text(*made);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"version":1,"timed":false,"steps":[[0,"p",1,2],[0,"R",3,4]]})");
  const auto path = at("recording.json");
  ASSERT_TRUE(write_stored_recording(path, *made).ok());
  auto loaded = load_stored_recording(path);
  ASSERT_TRUE(loaded.ok() && loaded->has_value());
  EXPECT_EQ(**loaded, *made);
}

TEST(RecordingFileForm, MillisecondsAreRoundedDown) {
  auto made = Recording::check({step(0, StepAction::Move, MouseButton::Left, 0, 0),
                                Step{nanoseconds(1'999'900'000), StepAction::Move, MouseButton::Left, 0, 0}},
                               true);
  auto text = stored_recording_text(*made);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"version":1,"timed":true,"steps":[[0,"p",0,0],[1999,"p",0,0]]})");
  auto read = recording::read_stored_recording(*text);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->steps[1].time, milliseconds(1999));
}

TEST(RecordingFileForm, TheWriterRefusesWhatItsReaderWouldRefuse) {
  // A step at the hour is a sound recording in memory but has no stored form.
  for (nanoseconds late : {nanoseconds(std::chrono::hours(1)), nanoseconds(std::chrono::hours(1)) + nanoseconds(1),
                           nanoseconds(std::chrono::hours(20))}) {
    auto made = Recording::check({step(0, StepAction::Move, MouseButton::Left, 0, 0),
                                  Step{late, StepAction::Down, MouseButton::Left, 0, 0}},
                                 true);
    ASSERT_TRUE(made.ok());
    auto text = stored_recording_text(*made);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().reason, RecordingNotWritten::Reason::StepTooLate);
    EXPECT_EQ(text.error().text(), "the recording holds a step at or past one hour, which its file cannot hold");
  }
  auto just_in = Recording::check({step(0, StepAction::Move, MouseButton::Left, 0, 0),
                                    Step{std::chrono::hours(1) - nanoseconds(1), StepAction::Down, MouseButton::Left, 0, 0}},
                                   true);
  auto text = stored_recording_text(*just_in);
  ASSERT_TRUE(text.ok());
  EXPECT_TRUE(recording::read_stored_recording(*text).ok());
}

TEST_F(RecordingFile, ARefusedOrFailedWriteLeavesTheOldFile) {
  const auto path = at("recording.json");
  write(path, "old");
  auto late = Recording::check({step(0, StepAction::Move, MouseButton::Left, 0, 0),
                                step(3600000, StepAction::Move, MouseButton::Left, 0, 0)},
                               true);
  auto refused = write_stored_recording(path, *late);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().reason, RecordingNotWritten::Reason::StepTooLate);
  EXPECT_EQ(read(path), "old");

  block_temp_file(path);
  auto failed = write_stored_recording(path, golden_recording());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().reason, RecordingNotWritten::Reason::File);
  EXPECT_EQ(failed.error().text().rfind("the recording could not be written: ", 0), 0u);
  EXPECT_EQ(read(path), "old");
}

struct ReadCase {
  const char* name;
  std::string text;
  std::optional<ReadReason> error;  // nothing: read succeeds
  std::size_t steps = 0;
};

class RecordingRead : public testing::TestWithParam<ReadCase> {};

TEST_P(RecordingRead, ReadsStrictly) {
  const auto& c = GetParam();
  auto read = recording::read_stored_recording(c.text);
  if (!c.error) {
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().text();
    EXPECT_EQ(read->steps.size(), c.steps) << c.name;
    return;
  }
  ASSERT_FALSE(read.ok()) << c.name;
  EXPECT_EQ(read.error().reason, *c.error) << c.name << ": " << read.error().text();
  EXPECT_FALSE(read.error().text().empty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingRead,
    testing::Values(
        ReadCase{"plain", R"({"version":1,"timed":true,"steps":[[0,"p",1,2]]})", std::nullopt, 1},
        ReadCase{"any order, blanks, other members",
                 " {\"x\":{\"steps\":[1]},\"steps\" : [ [ 0 , \"L\" , -1 , 2 ] ],\"timed\":false,\"version\":7,\"x\":1}\n",
                 std::nullopt, 1},
        ReadCase{"array form", R"([1,true,[[0,"p",1,2]]])", std::nullopt, 1},
        ReadCase{"empty steps", R"({"version":1,"timed":true,"steps":[]})", std::nullopt, 0},
        ReadCase{"escaped code", R"({"version":1,"timed":true,"steps":[[0,"\u004c",1,2]]})", std::nullopt, 1},
        ReadCase{"last time", R"({"version":1,"timed":true,"steps":[[3599999,"p",1,2]]})", std::nullopt, 1},
        ReadCase{"coordinate limits",
                 R"({"version":1,"timed":true,"steps":[[0,"p",2147483647,-2147483648]]})", std::nullopt, 1},
        ReadCase{"minus zero", R"({"version":1,"timed":true,"steps":[[0,"p",-0,0]]})", std::nullopt, 1},

        ReadCase{"time at the hour", R"({"version":1,"timed":true,"steps":[[3600000,"p",1,2]]})", ReadReason::NoSuchStep},
        ReadCase{"huge time", R"({"version":1,"timed":true,"steps":[[340282366920938463463374607431768211456,"p",1,2]]})",
                 ReadReason::NoSuchStep},
        ReadCase{"code x", R"({"version":1,"timed":true,"steps":[[0,"x",1,2]]})", ReadReason::NoSuchStep},
        ReadCase{"code of one wide character", R"({"version":1,"timed":true,"steps":[[0,"é",1,2]]})",
                 ReadReason::NoSuchStep},

        ReadCase{"code of two", R"({"version":1,"timed":true,"steps":[[0,"pp",1,2]]})", ReadReason::Json},
        ReadCase{"empty code", R"({"version":1,"timed":true,"steps":[[0,"",1,2]]})", ReadReason::Json},
        ReadCase{"time -1", R"({"version":1,"timed":true,"steps":[[-1,"p",1,2]]})", ReadReason::Json},
        ReadCase{"time -0", R"({"version":1,"timed":true,"steps":[[-0,"p",1,2]]})", ReadReason::Json},
        ReadCase{"time 1.5", R"({"version":1,"timed":true,"steps":[[1.5,"p",1,2]]})", ReadReason::Json},
        ReadCase{"time 1e3", R"({"version":1,"timed":true,"steps":[[1e3,"p",1,2]]})", ReadReason::Json},
        ReadCase{"time 01", R"({"version":1,"timed":true,"steps":[[01,"p",1,2]]})", ReadReason::Json},
        ReadCase{"time as text", R"({"version":1,"timed":true,"steps":[["0","p",1,2]]})", ReadReason::Json},
        ReadCase{"x too large", R"({"version":1,"timed":true,"steps":[[0,"p",2147483648,2]]})", ReadReason::Json},
        ReadCase{"y too small", R"({"version":1,"timed":true,"steps":[[0,"p",1,-2147483649]]})", ReadReason::Json},
        ReadCase{"x fraction", R"({"version":1,"timed":true,"steps":[[0,"p",1.0,2]]})", ReadReason::Json},
        ReadCase{"five elements", R"({"version":1,"timed":true,"steps":[[0,"p",1,2,3]]})", ReadReason::Json},
        ReadCase{"three elements", R"({"version":1,"timed":true,"steps":[[0,"p",1]]})", ReadReason::Json},
        ReadCase{"step as object", R"({"version":1,"timed":true,"steps":[{"t":0}]})", ReadReason::Json},
        ReadCase{"nested in a step", R"({"version":1,"timed":true,"steps":[[[0],"p",1,2]]})", ReadReason::Json},
        ReadCase{"steps as object", R"({"version":1,"timed":true,"steps":{}})", ReadReason::Json},
        ReadCase{"steps as number", R"({"version":1,"timed":true,"steps":1})", ReadReason::Json},
        ReadCase{"steps named twice", R"({"version":1,"timed":true,"steps":[],"steps":[]})", ReadReason::Json},
        ReadCase{"version named twice", R"({"version":1,"version":1,"timed":true,"steps":[]})", ReadReason::Json},
        ReadCase{"timed missing", R"({"version":1,"steps":[]})", ReadReason::Json},
        ReadCase{"timed as number", R"({"version":1,"timed":1,"steps":[]})", ReadReason::Json},
        ReadCase{"version negative", R"({"version":-1,"timed":true,"steps":[]})", ReadReason::Json},
        ReadCase{"version past 32 bits", R"({"version":4294967296,"timed":true,"steps":[]})", ReadReason::Json},
        ReadCase{"version as object", R"({"version":{},"timed":true,"steps":[]})", ReadReason::Json},
        ReadCase{"array form of four", R"([1,true,[],1])", ReadReason::Json},
        ReadCase{"array form of two", R"([1,true])", ReadReason::Json},
        ReadCase{"trailing", R"({"version":1,"timed":true,"steps":[]} x)", ReadReason::Json},
        ReadCase{"two values", R"({"version":1,"timed":true,"steps":[]}{})", ReadReason::Json},
        ReadCase{"truncated", R"({"version":1,"timed":true,"steps":[[0,"p",1,)", ReadReason::Json},
        ReadCase{"byte-order mark", "\xef\xbb\xbf{\"version\":1,\"timed\":true,\"steps\":[]}", ReadReason::Json},
        ReadCase{"invalid UTF-8", "{\"version\":1,\"timed\":true,\"steps\":[[0,\"\xff\",1,2]]}", ReadReason::Json},
        ReadCase{"NUL byte", std::string(R"({"version":1,"timed":true,)") + '\0' + R"("steps":[]})", ReadReason::Json},
        ReadCase{"deep skipped member", "{\"x\":" + std::string(100000, '[') , ReadReason::Json},
        ReadCase{"number", "1", ReadReason::Json}, ReadCase{"empty", "", ReadReason::Json}));

std::string steps_text(std::size_t count) {
  std::string text = R"({"version":1,"timed":true,"steps":[)";
  text.reserve(text.size() + count * 13);
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += ',';
    text += R"([0,"p",1,2])";
  }
  return text + "]}";
}

TEST(RecordingReadLimits, HoldsAtMostTheStepLimit) {
  auto full = recording::read_stored_recording(steps_text(kMaxRecordingSteps));
  ASSERT_TRUE(full.ok()) << full.error().text();
  EXPECT_EQ(full->steps.size(), kMaxRecordingSteps);

  auto over = recording::read_stored_recording(steps_text(kMaxRecordingSteps + 1));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text(), "more steps than a recording may hold");

  auto wrong = recording::read_stored_recording(R"({"version":1,"timed":true,"steps":[[0,"q",1,2]]})");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().text(), "a code or a time that no step has");
}

struct LoadCase {
  const char* name;
  std::string text;
  RecordingUnreadable::Reason reason;
};

TEST_F(RecordingFile, LoaderAppliesTheAcceptanceRulesInOrder) {
  using R = RecordingUnreadable::Reason;
  const LoadCase cases[] = {
      {"array form", R"([1,true,[[0,"p",1,2]]])", R::NotAnObject},
      {"blank", " \r\n\t", R::NotAnObject},
      {"empty", "", R::NotAnObject},
      {"not JSON", "{version}", R::Read},
      {"version 2", R"({"version":2,"timed":true,"steps":[[0,"p",1,2]]})", R::WrongVersion},
      {"no step", R"({"version":1,"timed":true,"steps":[]})", R::Refused},
      {"late start", R"({"version":1,"timed":true,"steps":[[5,"p",1,2]]})", R::Refused},
      {"untimed with time", R"({"version":1,"timed":false,"steps":[[5,"p",1,2],[0,"p",1,2]]})", R::Refused},
      {"time goes back", R"({"version":1,"timed":true,"steps":[[0,"p",1,2],[9,"p",1,2],[8,"p",1,2]]})", R::Refused},
  };
  const auto path = at("recording.json");
  for (const auto& c : cases) {
    write(path, c.text);
    auto loaded = load_stored_recording(path);
    ASSERT_FALSE(loaded.ok()) << c.name;
    EXPECT_EQ(loaded.error().reason, c.reason) << c.name << ": " << loaded.error().text();
    EXPECT_FALSE(loaded.error().text().empty());
  }
  write(path, R"({"version":1,"timed":true,"steps":[[5,"p",1,2]]})");
  EXPECT_EQ(load_stored_recording(path).error().fault, RecordingFault::LateStart);
  write(path, R"({"version":1,"timed":false,"steps":[[5,"p",1,2],[0,"p",1,2]]})");
  EXPECT_EQ(load_stored_recording(path).error().fault, RecordingFault::TimeWhenUntimed);
}

TEST_F(RecordingFile, MissingFileIsNoRecordingAndAFolderIsUnreadable) {
  auto missing = load_stored_recording(at("recording.json"));
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  std::filesystem::create_directories(at("folder.json"));
  auto folder = load_stored_recording(at("folder.json"));
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().reason, RecordingUnreadable::Reason::CannotOpen);
}

TEST_F(RecordingFile, SizeLimitIsThirtyTwoMebibytes) {
  const auto path = at("recording.json");
  // Exactly at the limit, padded with blanks after a sound recording: loads.
  std::string text = R"({"version":1,"timed":true,"steps":[[0,"p",1,2]]})";
  text.resize(kMaxRecordingFileBytes, ' ');
  write(path, text);
  auto at_limit = load_stored_recording(path);
  ASSERT_TRUE(at_limit.ok()) << at_limit.error().text();
  EXPECT_TRUE(at_limit->has_value());

  text += ' ';
  write(path, text);
  auto over = load_stored_recording(path);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().reason, RecordingUnreadable::Reason::TooLarge);

  // Forty mebibytes of steps: refused by size before any reading.
  write(path, steps_text(40u * 1024 * 1024 / 12));
  auto huge = load_stored_recording(path);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().reason, RecordingUnreadable::Reason::TooLarge);
}

TEST(RecordingReadLimits, FortyMebibytesOfTextEndWithoutCrashOrHang) {
  // The reader itself has no size limit; its step limit ends a huge text early.
  auto many = recording::read_stored_recording(steps_text(40u * 1024 * 1024 / 12));
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error().reason, ReadReason::TooManySteps);

  // A huge skipped member is walked through without keeping it.
  std::string skipped = R"({"pad":")" + std::string(40u * 1024 * 1024, 'a') + R"(","version":1,"timed":true,"steps":[]})";
  auto read = recording::read_stored_recording(skipped);
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_TRUE(read->steps.empty());
}

}  // namespace
}  // namespace quelk
