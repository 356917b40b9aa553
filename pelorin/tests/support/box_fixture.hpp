#pragma once
// The application state with everything the option boxes reach: the hotkey service over fake ports,
// window operations over declared windows, a startup entry in memory, a sharing handle that records
// its commands and a data folder of the test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/boxes.hpp"
#include "app/hotkey_reactions.hpp"
#include "quelk_sys_testing/fake_hotkeys.hpp"
#include "quelk_sys_testing/fake_startup_entry.hpp"
#include "quelk_sys_testing/fake_windows.hpp"
#include "support/app_fixture.hpp"

namespace pelorin::testing {

class RecordingSharing final : public SharingHandle {
 public:
  void turn_on(std::string device_id) override { ons.push_back(std::move(device_id)); }
  void turn_off(std::optional<std::string> device_id) override { offs.push_back(std::move(device_id)); }
  std::vector<std::string> ons;
  std::vector<std::optional<std::string>> offs;
};

// Native handles of the fake windows (pelorin::testing::FakeWindows).
inline constexpr std::uint64_t kMainHandle = 0x100;
inline constexpr std::uint64_t kRecorderHandle = 0x101;

class BoxTest : public ::testing::Test, public AppHarness {
 protected:
  BoxTest() {
    dir = std::filesystem::temp_directory_path() /
          ("pelorin-boxes-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (std::uint64_t h = 0x100; h <= 0x10a; ++h) ops->add_window(h, true);
    context->hotkeys = hotkey_context;
    context->window_ops = ops;
    context->startup = startup;
    context->startup_command = "\"/opt/pelorin/pelorin\" --startup";
    context->sharing = sharing;
    context->setup_answer_path = dir / "setup-settings.json";
    context->make_device_id = [] { return std::optional<std::string>("0b5e6a8c-1d2f-4e3a-9b7c-6d5e4f3a2b1c"); };
    context->links_available = true;
    handles->window_ops = ops;
    customize = [this](AppServices& s) { s.boxes = context; };
  }
  ~BoxTest() override {
    if (hotkey_context->service) hotkey_context->service->stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // The state with the hotkey service running and the click hotkey registered, as after start-up.
  App& start(quelk::Settings settings = {}) {
    hotkey_context->windows = windows.ui();
    hotkey_context->service =
        std::make_shared<quelk::HotkeyService>(quelk::HotkeyService::start(ports->factory(), [](quelk::HotkeySlot) {}));
    App& a = make_app(std::move(settings));
    (void)windows.main->win.show();
    on_app([this](App& x) {
      set_hotkey_registered(x, *hotkey_context, quelk::HotkeySlot::Click,
                            register_hotkey(x, *hotkey_context, quelk::HotkeySlot::Click));
    });
    return a;
  }
  // The Record & Playback window shown with its two hotkeys registered.
  void show_recorder() {
    (void)windows.recorder->win.show();
    on_app([this](App& x) {
      for (quelk::HotkeySlot slot : {quelk::HotkeySlot::Play, quelk::HotkeySlot::Record})
        set_hotkey_registered(x, *hotkey_context, slot, register_hotkey(x, *hotkey_context, slot));
    });
  }
  // Opens and shows a box as the window callbacks do; true when it opened.
  bool open(BoxKind kind) {
    bool shown = false;
    dispatch->run_on_app([&](App& a, AppHandles& h) { shown = a.open_box(kind) && a.show_box(h, kind); });
    return shown;
  }
  void accept() {
    dispatch->run_on_app([](App& a, AppHandles& h) { a.accept_box(h); });
  }
  void cancel() {
    dispatch->run_on_app([](App& a, AppHandles& h) { a.close_box(h); });
  }
  // The shortcuts the system holds now.
  std::vector<quelk::Shortcut> held() const {
    std::vector<quelk::Shortcut> out;
    for (const auto& [id, s] : ports->registered()) out.push_back(s);
    return out;
  }
  bool holds(const quelk::Shortcut& s) const {
    for (const auto& h : held())
      if (h == s) return true;
    return false;
  }

  std::filesystem::path dir;
  std::shared_ptr<quelk::testing::FakeWindows> ops = quelk::testing::FakeWindows::make();
  std::shared_ptr<quelk::testing::FakeHotkeyPorts> ports = quelk::testing::FakeHotkeyPorts::make();
  std::shared_ptr<quelk::testing::FakeStartupEntry> startup = std::make_shared<quelk::testing::FakeStartupEntry>();
  std::shared_ptr<RecordingSharing> sharing = std::make_shared<RecordingSharing>();
  std::shared_ptr<HotkeyContext> hotkey_context = std::make_shared<HotkeyContext>();
  std::shared_ptr<BoxContext> context = std::make_shared<BoxContext>();
};

}  // namespace pelorin::testing
