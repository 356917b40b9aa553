#include <gtest/gtest.h>

#include <string>

#include "quelk_sys/hotkeys.hpp"
#include "quelk_sys/input.hpp"
#include "quelk_sys/mouse_watch.hpp"
#include "quelk_sys/overlay.hpp"
#include "quelk_sys/power.hpp"
#include "quelk_sys/startup_entry.hpp"
#include "quelk_sys/system_text.hpp"
#include "quelk_sys/tray.hpp"
#include "quelk_sys/web_address.hpp"
#include "quelk_sys/window_ops.hpp"

namespace quelk {
namespace {

#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

// A text as written for Windows, and the same text on any other system.
struct Expected {
  const char* windows;
  const char* elsewhere;
  std::string here() const { return kOnWindows ? windows : elsewhere; }
};

TEST(SystemText, NamesTheSystemAndItsErrorCodes) {
  EXPECT_EQ(system_name(), kOnWindows ? "Windows" : "the system");
  struct Case {
    std::string actual;
    Expected expected;
  };
  const Case cases[] = {
      {error_code_ending(0), {" (Windows error code 0)", " (system error code 0)"}},
      {error_code_ending(4294967295u), {" (Windows error code 4294967295)", " (system error code 4294967295)"}},
      {error_code_or_none_ending(5), {" (Windows error code 5)", " (system error code 5)"}},
      {error_code_or_none_ending(0), {" (Windows gave no error code)", " (the system gave no error code)"}},
      {with_system_name("Windows did not add the tray icon at the start; Windows may ask again"),
       {"Windows did not add the tray icon at the start; Windows may ask again",
        "the system did not add the tray icon at the start; the system may ask again"}},
      {with_system_name("a step failed (Windows error code 7)"),
       {"a step failed (Windows error code 7)", "a step failed (system error code 7)"}},
      {with_system_name("no system named here"), {"no system named here", "no system named here"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected.here());
}

TEST(SystemText, ErrorRecordsReadAsWritten) {
  struct Case {
    std::string actual;
    Expected expected;
  };
  const Case cases[] = {
      {MouseWatchError{MouseWatchError::Reason::NoThread, 0}.text(),
       {"the mouse could not be watched: a thread for it could not be started (Windows error code 0)",
        "the mouse could not be watched: a thread for it could not be started (system error code 0)"}},
      {MouseWatchError{MouseWatchError::Reason::HookRefused, 1428}.text(),
       {"the mouse could not be watched: Windows refused to install the mouse hook (Windows error code 1428)",
        "the mouse could not be watched: the system refused to install the mouse hook (system error code 1428)"}},
      {MouseWatchError{MouseWatchError::Reason::EndedEarly, 0}.text(),
       {"the mouse could not be watched: one of its threads ended before it was started (Windows error code 0)",
        "the mouse could not be watched: one of its threads ended before it was started (system error code 0)"}},
      {PowerError{0, PowerStage::OpenToken}.text(),
       {"the power action was not carried out: the token of the process could not be opened (Windows error code 0)",
        "the power action was not carried out: the token of the process could not be opened (system error code 0)"}},
      {PowerError{1300, PowerStage::EnablePrivilege}.text(),
       {"the power action was not carried out: the shutdown privilege could not be turned on (Windows error code 1300)",
        "the power action was not carried out: the shutdown privilege could not be turned on (system error code 1300)"}},
      {PowerError{120, PowerStage::Refused}.text(),
       {"the power action was not carried out: Windows refused the request (Windows error code 120)",
        "the power action was not carried out: the system refused the request (system error code 120)"}},
      {HotkeyError::already_registered().text(),
       {"the shortcut is already registered", "the shortcut is already registered"}},
      {HotkeyError::refused(87).text(),
       {"Windows refused to register the shortcut (error 87)", "the system refused to register the shortcut (error 87)"}},
      {HotkeyError::not_running().text(), {"the hotkey service is not running", "the hotkey service is not running"}},
      {TrayError{TrayError::Step::BadPicture, 0}.text(),
       {"the tray icon could not be shown: its picture has a bad size or does not match its size (Windows error code 0)",
        "the tray icon could not be shown: its picture has a bad size or does not match its size (system error code 0)"}},
      {TrayError{TrayError::Step::NoIcon, 1813}.text(),
       {"the tray icon could not be shown: Windows made no icon from its picture (Windows error code 1813)",
        "the tray icon could not be shown: the system made no icon from its picture (system error code 1813)"}},
      {TrayError{TrayError::Step::EndedEarly, 0}.text(),
       {"the tray icon could not be shown: its thread ended before the tray had started (Windows error code 0)",
        "the tray icon could not be shown: its thread ended before the tray had started (system error code 0)"}},
      {GuardError{GuardError::Reason::NotOurs}.text(),
       {"the window could not be guarded: it is not an open window of the calling thread",
        "the window could not be guarded: it is not an open window of the calling thread"}},
      {GuardError{GuardError::Reason::Refused}.text(),
       {"the window could not be guarded: Windows refused to set the window procedure",
        "the window could not be guarded: the system refused to set the window procedure"}},
      {GuardError{GuardError::Reason::Ending}.text(),
       {"the window could not be guarded: the calling thread is ending",
        "the window could not be guarded: the calling thread is ending"}},
      {WindowIconError{WindowIconError::Reason::BadPicture, 9}.text(),
       {"the windows have no icon of the app: its picture has a bad size or does not match its size",
        "the windows have no icon of the app: its picture has a bad size or does not match its size"}},
      {WindowIconError{WindowIconError::Reason::NoModule, 126}.text(),
       {"the windows have no icon of the app: the handle of the program could not be found (Windows error code 126)",
        "the windows have no icon of the app: the handle of the program could not be found (system error code 126)"}},
      {WindowIconError{WindowIconError::Reason::NoIcon, 0}.text(),
       {"the windows have no icon of the app: the program file gave none, and Windows made none from its picture "
        "(Windows gave no error code)",
        "the windows have no icon of the app: the program file gave none, and the system made none from its picture "
        "(the system gave no error code)"}},
      {OpenAddressError::from_code(0).text(),
       {"Windows did not open the address, and gave no error code",
        "the system did not open the address, and gave no error code"}},
      {OpenAddressError::from_code(2).text(),
       {"Windows did not open the address (error 2)", "the system did not open the address (error 2)"}},
      {OpenAddressError{OpenAddressError::Reason::NotHttps, 0}.text(),
       {"the address was not opened: it does not begin with https://",
        "the address was not opened: it does not begin with https://"}},
      {StartupError{StartupError::Operation::ReadSwitch, 5}.text(),
       {"Task Manager's switch of the startup entry could not be read (Windows error code 5)",
        "Task Manager's switch of the startup entry could not be read (system error code 5)"}},
      {StartupError{StartupError::Operation::DeleteCommand, 0}.text(),
       {"the command of the startup entry could not be deleted (Windows error code 0)",
        "the command of the startup entry could not be deleted (system error code 0)"}},
      {OverlayError::with_code(OverlayError::Reason::NoWindow, 1400).text(),
       {"the overlay for picking a location failed: its window could not be made (Windows error code 1400)",
        "the overlay for picking a location failed: its window could not be made (system error code 1400)"}},
      {OverlayError::with_code(OverlayError::Reason::NoFirstPaint, 0).text(),
       {"the overlay for picking a location failed: its window did not take the first picture",
        "the overlay for picking a location failed: its window did not take the first picture"}},
      {OverlayError::with_code(OverlayError::Reason::EndedEarly, 0).text(),
       {"the overlay for picking a location failed: its thread ended before the pick did",
        "the overlay for picking a location failed: its thread ended before the pick did"}},
      {OverlayError::with_code(OverlayError::Reason::Busy, 0).text(),
       {"the overlay for picking a location failed: another pick is running",
        "the overlay for picking a location failed: another pick is running"}},
      {InputError{InputError::Reason::Refused, 5}.text(),
       {"Windows refused the input (Windows error code 5)", "the system refused the input (system error code 5)"}},
      {InputError{InputError::Reason::Refused, 0}.text(),
       {"Windows refused the input (Windows gave no error code)",
        "the system refused the input (the system gave no error code)"}},
      {InputError{InputError::Reason::NoScreen, 0}.text(),
       {"the virtual screen has no size", "the virtual screen has no size"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected.here());
}

// Every reason of every record has its own wording: a new reason without a text would read as the
// fallback.
TEST(SystemText, EveryReasonHasItsOwnText) {
  for (int r = 0; r <= 2; ++r) EXPECT_NE(reason_text(static_cast<MouseWatchError::Reason>(r)), "an unknown reason");
  for (int r = 0; r <= 3; ++r) EXPECT_NE(stage_text(static_cast<PowerStage>(r)), "an unknown stage failed");
  for (int r = 0; r <= 6; ++r) EXPECT_NE(step_text(static_cast<TrayError::Step>(r)), "an unknown step failed");
  for (int r = 0; r <= 13; ++r) EXPECT_NE(reason_text(static_cast<OverlayError::Reason>(r)), "an unknown reason");
  for (int r = 0; r <= 5; ++r) {
    EXPECT_NE(operation_text(static_cast<StartupError::Operation>(r)), "the startup entry could not be used");
  }
}

}  // namespace
}  // namespace quelk
