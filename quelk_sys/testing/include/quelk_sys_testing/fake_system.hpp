/*
 * Builds one of each fake and hands the code under test a SystemServices bundle that points at
 * those same objects, so a test sets up and inspects the fakes through these fields while the code
 * uses the bundle. The input fake is given the shared clock, so its records carry the virtual time
 * that the bundle's clock reports.
 */
#pragma once
// A whole SystemServices bundle of fakes, with typed access to each fake.
//
//   quelk::testing::FakeSystem sys;
//   std::shared_ptr<quelk::SystemServices> services = sys.services();
//   sys.input->refuse_after(3, {quelk::InputError::Reason::Refused, 5});

#include <memory>

#include "quelk_sys/services.hpp"
#include "quelk_sys_testing/fake_clock.hpp"
#include "quelk_sys_testing/fake_file_checks.hpp"
#include "quelk_sys_testing/fake_hotkeys.hpp"
#include "quelk_sys_testing/fake_instances.hpp"
#include "quelk_sys_testing/fake_overlay.hpp"
#include "quelk_sys_testing/fake_power.hpp"
#include "quelk_sys_testing/fake_startup_entry.hpp"
#include "quelk_sys_testing/fake_tray.hpp"
#include "quelk_sys_testing/fake_web_opener.hpp"
#include "quelk_sys_testing/fake_windows.hpp"
#include "quelk_sys_testing/recording_input.hpp"
#include "quelk_sys_testing/scripted_mouse_watch.hpp"

namespace quelk::testing {

struct FakeSystem {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  // Must stay declared after clock, since members initialise in declaration order; above it,
  // RecordingInput would receive an empty clock pointer.
  std::shared_ptr<RecordingInput> input = std::make_shared<RecordingInput>(clock);
  std::shared_ptr<ScriptedMouseWatcher> mouse = ScriptedMouseWatcher::make();
  std::shared_ptr<FakePower> power = std::make_shared<FakePower>();
  std::shared_ptr<FakeHotkeyPorts> hotkeys = FakeHotkeyPorts::make();
  std::shared_ptr<FakeTray> tray = FakeTray::make();
  std::shared_ptr<FakeWindows> windows = FakeWindows::make();
  std::shared_ptr<FakeInstances> instances = FakeInstances::make();
  std::shared_ptr<FakeStartupEntry> startup = std::make_shared<FakeStartupEntry>();
  std::shared_ptr<FakeFileChecks> files = std::make_shared<FakeFileChecks>();
  std::shared_ptr<FakeOverlay> overlay = std::make_shared<FakeOverlay>();
  std::shared_ptr<FakeWebOpener> web = std::make_shared<FakeWebOpener>();

  // A bundle that shares these fakes.
  std::shared_ptr<SystemServices> services() const {
    // Each call makes a new bundle, but every bundle shares the same fake objects, so settings
    // made through this struct reach all of them.
    auto s = std::make_shared<SystemServices>();
    s->clock = clock;
    s->input = input;
    s->mouse = mouse;
    s->power = power;
    // Unlike the other entries, hotkeys gets what the fake's factory() returns, not the fake
    // object itself.
    s->hotkeys = hotkeys->factory();
    s->tray = tray;
    s->windows = windows;
    s->instances = instances;
    s->startup = startup;
    s->files = files;
    s->overlay = overlay;
    s->web = web;
    return s;
  }
};

}  // namespace quelk::testing
