#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "quelk_core/channel.hpp"
#include "quelk_core/thread.hpp"

TEST(Thread, RunsTheBodyAndJoins) {
  std::atomic<int> ran{0};
  auto t = quelk::spawn_thread("worker", [&] { ran = 1; });
  ASSERT_TRUE(t.ok());
  t->join();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_TRUE(t->finished());
  EXPECT_FALSE(t->joinable());
}

TEST(Channel, DeliversInOrderAcrossThreads) {
  auto [tx, rx] = quelk::channel<int>();
  auto t = quelk::spawn_thread("sender", [tx = tx] {
    for (int i = 0; i < 100; ++i) tx.send(i);
  });
  ASSERT_TRUE(t.ok());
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
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(5)), std::nullopt);
  tx.send(7);
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(5)), 7);
}
