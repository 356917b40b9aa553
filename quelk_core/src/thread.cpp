/*
 * Starts named threads with a set stack size on Windows or POSIX and wraps them in a movable
 * ThreadHandle. spawn_thread packs the name, the body and a shared done flag into a heap Start,
 * which the new thread takes over in run_start. run_start names the thread, runs the body and then
 * sets the flag. Both the Impl and the Start hold the flag, so the thread can still set it after
 * the handle has been detached. A handle ends either by join, which waits, or by detach, which the
 * destructor and move assignment call, so destruction does not wait for a running thread.
 */
#include "quelk_core/thread.hpp"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#else
#include <pthread.h>
#endif

namespace quelk {

struct ThreadHandle::Impl {
#ifdef _WIN32
  HANDLE thread = nullptr;
#else
  pthread_t thread{};
#endif
  bool joinable = false;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

namespace {

struct Start {
  std::string name;
  std::function<void()> body;
  std::shared_ptr<std::atomic<bool>> done;
};

void run_start(void* arg) {
  // Owning the Start here frees it when the thread ends; spawn_thread deletes it itself only when
  // no thread was made.
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  set_current_thread_name(start->name);
  start->body();
  // Release pairs with the acquire load in finished(), so a caller that sees true also sees what
  // the body wrote.
  start->done->store(true, std::memory_order_release);
}

#ifdef _WIN32
unsigned __stdcall thread_main(void* arg) {
  run_start(arg);
  return 0;
}
#else
void* thread_main(void* arg) {
  run_start(arg);
  return nullptr;
}
#endif

}  // namespace

std::string ThreadError::text() const {
#ifdef _WIN32
  return std::error_code(code, std::system_category()).message();
#else
  // pthread calls return errno values, so the generic category gives their message.
  return std::error_code(code, std::generic_category()).message();
#endif
}

void set_current_thread_name(const std::string& name) {
#ifdef _WIN32
  std::wstring wide(name.begin(), name.end());
  using SetDesc = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Looked up at run time: older systems lack it, and a name is only a help for debugging.
  if (auto fn = reinterpret_cast<SetDesc>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")))) {
    fn(GetCurrentThread(), wide.c_str());
  }
#else
  // Linux keeps at most 15 characters.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#endif
}

ThreadHandle::ThreadHandle(ThreadHandle&&) noexcept = default;
ThreadHandle& ThreadHandle::operator=(ThreadHandle&& other) noexcept {
  if (this != &other) {
    // The thread this handle held keeps running on its own; only other's thread is taken over.
    detach();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
ThreadHandle::~ThreadHandle() { detach(); }

bool ThreadHandle::joinable() const noexcept { return impl_ && impl_->joinable; }

void ThreadHandle::join() {
  if (!joinable()) return;
#ifdef _WIN32
  WaitForSingleObject(impl_->thread, INFINITE);
  CloseHandle(impl_->thread);
  impl_->thread = nullptr;
#else
  pthread_join(impl_->thread, nullptr);
#endif
  // Cleared so that a later join or detach does nothing.
  impl_->joinable = false;
}

void ThreadHandle::detach() {
  if (!joinable()) return;
#ifdef _WIN32
  CloseHandle(impl_->thread);
  impl_->thread = nullptr;
#else
  pthread_detach(impl_->thread);
#endif
  impl_->joinable = false;
}

bool ThreadHandle::finished() const noexcept { return impl_ && impl_->done->load(std::memory_order_acquire); }

Result<ThreadHandle, ThreadError> spawn_thread(const std::string& name, std::function<void()> body) {
  ThreadHandle handle;
  handle.impl_ = std::make_unique<ThreadHandle::Impl>();
  auto* start = new Start{name, std::move(body), handle.impl_->done};
#ifdef _WIN32
  // The C runtime's own start, so that its per-thread state is set up; the size is the reserve, as
  // the linker's stack setting is for the main thread.
  const std::uintptr_t thread = _beginthreadex(nullptr, static_cast<unsigned>(kThreadStackSize), &thread_main,
                                               start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == 0) {
    const DWORD code = GetLastError();
    delete start;
    // When no code was recorded, out of memory is reported so the error never holds zero.
    return err(ThreadError{static_cast<int>(code != 0 ? code : ERROR_NOT_ENOUGH_MEMORY)});
  }
  handle.impl_->thread = reinterpret_cast<HANDLE>(thread);
#else
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) {
    delete start;
    return err(ThreadError{rc});
  }
  pthread_attr_setstacksize(&attr, kThreadStackSize);
  const int rc = pthread_create(&handle.impl_->thread, &attr, &thread_main, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return err(ThreadError{rc});
  }
#endif
  handle.impl_->joinable = true;
  return handle;
}

}  // namespace quelk
