/*
 * Tests make_system_services. With XDG_SESSION_TYPE set to wayland, every service is present and
 * the one limitation says that hotkeys, clicking and recording need X11. With DISPLAY unset, the
 * one limitation gives that reason, and input and window queries answer as if there were no
 * screen. Each test restores the variable it changed right after the call, before any assertion
 * can end it early.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "quelk_sys/services.hpp"

namespace quelk::x11 {
namespace {

TEST(SystemServicesTest, EveryMemberIsSetAndAWaylandSessionIsNamed) {
  const char* saved = std::getenv("XDG_SESSION_TYPE");
  std::string keep = saved ? saved : "";
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  auto s = make_system_services();
  if (saved) setenv("XDG_SESSION_TYPE", keep.c_str(), 1); else unsetenv("XDG_SESSION_TYPE");
  ASSERT_TRUE(s);
  // The X11 limitation comes with x_programs_only set.
  EXPECT_TRUE(s->clock && s->input && s->mouse && s->power && s->hotkeys && s->tray && s->windows && s->instances &&
              s->startup && s->files && s->overlay && s->web);
  ASSERT_EQ(s->limitations.size(), 1u);
  EXPECT_EQ(s->limitations[0], "global hotkeys, clicking and recording need an X11 session");
  EXPECT_TRUE(s->x_programs_only);
}

TEST(SystemServicesTest, WithoutADisplayInputRefusesAndTheLimitationSaysWhy) {
  const char* saved = std::getenv("DISPLAY");
  std::string keep = saved ? saved : "";
  unsetenv("DISPLAY");
  auto s = make_system_services();
  // DISPLAY is put back only if it was set before; otherwise it stays unset.
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
  ASSERT_EQ(s->limitations.size(), 1u);
  EXPECT_EQ(s->limitations[0], "the X display could not be opened: DISPLAY is not set");
  EXPECT_FALSE(s->x_programs_only);
  // With no display, a click fails with NoScreen, the virtual screen is an empty Rect, and no
  // point or window counts as on screen or as the process's own.
  auto click = s->input->click({MouseButton::Left, false, Point{1, 1}});
  ASSERT_FALSE(click);
  EXPECT_EQ(click.error().reason, InputError::Reason::NoScreen);
  EXPECT_EQ(s->input->virtual_screen(), Rect{});
  EXPECT_FALSE(s->input->on_a_screen({0, 0}));
  EXPECT_FALSE(s->windows->is_own_process_window(1));
}

}  // namespace
}  // namespace quelk::x11
