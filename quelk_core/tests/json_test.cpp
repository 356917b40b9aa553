#include "quelk_core/json.hpp"

#include <gtest/gtest.h>

#include <string>

using quelk::json::Kind;
using quelk::json::parse;

TEST(JsonParse, KeepsMembersInOrderWithKeysNamedTwice) {
  auto v = parse(R"({"b": 1, "a": 2, "b": 3})");
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->members[0].first, "b");
  EXPECT_EQ(v->members[2].second.uint, 3u);
  EXPECT_EQ(v->count("b"), 2u);
  EXPECT_EQ(v->find("b")->uint, 1u);
}

struct NumberCase {
  const char* text;
  Kind kind;
  bool fits_u32;
  bool fits_i32;
};

class JsonNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumbers, TellsWholeNumbersFromFractions) {
  const auto& c = GetParam();
  auto v = parse(c.text);
  ASSERT_TRUE(v.ok()) << c.text;
  EXPECT_EQ(v->kind, c.kind) << c.text;
  EXPECT_EQ(v->as_u32().has_value(), c.fits_u32) << c.text;
  EXPECT_EQ(v->as_i32().has_value(), c.fits_i32) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonNumbers,
                         testing::Values(NumberCase{"0", Kind::Unsigned, true, true},
                                         NumberCase{"4294967295", Kind::Unsigned, true, false},
                                         NumberCase{"4294967296", Kind::Unsigned, false, false},
                                         NumberCase{"-1", Kind::Negative, false, true},
                                         NumberCase{"-2147483649", Kind::Negative, false, false},
                                         NumberCase{"1.0", Kind::Float, false, false},
                                         NumberCase{"1e2", Kind::Float, false, false},
                                         NumberCase{"123456789012345678901234567890", Kind::Float, false, false}));

TEST(JsonParse, RefusesWhatTheStoredFilesMustNotHold) {
  const std::string cases[] = {
      "\xEF\xBB\xBF{}",            // byte-order mark
      "{\"a\": \"\xC3\x28\"}",     // invalid UTF-8
      "{\"a\": 1} x",              // trailing content
      "{\"a\": 1",                 // truncated
      "",                          // empty
      std::string(200, '[') + std::string(200, ']'),  // nesting past the limit
  };
  for (const auto& text : cases) EXPECT_FALSE(parse(text).ok()) << text;
}

TEST(JsonParse, AcceptsNestingUpToTheLimit) {
  std::string text = std::string(10, '[') + std::string(10, ']');
  EXPECT_TRUE(parse(text, 10).ok());
  EXPECT_FALSE(parse(text, 9).ok());
}

TEST(JsonQuote, EscapesAndRefusesInvalidText) {
  EXPECT_EQ(quelk::json::quote("a\"b\\c\n"), std::optional<std::string>("\"a\\\"b\\\\c\\n\""));
  EXPECT_EQ(quelk::json::quote("\xC3\x28"), std::nullopt);
}
