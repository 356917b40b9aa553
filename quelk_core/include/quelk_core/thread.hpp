#pragma once
// Threads of this program: each has a name (seen in debuggers and crash reports) and a 2 MiB stack.

#include <functional>
#include <memory>
#include <string>

#include "quelk_core/result.hpp"

namespace quelk {

inline constexpr std::size_t kThreadStackSize = 2u * 1024u * 1024u;

struct ThreadError {
  int code = 0;  // the thread library's code: errno-style, on Windows the system's error code
  std::string text() const;
};

// A started thread. Dropping a joinable handle detaches the thread: threads that the program leaves
// running at exit are left on purpose.
class ThreadHandle {
 public:
  ThreadHandle() = default;
  ThreadHandle(ThreadHandle&&) noexcept;
  ThreadHandle& operator=(ThreadHandle&&) noexcept;
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;
  ~ThreadHandle();

  bool joinable() const noexcept;
  void join();
  void detach();
  // True once the thread's body has returned (join will not block).
  bool finished() const noexcept;

 private:
  friend Result<ThreadHandle, ThreadError> spawn_thread(const std::string&, std::function<void()>);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Starts body on a new thread named `name`. On failure nothing runs.
Result<ThreadHandle, ThreadError> spawn_thread(const std::string& name, std::function<void()> body);

// Names the calling thread (for threads the program did not start itself).
void set_current_thread_name(const std::string& name);

}  // namespace quelk
