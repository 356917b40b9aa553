/*
 * Tests PickReply, a one-shot callback that carries the result of a location pick, along with
 * fill_position_text and FakeOverlay. A reply always reaches its callback exactly once. A
 * PickResult goes through as given. An OverlayError becomes a cancel with the error's text logged.
 * A reply dropped or overwritten unused sends a cancel. Calls records every result it receives so
 * tests can count deliveries.
 */
#include <gtest/gtest.h>

#include <vector>

#include "quelk_sys/overlay.hpp"
#include "quelk_sys_testing/fake_overlay.hpp"

namespace quelk {
namespace {

struct Calls {
  std::vector<PickResult> results;
  // The callback captures this, so a Calls object must outlive every reply it hands out.
  PickReply reply() {
    return PickReply([this](PickResult r) { results.push_back(r); });
  }
};

// After the first delivery, empty() is true and a second deliver adds nothing; the size check of 1
// proves it.
TEST(PickReply, DeliversExactlyOnceWhateverHappens) {
  using Outcome = std::variant<PickResult, OverlayError>;
  struct Case {
    const char* name;
    std::optional<Outcome> outcome;  // none: the reply is dropped unused
    PickResult expected;
    std::string log;
  };
  const Case cases[] = {
      {"picked", PickResult::at(Point{-1920, 55}), PickResult{true, -1920, 55}, ""},
      {"cancelled", PickResult::cancel(), PickResult::cancel(), ""},
      {"failed", OverlayError::with_code(OverlayError::Reason::NoClass, 1410), PickResult::cancel(),
       OverlayError::with_code(OverlayError::Reason::NoClass, 1410).text() + "\n"},
      {"dropped", std::nullopt, PickResult::cancel(),
       "the overlay for picking a location failed: its thread ended before the pick did\n"},
  };
  for (const Case& c : cases) {
    Calls calls;
    ::testing::internal::CaptureStderr();
    {
      PickReply reply = calls.reply();
      if (c.outcome) {
        reply.deliver(*c.outcome);
        EXPECT_TRUE(reply.empty());
        reply.deliver(PickResult::at(Point{1, 1}));  // a second delivery goes nowhere
      }
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log) << c.name;
    ASSERT_EQ(calls.results.size(), 1u) << c.name;
    EXPECT_EQ(calls.results[0], c.expected) << c.name;
  }
}

// Assigning over an unused reply sends the old one a cancel; stderr is captured only to keep that
// log line quiet. Moving keeps the pending callback, so the later delivery reaches second.
TEST(PickReply, ReplacingAnUnusedReplyCancelsIt) {
  Calls first, second;
  ::testing::internal::CaptureStderr();
  PickReply reply = first.reply();
  reply = second.reply();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(first.results, std::vector<PickResult>{PickResult::cancel()});
  EXPECT_TRUE(second.results.empty());
  PickReply moved = std::move(reply);
  moved.deliver(PickResult::at(Point{3, 4}));
  EXPECT_EQ(second.results, std::vector<PickResult>{PickResult::at(Point{3, 4})});
}

// Every {x} and {y} is replaced, repeats included. An unclosed "{x" stays as text, and INT32_MIN
// prints in full.
TEST(PositionText, FillsEveryMarker) {
  struct Case {
    std::string text;
    std::int32_t x, y;
    std::string expected;
  };
  const Case cases[] = {
      {"X {x} \xc2\xb7 Y {y}", -1920, 1079, "X -1920 \xc2\xb7 Y 1079"},
      {"{x}{x}/{y}", 1, 2, "11/2"},
      {"{y} then {x}", 7, -8, "-8 then 7"},
      {"", 5, 5, ""},
      {"no markers", 5, 5, "no markers"},
      {"{x", 5, 5, "{x"},
      {"{x}", -2147483647 - 1, 0, "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_position_text(c.text, c.x, c.y), c.expected) << c.text;
}

// A second start while a pick is pending is refused at once with a cancel and a log line, leaving
// the first pending. finish returns true only when a pick was waiting.
TEST(FakeOverlay, OnlyOnePickRunsAtATime) {
  testing::FakeOverlay overlay;
  Calls first, second;
  overlay.start(OverlayTask{"hint", "X {x}", first.reply()});
  EXPECT_TRUE(overlay.pending());
  ::testing::internal::CaptureStderr();
  overlay.start(OverlayTask{"hint", "X {x}", second.reply()});
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().find("its window class could not be registered") !=
              std::string::npos);
  EXPECT_EQ(second.results, std::vector<PickResult>{PickResult::cancel()});
  EXPECT_TRUE(overlay.finish(PickResult::at(Point{9, 9})));
  EXPECT_EQ(first.results, std::vector<PickResult>{PickResult::at(Point{9, 9})});
  EXPECT_FALSE(overlay.finish(PickResult::cancel()));
}

}  // namespace
}  // namespace quelk
