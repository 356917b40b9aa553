/*
 * Converts between UTF-8 and UTF-16 in two passes: one call to measure the output, then one call
 * to fill a buffer of that size.
 */
#include "win32_text.hpp"

#include <windows.h>

namespace quelk::win {

std::string utf16_to_utf8(std::wstring_view text) {
  // An empty input returns at once, because a size query on zero units would report 0 as if it
  // were a failure.
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  // A failed size query gives an empty string, and the second call is skipped.
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  }
  return out;
}

std::wstring utf8_to_utf16(std::string_view text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

}  // namespace quelk::win
