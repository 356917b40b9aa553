#include "quelk_sys/services.hpp"

#include <gtest/gtest.h>

namespace quelk {
namespace {

TEST(Win32Services, EveryServiceIsThere) {
  const auto s = make_system_services();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->clock && s->input && s->mouse && s->power && s->hotkeys && s->tray && s->windows &&
              s->instances && s->startup && s->files && s->overlay && s->web);
  EXPECT_TRUE(s->limitations.empty());
  // The web opener is reached only through the https check.
  const auto refused = open_web_address(*s->web, "http://example.com/help");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "the address was not opened: it does not begin with https://");
}

}  // namespace
}  // namespace quelk
