/*
 * Opens an address with the shell's "open" verb. SEE_MASK_NOASYNC makes the call finish its work
 * before returning, and SEE_MASK_FLAG_NO_UI suppresses the shell's error dialogs. A failure's
 * last-error code is mapped by OpenAddressError::from_code.
 */
#include "quelk_win/win32_web_opener.hpp"

#include <windows.h>
#include <shellapi.h>

#include "win32_text.hpp"

namespace quelk::win {

Status<OpenAddressError> Win32WebOpener::open(std::string_view https_address) {
  const std::wstring file = utf8_to_utf16(https_address);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  SetLastError(0);
  if (ShellExecuteExW(&info)) return ok_unit();
  return err(OpenAddressError::from_code(static_cast<std::uint32_t>(GetLastError())));
}

}  // namespace quelk::win
