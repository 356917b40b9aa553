/*
 * Tests the update state records. It checks when two states count as equal and the names given to
 * reason numbers. It checks how UpdateReporter skips repeated posts and turns a failure into one
 * log line plus a posted state. It also checks how a transfer error becomes an UpdateFailure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updates/failure.hpp"

namespace pelorin {
namespace {

using Tag = UpdateState::Tag;

// Builds a Failed state with the message "x", the given reason number, an optional OS code and an
// HTTP status.
UpdateState failed(std::uint16_t reason, std::optional<std::uint32_t> code = std::nullopt, std::uint16_t status = 0) {
  UpdateFailure f = UpdateFailure::make("x", static_cast<UpdateReason>(reason));
  f.os_code = code;
  f.http_status = status;
  return failed_state(f);
}

TEST(UpdateStates, EqualityFollowsTheTagsPayload) {
  struct Case {
    const char* name;
    UpdateState a, b;
    bool same;
  };
  // The cases show that the OS code and whether one is present both count, while the HTTP status
  // counts only with reason 9.
  const Case cases[] = {
      {"idle twice", state_of(Tag::Idle), state_of(Tag::Idle), true},
      {"idle and checking", state_of(Tag::Idle), state_of(Tag::Checking), false},
      {"ready, same version", state_of(Tag::Ready, {6, 8, 0}), state_of(Tag::Ready, {6, 8, 0}), true},
      {"downloading, other version", state_of(Tag::Downloading, {6, 8, 0}), state_of(Tag::Downloading, {6, 8, 1}), false},
      {"failed, other reason", failed(2), failed(3), false},
      {"failed, other code", failed(2, 10061), failed(2, 10060), false},
      {"failed, code and none", failed(2, 10061), failed(2), false},
      {"http status counts with reason 9", failed(9, std::nullopt, 404), failed(9, std::nullopt, 500), false},
      {"status ignored otherwise", failed(11, std::nullopt, 404), failed(11, std::nullopt, 500), true},
  };
  for (const Case& c : cases) EXPECT_EQ(same_update_state(c.a, c.b), c.same) << c.name;
}

TEST(UpdateStates, ReasonNames) {
  // Numbers past the named reasons, such as 18 and 99, both read "other".
  EXPECT_EQ(update_reason_name(0), "no_thread");
  EXPECT_EQ(update_reason_name(9), "http_status");
  EXPECT_EQ(update_reason_name(17), "stopped");
  EXPECT_EQ(update_reason_name(18), "other");
  EXPECT_EQ(update_reason_name(99), "other");
}

struct ReporterFixture : ::testing::Test {
  std::vector<UpdateState> posted;
  std::vector<std::string> lines;
  UpdateReporter reporter{[this](const UpdateState& s) { posted.push_back(s); },
                          [this](std::string_view l) { lines.emplace_back(l); }};
};

// A post equal to the previous one is dropped, so six posts give four: Idle, Checking, failed(2)
// and failed(2, 5).
TEST_F(ReporterFixture, PostsOnlyChanges) {
  reporter.post(state_of(Tag::Idle));
  reporter.post(state_of(Tag::Idle));
  reporter.post(state_of(Tag::Checking));
  reporter.post(failed(2));
  reporter.post(failed(2));
  reporter.post(failed(2, 5));
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[3].os_code, 5u);
  // A set OS code also sets has_os_code.
  EXPECT_TRUE(posted[3].has_os_code);
}

TEST_F(ReporterFixture, FailLogsOneLineAndPostsFailedOrTheHeldVersion) {
  reporter.fail("the check failed", UpdateFailure::make("first\r\nsecond\nthird", UpdateReason::Connection));
  ASSERT_EQ(lines.size(), 1u);
  // "\r\n" becomes two spaces and "\n" one, which keeps the message on a single line after the
  // "update: " prefix and the context.
  EXPECT_EQ(lines[0], "update: the check failed: first  second third");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].tag, Tag::Failed);
  EXPECT_EQ(posted[0].reason, 2);

  // While a version is held, a failure still logs but posts Ready with that version instead of
  // Failed.
  reporter.held = true;
  reporter.held_version = {6, 9, 0};
  reporter.fail("the download failed", UpdateFailure::make("gone", UpdateReason::Timeout));
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1].tag, Tag::Ready);
  EXPECT_EQ(posted[1].version, (quelk::Version{6, 9, 0}));
}

TEST(UpdateFailureRecord, FromTransferKeepsTheStatusOnlyWithHttpStatus) {
  // A name lookup maps to reason 1 and keeps its OS code; an HTTP status maps to reason 9 and
  // keeps the status.
  auto f = UpdateFailure::from_transfer({"t", 11001u, net::TransferReason::NameLookup, 0});
  EXPECT_EQ(f.reason, 1);
  EXPECT_EQ(f.os_code, 11001u);
  auto g = UpdateFailure::from_transfer({"t", std::nullopt, net::TransferReason::HttpStatus, 404});
  EXPECT_EQ(g.reason, 9);
  EXPECT_EQ(g.http_status, 404);
}

}  // namespace
}  // namespace pelorin
