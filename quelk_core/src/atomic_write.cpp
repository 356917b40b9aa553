#include "quelk_core/atomic_write.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "quelk_core/utf8.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quelk {

std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
  // The runtime's own conversion throws on a name with an unpaired surrogate, which Windows allows.
  const std::wstring& w = path.native();
  return utf8_of_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
#else
  return path.native();
#endif
}

namespace fs = std::filesystem;

std::string FileError::text() const {
  if (code == 0) return message;
  return message + " (os error " + std::to_string(code) + ")";
}

namespace {

#ifdef _WIN32

std::string narrow(const wchar_t* w, int n) {
  int size = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, w, n, out.data(), size, nullptr, nullptr);
  return out;
}

FileError os_error(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (n > 0 && buffer) message = narrow(buffer, static_cast<int>(n));
  if (buffer) LocalFree(buffer);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  if (message.empty()) message = "the system reported an error";
  return FileError{static_cast<std::int64_t>(code), std::move(message)};
}

FileError last_error() { return os_error(GetLastError()); }

#else

FileError os_error(int code) {
  return FileError{code, std::generic_category().message(code)};
}

FileError last_error() { return os_error(errno); }

#endif

FileError from_error_code(const std::error_code& ec) {
#ifdef _WIN32
  if (ec.category() == std::system_category()) return os_error(static_cast<DWORD>(ec.value()));
#endif
  return FileError{ec.value(), ec.message()};
}

// Renames `from` to `to`, replacing a file of that name.
Status<FileError> replace_file(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return err(last_error());
#else
  if (::rename(from.c_str(), to.c_str()) != 0) return err(last_error());
#endif
  return ok_unit();
}

// Renames the finished temporary file over the target and makes the new name last: a rename lives in
// the folder's entries, which the system may still hold in memory when the power goes.
Status<FileError> move_into_place(const fs::path& temp, const fs::path& target) {
#ifdef _WIN32
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return err(last_error());
#else
  if (auto moved = replace_file(temp, target); !moved) return moved;
  // The new file is in place and readable whatever becomes of the folder's flush, so a failed flush
  // is no failure of the write: the callers take an error for an unchanged target. A file system
  // that cannot flush a folder keeps a rename as it does.
  const fs::path folder = target.parent_path();
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
#endif
  return ok_unit();
}

void remove_quietly(const fs::path& path) {
#ifdef _WIN32
  DeleteFileW(path.c_str());
#else
  ::unlink(path.c_str());
#endif
}

#ifdef _WIN32

Status<FileError> write_temp(const fs::path& temp, std::string_view bytes) {
  // Whatever stands at the temporary path (a file left by an interrupted write, a link) is deleted,
  // never opened: opening it would write through a link into another file, or into every other name
  // of a file with more than one. The file is then made new for this write alone.
  if (!DeleteFileW(temp.c_str())) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return err(os_error(code));
  }
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return err(last_error());
  auto fail = [&](FileError e) -> Status<FileError> {
    CloseHandle(h);
    remove_quietly(temp);
    return err(std::move(e));
  };
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return fail(last_error());
    if (written == 0) return fail(FileError{0, "the file took no bytes"});
    bytes.remove_prefix(written);
  }
  if (!FlushFileBuffers(h)) return fail(last_error());
  if (!CloseHandle(h)) {
    auto e = last_error();
    remove_quietly(temp);
    return err(std::move(e));
  }
  return ok_unit();
}

#else

Status<FileError> write_temp(const fs::path& temp, std::string_view bytes) {
  // Whatever stands at the temporary path (a file left by an interrupted write, a link) is removed,
  // never opened: opening it would write through a link into another file, or into every other name
  // of a file with more than one. The file is then made new for this write alone.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return err(last_error());
  // The stored files hold what is the user's alone (the sharing device id, the installation id, the
  // recordings): no other user of the machine may read them. The umask may take bits from the mode
  // given at creation, so the mode is set on the open file too.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return err(last_error());
  auto fail = [&](FileError e) -> Status<FileError> {
    ::close(fd);
    remove_quietly(temp);
    return err(std::move(e));
  };
  if (::fchmod(fd, 0600) != 0) return fail(last_error());
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(last_error());
    if (n == 0) return fail(FileError{0, "the file took no bytes"});
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return fail(last_error());
  if (::close(fd) != 0) {
    auto e = last_error();
    remove_quietly(temp);
    return err(std::move(e));
  }
  return ok_unit();
}

#endif

}  // namespace

bool FileError::not_found() const noexcept {
#ifdef _WIN32
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
#else
  return code == ENOENT;
#endif
}

