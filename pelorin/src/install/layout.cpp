/*
 * Finds where the running program and its data lie. On Windows it reads the environment and the
 * module file name through the wide API, so that paths keep their UTF-16 text. Elsewhere it reads
 * the /proc/self/exe link and the narrow environment. data_folder() picks a base: APPDATA on
 * Windows, or XDG_CONFIG_HOME, else HOME plus /.config, on Linux. It falls back to the program
 * folder and then to the current folder, and always appends the application id.
 */
#include "install/layout.hpp"

#include "quelk_core/settings.hpp"
#include "quelk_sys/startup_entry.hpp"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace pelorin {
namespace {

#ifdef _WIN32
// A variable as Windows holds it, in UTF-16: the narrow runtime call gives it in the ANSI code page,
// which loses a user name outside it and names another folder.
std::optional<std::wstring> env_wide(const wchar_t* name) {
  // The first call, with no buffer, gives the size needed including the terminating null. A result
  // of 0 means the variable is absent or could not be read.
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  // For a 5-character value, size is 6 and this call returns 5. A longer value means the variable
  // grew between the two calls.
  const DWORD n = GetEnvironmentVariableW(name, value.data(), size);
  if (n == 0 || n >= size) return std::nullopt;  // empty, or changed meanwhile
  value.resize(n);
  return value;
}
#else
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}
#endif

}  // namespace

std::optional<std::filesystem::path> program_file() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A name that fills the whole buffer may have been cut, so it is refused rather than returned.
  if (n == 0 || n >= buffer.size()) return std::nullopt;
  buffer.resize(n);
  return std::filesystem::path(buffer);
#else
  std::error_code ec;
  // The link names the running program; an error or an empty result gives no path.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return std::nullopt;
  return self;
#endif
}

std::optional<std::filesystem::path> program_folder() {
  const auto file = program_file();
  if (!file) return std::nullopt;
  return file->parent_path();
}

std::filesystem::path data_folder(const std::optional<std::string>& base,
                                  const std::optional<std::filesystem::path>& program) {
  std::filesystem::path root;
  // The base text is read as UTF-8 bytes, and an empty base counts as absent.
  if (base && !base->empty())
    root = std::filesystem::path(std::u8string(base->begin(), base->end()));
  else if (program)
    root = *program;
  else
    root = ".";
  // The application id is appended in every case, including the fallback to the current folder.
  return root / std::filesystem::path(std::u8string(quelk::kAppId.begin(), quelk::kAppId.end()));
}

std::filesystem::path data_folder() {
#ifdef _WIN32
  // An APPDATA that is missing or empty falls back to the program folder, not to the current
  // folder.
  if (const std::optional<std::wstring> appdata = env_wide(L"APPDATA"); appdata && !appdata->empty())
    return std::filesystem::path(*appdata) / std::filesystem::path(std::u8string(quelk::kAppId.begin(), quelk::kAppId.end()));
  return data_folder(std::nullopt, program_folder());
#else
  std::optional<std::string> base = env_text("XDG_CONFIG_HOME");
  if (!base || base->empty()) {
    const std::optional<std::string> home = env_text("HOME");
    // With HOME=/home/a and no XDG_CONFIG_HOME, the base is /home/a/.config and the data folder is
    // /home/a/.config followed by the application id.
    if (home && !home->empty()) base = *home + "/.config";
  }
  return data_folder(base, program_folder());
#endif
}

}  // namespace pelorin
