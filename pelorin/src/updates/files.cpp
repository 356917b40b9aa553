/*
 * Wraps the few file operations that need the system's own calls. NewFile owns one open handle or
 * descriptor, with -1 meaning none, and can be moved but not copied. FileLock keeps a NewFile open
 * for as long as it lives, so dropping the lock closes the file and gives the lock up. The
 * remaining functions read or write a whole file, give the process id and find the temporary
 * folder.
 */
#include "updates/files.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace pelorin {

using quelk::err;

namespace {
FileFault fault_from_errno(int code) { return FileFault{std::generic_category().message(code), std::nullopt}; }
#ifdef _WIN32
FileFault fault_from_windows(DWORD code) {
  return FileFault{std::system_category().message(static_cast<int>(code)), static_cast<std::uint32_t>(code)};
}
#endif
}  // namespace

std::filesystem::path path_of(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

quelk::Result<NewFile, FileFault> NewFile::create(const std::filesystem::path& path) {
  NewFile f;
#ifdef _WIN32
  // CREATE_NEW fails when the file exists, and FILE_SHARE_READ lets other handles read it but not
  // write or delete it.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return err(fault_from_windows(GetLastError()));
  f.handle_ = reinterpret_cast<std::intptr_t>(h);
#else
  // O_EXCL with O_CREAT fails when the name exists; the new file is readable and writable by its
  // owner only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return err(fault_from_errno(errno));
  f.handle_ = fd;
#endif
  return f;
}

quelk::Result<FileLock, FileLock::Fault> FileLock::try_lock(const std::filesystem::path& path) {
  NewFile file;  // closing it gives the lock up
#ifdef _WIN32
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return err(Fault{fault_from_windows(GetLastError())});
  file.handle_ = reinterpret_cast<std::intptr_t>(h);
  OVERLAPPED at{};
  // Locks one byte at offset 0 without waiting; on any early return the NewFile destructor closes
  // the handle.
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD code = GetLastError();
    // Either of these two codes counts as another holder; any other code is a plain fault.
    return err(Fault{fault_from_windows(code), code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING});
  }
#else
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return err(Fault{fault_from_errno(errno)});
  file.handle_ = fd;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    return err(Fault{fault_from_errno(code), code == EWOULDBLOCK});
  }
#endif
  return FileLock(std::move(file));
}

// The source is left at -1 so its destructor closes nothing.
NewFile::NewFile(NewFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}
NewFile::~NewFile() { close(); }

void NewFile::close() {
  // -1 marks no handle, so a second close, or closing a moved-from file, does nothing.
  if (handle_ == -1) return;
#ifdef _WIN32
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
  ::close(static_cast<int>(handle_));
#endif
  handle_ = -1;
}

quelk::Status<FileFault> NewFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
#ifdef _WIN32
    DWORD wrote = 0;
    // Each call writes at most 2^30 bytes so the count fits a DWORD; the loop writes the rest.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), want, &wrote, nullptr))
      return err(fault_from_windows(GetLastError()));
#else
    const ssize_t wrote = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (wrote < 0) {
      // A write cut short by a signal is retried; a short write just advances past the bytes
      // written.
      if (errno == EINTR) continue;
      return err(fault_from_errno(errno));
    }
#endif
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return quelk::Unit{};
}

quelk::Result<std::string, FileFault> read_file_limited(const std::filesystem::path& path, std::uint64_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return err(FileFault{"the file could not be opened", std::nullopt});
  std::string out;
  char chunk[65536];
  while (in) {
    in.read(chunk, sizeof chunk);
    const auto n = static_cast<std::size_t>(in.gcount());
    // The check runs before appending, so a file of exactly limit bytes passes and one byte more
    // is refused.
    if (out.size() + n > limit) return err(FileFault{"the file is larger than " + std::to_string(limit) + " bytes", std::nullopt});
    out.append(chunk, n);
  }
  if (in.bad()) return err(FileFault{"the file could not be read", std::nullopt});
  return out;
}

quelk::Status<FileFault> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    const int code = errno;
    return err(code ? fault_from_errno(code) : FileFault{"the file could not be created", std::nullopt});
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing before the stream is checked makes a buffered write error show here, not in the
  // destructor.
  out.flush();
  if (!out) return err(FileFault{"the file could not be written", std::nullopt});
  return quelk::Unit{};
}

std::uint32_t current_process_id() noexcept {
#ifdef _WIN32
  return static_cast<std::uint32_t>(GetCurrentProcessId());
#else
  return static_cast<std::uint32_t>(::getpid());
#endif
}

std::optional<std::filesystem::path> system_temp_folder() {
#ifdef _WIN32
  using TempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
  wchar_t buffer[MAX_PATH + 2] = {};
  DWORD n = 0;
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    if (auto two = reinterpret_cast<TempPath2>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetTempPath2W"))))
      n = two(MAX_PATH + 1, buffer);
  }
  if (n == 0) n = GetTempPathW(MAX_PATH + 1, buffer);
  // A result larger than the buffer is the size it would need, so that case is refused like a
  // failure.
  if (n == 0 || n > MAX_PATH + 1) return std::nullopt;
  return std::filesystem::path(std::wstring(buffer, n));
#else
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  if (ec) return std::nullopt;
  return p;
#endif
}

}  // namespace pelorin
