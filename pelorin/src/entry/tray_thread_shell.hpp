#pragma once
// The tray as the shell runs it on Windows: the thread "tray" over the system's tray window. The
// menu's choices reach the program through the tray actions, called on the tray thread; "Stop" and
// "Quit" set the stop flag of what runs before that.

#include <memory>
#include <string>

#include "entry/shell.hpp"
#include "quelk_core/result.hpp"
#include "quelk_sys/tray.hpp"

namespace pelorin {

// Starts the tray thread with the program's icon and the menu's labels. Why the tray could not start,
// with the system's error code and whether it had a taskbar at that moment, when it could not.
quelk::Result<std::shared_ptr<ShellTray>, TrayStartError> start_tray_thread(
    std::shared_ptr<quelk::TrayHostFactory> factory, const TrayMenuTexts& texts, TrayActions actions,
    Translate translate);

}  // namespace pelorin
