#pragma once
// Small file operations of the updater that the standard library does not offer: a file created only
// when no file of that name exists (the framework's lock, the unpacked program files), written and
// shared with readers only, and the process id and time stamp of temporary names.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "install/layout.hpp"
#include "quelk_core/result.hpp"

namespace pelorin {

struct FileFault {
  std::string text;
  std::optional<std::uint32_t> os_code;  // the Windows error code
};

// A file made new (an existing file of that name is an error), open for writing; other programs may
// only read it meanwhile. Dropping it closes it.
class NewFile {
 public:
  static quelk::Result<NewFile, FileFault> create(const std::filesystem::path& path);
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();
  quelk::Status<FileFault> write(std::string_view bytes);
  void close();

 private:
  friend class FileLock;
  NewFile() = default;
  std::intptr_t handle_ = -1;
};

// A lock on a file that the system gives up when the process ends, however it ends: a file left behind
// by a process that crashed locks nothing. The file is opened or created and never deleted (a process
// that opened it could otherwise lock a file that the next one cannot see).
class FileLock {
 public:
  // The lock, or the fault; a lock that another holder keeps gives `held_elsewhere`.
  struct Fault {
    FileFault fault;
    bool held_elsewhere = false;
  };
  static quelk::Result<FileLock, Fault> try_lock(const std::filesystem::path& path);

 private:
  explicit FileLock(NewFile file) : file_(std::move(file)) {}
  NewFile file_;
};

// The whole file, refused above `limit` bytes.
quelk::Result<std::string, FileFault> read_file_limited(const std::filesystem::path& path, std::uint64_t limit);
// Writes (creating or replacing) the file with the bytes.
quelk::Status<FileFault> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

std::uint32_t current_process_id() noexcept;

// The system's temporary folder (Windows: GetTempPath2W where present, else GetTempPathW).
std::optional<std::filesystem::path> system_temp_folder();

// A UTF-8 name as a path (path_text, install/layout.hpp, goes the other way).
std::filesystem::path path_of(std::string_view utf8);

}  // namespace pelorin
