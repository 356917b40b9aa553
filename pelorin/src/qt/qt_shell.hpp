#pragma once
// The program's shell over Qt: the application object, the QML engine and the ten windows, the tray
// icon with its menu, notice boxes, and the program's icon on every window.

#include <memory>
#include <string>

#include "entry/shell.hpp"
#include "quelk_core/result.hpp"
#include "quelk_sys/tray.hpp"

namespace pelorin {

// Makes the application object. On Linux it is made only where an X display answers; without one the
// error says how to run the program. `system_tray` is the system services' tray window, which the
// tray uses where it runs on a thread of its own (Windows). `ops` are the system's window operations,
// whose guards see the windows' events through the toolkit.
quelk::Result<std::unique_ptr<Toolkit>, std::string> make_qt_toolkit(
    int& argc, char** argv, std::shared_ptr<quelk::TrayHostFactory> system_tray, std::shared_ptr<quelk::WindowOps> ops);

// Notice boxes, each owned by the shown window of the native handle it is given.
std::shared_ptr<NoticePresenter> make_qt_notices();

// Why no X display can be used, or nothing when one answers (Linux; always nothing elsewhere).
std::optional<std::string> display_problem();

}  // namespace pelorin
