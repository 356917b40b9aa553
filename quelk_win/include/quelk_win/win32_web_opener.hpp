#pragma once
// Opening an https address in the user's browser through the shell.

#include "quelk_sys/web_address.hpp"

namespace quelk::win {

// Opens an https address with the user's browser (ShellExecuteExW "open", no user interface of its
// own); NoCode or WithCode when Windows does not open it. Callers go through open_web_address, which
// refuses anything but https first.
class Win32WebOpener final : public WebOpener {
 public:
  Status<OpenAddressError> open(std::string_view https_address) override;
};

}  // namespace quelk::win
