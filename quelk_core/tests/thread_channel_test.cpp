/*
 * Tests spawn_thread and channel. A helper asks the OS for the calling thread's name and stack
 * size and runs inside a spawned thread to confirm both match what spawn_thread set. The other
 * tests cover joining, a thread detached by being dropped, ordered delivery across threads, send
 * failing once the receiver is destroyed, and a timed receive on an empty channel.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "quelk_core/channel.hpp"
#include "quelk_core/thread.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

// What the system knows of the calling thread: its name and the size of its stack.
struct ThreadFacts {
  std::string name;
  std::size_t stack_size = 0;
};

// On Windows, GetThreadDescription is looked up at run time, so the binary still loads where it is
// absent; the name then stays empty. Each wide character is narrowed by a plain cast, so only
// ASCII names compare correctly. The stack size is the span between the two stack limits.
ThreadFacts current_thread_facts() {
  ThreadFacts facts;
#ifdef _WIN32
  using GetDesc = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  auto get = reinterpret_cast<GetDesc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR text = nullptr;
  if (get && SUCCEEDED(get(GetCurrentThread(), &text)) && text) {
    for (const wchar_t* c = text; *c; ++c) facts.name.push_back(static_cast<char>(*c));
    LocalFree(text);
  }
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  facts.stack_size = static_cast<std::size_t>(high - low);
#else
  // The 16-byte buffer covers the longest name pthreads allows plus its terminator. If
  // pthread_getattr_np fails, stack_size stays 0 and the size check fails.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  facts.name = name;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* base = nullptr;
    pthread_attr_getstack(&attr, &base, &facts.stack_size);
    pthread_attr_destroy(&attr);
  }
#endif
  return facts;
}

}  // namespace

TEST(Thread, StartsWithItsNameAndATwoMebibyteStack) {
  ThreadFacts seen;
  // The thread writes seen and the test reads it only after join, which orders the two accesses.
  auto t = quelk::spawn_thread("tray", [&] { seen = current_thread_facts(); });
  ASSERT_TRUE(t.ok()) << t.error().text();
  t->join();
  EXPECT_EQ(seen.name, "tray");
  EXPECT_EQ(seen.stack_size, quelk::kThreadStackSize);
}

TEST(Thread, DetachedThreadRunsToItsEnd) {
  auto [tx, rx] = quelk::channel<int>();
  {
    // tx is copied into the lambda, so the sender outlives the block. The bounded wait keeps the
    // test from hanging if the detached thread never sends.
    auto t = quelk::spawn_thread("detached", [tx = tx] { tx.send(5); });
    ASSERT_TRUE(t.ok());
  }  // dropped while joinable: detached
  EXPECT_EQ(rx.recv_for(std::chrono::seconds(10)), 5);
}

TEST(Thread, RunsTheBodyAndJoins) {
  std::atomic<int> ran{0};
  auto t = quelk::spawn_thread("worker", [&] { ran = 1; });
  ASSERT_TRUE(t.ok());
  t->join();
  EXPECT_EQ(ran.load(), 1);
  // After join, the handle reports finished and is no longer joinable.
  EXPECT_TRUE(t->finished());
  EXPECT_FALSE(t->joinable());
}

TEST(Channel, DeliversInOrderAcrossThreads) {
  auto [tx, rx] = quelk::channel<int>();
  auto t = quelk::spawn_thread("sender", [tx = tx] {
    for (int i = 0; i < 100; ++i) tx.send(i);
  });
  ASSERT_TRUE(t.ok());
  // recv blocks until each value arrives; equality with i proves FIFO order across the two
  // threads.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(rx.recv(), i);
  t->join();
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto pair = quelk::channel<int>();
  auto tx = pair.first;
  { auto rx = std::move(pair.second); }
  EXPECT_FALSE(tx.send(1));
}

TEST(Channel, TimedReceiveGivesNothingWhenEmpty) {
  auto [tx, rx] = quelk::channel<int>();
  // An empty channel yields nullopt after the 5 ms wait; once a value is queued, the same call
  // returns it.
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(5)), std::nullopt);
  tx.send(7);
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(5)), 7);
}
