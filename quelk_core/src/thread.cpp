#include "quelk_core/thread.hpp"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quelk {

struct ThreadHandle::Impl {
  pthread_t thread{};
  bool joinable = false;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

namespace {

struct Start {
  std::string name;
  std::function<void()> body;
  std::shared_ptr<std::atomic<bool>> done;
};

void* thread_main(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  set_current_thread_name(start->name);
  start->body();
  start->done->store(true, std::memory_order_release);
  return nullptr;
}

}  // namespace

std::string ThreadError::text() const { return std::error_code(code, std::generic_category()).message(); }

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
    detach();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
ThreadHandle::~ThreadHandle() { detach(); }

bool ThreadHandle::joinable() const noexcept { return impl_ && impl_->joinable; }

void ThreadHandle::join() {
  if (!joinable()) return;
  pthread_join(impl_->thread, nullptr);
  impl_->joinable = false;
}

void ThreadHandle::detach() {
  if (!joinable()) return;
  pthread_detach(impl_->thread);
  impl_->joinable = false;
}

bool ThreadHandle::finished() const noexcept { return impl_ && impl_->done->load(std::memory_order_acquire); }

Result<ThreadHandle, ThreadError> spawn_thread(const std::string& name, std::function<void()> body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return err(ThreadError{rc});
  pthread_attr_setstacksize(&attr, kThreadStackSize);
  ThreadHandle handle;
  handle.impl_ = std::make_unique<ThreadHandle::Impl>();
  auto* start = new Start{name, std::move(body), handle.impl_->done};
  int rc = pthread_create(&handle.impl_->thread, &attr, &thread_main, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return err(ThreadError{rc});
  }
  handle.impl_->joinable = true;
  return handle;
}

}  // namespace quelk