Result<std::string, FileError> read_whole_file(const fs::path& path) {
  try {
    std::string out;
#ifdef _WIN32
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return err(last_error());
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h, &size) && size.QuadPart > 0) out.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[65536];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(h, buffer, sizeof buffer, &got, nullptr)) {
        auto e = last_error();
        CloseHandle(h);
        return err(std::move(e));
      }
      if (got == 0) break;
      out.append(buffer, got);
    }
    CloseHandle(h);
#else
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return err(last_error());
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        auto e = last_error();
        ::close(fd);
        return err(std::move(e));
      }
      if (n == 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
#endif
    return out;
  } catch (const std::bad_alloc&) {
    return err(FileError{0, "the file does not fit in memory"});
  } catch (const std::length_error&) {
    return err(FileError{0, "the file does not fit in memory"});
  }
}

Status<FileError> write_through_temp(const fs::path& target, const fs::path& temp, std::string_view bytes) {
  const auto folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return err(from_error_code(ec));
  }
  if (auto written = write_temp(temp, bytes); !written) return written;
  if (auto moved = move_into_place(temp, target); !moved) {
    remove_quietly(temp);
    return moved;
  }
  return ok_unit();
}

Status<FileError> write_atomically(const fs::path& target, std::string_view bytes) {
  fs::path temp = target;
  temp += ".tmp";
  return write_through_temp(target, temp, bytes);
}

fs::path set_aside_path(const fs::path& path) {
  auto name = path.filename().native();
  using Char = fs::path::value_type;
  const auto dot = name.rfind(Char('.'));
  if (dot != decltype(name)::npos && dot > 0) name.resize(dot);
  static constexpr Char kExtension[] = {'.', 'u', 'n', 'r', 'e', 'a', 'd', 'a', 'b', 'l', 'e',
                                        '.', 'j', 's', 'o', 'n', 0};
  name += kExtension;
  return path.parent_path() / fs::path(name);
}

Result<fs::path, FileError> set_aside(const fs::path& path) {
  auto target = set_aside_path(path);
  if (auto moved = replace_file(path, target); !moved) return err(std::move(moved.error()));
  return target;
}

// ---- pretty writer ----

void PrettyWriter::next_line() {
  if (!has_member_.empty()) {
    if (has_member_.back()) out_ += ',';
    has_member_.back() = true;
  }
  out_ += '\n';
  out_.append(2 * has_member_.size(), ' ');
}

void PrettyWriter::write_quoted(std::string_view text) {
  if (auto q = json::quote(text)) {
    out_ += *q;
    return;
  }
  out_ += "\"\"";
  if (!error_) error_ = "a text is not valid UTF-8";
}

void PrettyWriter::write_key(std::string_view key) {
  next_line();
  write_quoted(key);
  out_ += ": ";
}

void PrettyWriter::open(char brace) {
  out_ += brace;
  has_member_.push_back(false);
}

void PrettyWriter::close(char brace) {
  if (has_member_.empty()) return;
  const bool had = has_member_.back();
  has_member_.pop_back();
  if (had) {
    out_ += '\n';
    out_.append(2 * has_member_.size(), ' ');
  }
  out_ += brace;
}

void PrettyWriter::begin_object() {
  if (!has_member_.empty()) next_line();
  open('{');
}

void PrettyWriter::end_object() { close('}'); }
void PrettyWriter::end_array() { close(']'); }

void PrettyWriter::write_u32_field(std::string_view key, std::uint32_t value) {
  write_key(key);
  out_ += std::to_string(value);
}

void PrettyWriter::write_i32_field(std::string_view key, std::int32_t value) {
  write_key(key);
  out_ += std::to_string(value);
}

void PrettyWriter::write_bool_field(std::string_view key, bool value) {
  write_key(key);
  out_ += value ? "true" : "false";
}

void PrettyWriter::write_text_field(std::string_view key, std::string_view value) {
  write_key(key);
  write_quoted(value);
}

void PrettyWriter::write_null_field(std::string_view key) {
  write_key(key);
  out_ += "null";
}

void PrettyWriter::begin_object_field(std::string_view key) {
  write_key(key);
  open('{');
}

void PrettyWriter::begin_array_field(std::string_view key) {
  write_key(key);
  open('[');
}

void PrettyWriter::write_i32_item(std::int32_t value) {
  next_line();
  out_ += std::to_string(value);
}

const json::Value* unique_entry(const std::vector<json::Member>& members, std::string_view key) noexcept {
  const json::Value* found = nullptr;
  for (const auto& m : members) {
    if (m.first != key) continue;
    if (found) return nullptr;
    found = &m.second;
  }
  return found;
}

}  // namespace quelk
