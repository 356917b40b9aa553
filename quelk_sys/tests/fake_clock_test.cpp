/*
 * Exercises FakeClock. Timers made from it read the clock's current instant. By default a wait
 * moves time straight to its deadline; after set_auto_advance(false) a wait blocks until another
 * thread advances the clock. In both modes a set stop flag ends the wait with false. Actions
 * registered with at() run as time passes their instant, so they can set the flag or move time
 * further.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "quelk_sys_testing/fake_clock.hpp"

namespace quelk::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(FakeClock, AutoAdvanceWaitsMoveTimeToTheDeadline) {
  FakeClock clock(seconds(100));
  clock.advance(milliseconds(5));
  std::unique_ptr<PreciseTimer> timer = clock.make_timer();
  // A timer starts at the clock's instant when it is made: 100 s plus the 5 ms advance.
  EXPECT_EQ(timer->start(), seconds(100) + milliseconds(5));
  std::atomic<bool> stop{false};

  struct Case {
    Duration deadline;
    bool reached;
    Duration elapsed_after;
  };
  // Deadlines count from the timer's start, so a reached deadline leaves elapsed equal to it: 10
  // ms moves time 10 ms, and 25 ms moves it 15 more.
  const Case cases[] = {
      {milliseconds(10), true, milliseconds(10)},
      {milliseconds(25), true, milliseconds(25)},
      {milliseconds(20), true, milliseconds(25)},  // passed already: returns at once, time stays
      {milliseconds(25), true, milliseconds(25)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timer->wait_until(c.deadline, stop), c.reached);
    EXPECT_EQ(timer->elapsed(), c.elapsed_after);
  }
  stop = true;
  EXPECT_FALSE(timer->wait_until(seconds(10), stop));  // a set flag wins, even before any wait
  EXPECT_EQ(timer->elapsed(), milliseconds(25));
  // Four waits from the loop plus the stopped one: a wait is recorded even when it returns at
  // once.
  EXPECT_EQ(clock.waits().size(), 5u);
}

TEST(FakeClock, ScheduledActionsRunAtTheirInstantAndCanStopTheWait) {
  FakeClock clock;
  std::unique_ptr<PreciseTimer> timer = clock.make_timer();
  std::atomic<bool> stop{false};
  std::vector<Duration> ran;
  clock.at(milliseconds(30), [&] { ran.push_back(clock.now()); });
  clock.at(milliseconds(10), [&] { ran.push_back(clock.now()); });
  clock.at(milliseconds(50), [&] {
    ran.push_back(clock.now());
    stop = true;
  });
  clock.at(milliseconds(70), [&] { ran.push_back(clock.now()); });

  EXPECT_FALSE(timer->wait_until(seconds(10), stop));
  EXPECT_EQ(clock.now(), milliseconds(50));  // ended where the flag was set
  EXPECT_EQ(ran, (std::vector<Duration>{milliseconds(10), milliseconds(30), milliseconds(50)}));

  // The action at 70 ms is still due; advance runs it.
  clock.advance(milliseconds(100));
  // Advancing from 50 ms by 100 ms passes 70 ms, so that action runs and sees the clock at its own
  // instant; the clock then ends at 150 ms.
  EXPECT_EQ(ran.back(), milliseconds(70));
  EXPECT_EQ(clock.now(), milliseconds(150));
}

TEST(FakeClock, AnActionCanMakeTheWaiterLate) {
  FakeClock clock;
  std::unique_ptr<PreciseTimer> timer = clock.make_timer();
  std::atomic<bool> stop{false};
  clock.at(milliseconds(5), [&] { clock.advance(milliseconds(600)); });
  // A wait that ends late still counts as reached, and elapsed shows the overshoot, 5 + 600 = 605
  // ms, not the deadline.
  EXPECT_TRUE(timer->wait_until(milliseconds(10), stop));
  EXPECT_EQ(timer->elapsed(), milliseconds(605));
}

TEST(FakeClock, ManualWaitsBlockUntilTimeIsMovedOrTheFlagIsSet) {
  FakeClock clock;
  clock.set_auto_advance(false);
  std::atomic<bool> stop{false};
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    auto timer = clock.make_timer();
    result = timer->wait_until(seconds(1), stop) ? 1 : 0;
  });
  // An advance made before the waiter has begun its wait would pass it by, so this blocks until
  // one wait is pending.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(milliseconds(999));
  EXPECT_EQ(result, -1);
  clock.advance(milliseconds(1));
  waiter.join();
  EXPECT_EQ(result, 1);

  std::thread stopped([&] {
    auto timer = clock.make_timer();
    result = timer->wait_until(seconds(60), stop) ? 1 : 0;
  });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  stop = true;  // nobody notifies the clock: the wait sees the flag by itself
  stopped.join();
  EXPECT_EQ(result, 0);
  // The stopped wait moved nothing: the clock still reads the 1 s reached by the earlier advances.
  EXPECT_EQ(clock.now(), seconds(1));
}

TEST(FakeClock, PriorityRaisesAnswerAsScripted) {
  FakeClock clock;
  EXPECT_EQ(clock.raise_thread_priority(), std::nullopt);
  clock.fail_priority(5);
  EXPECT_EQ(clock.raise_thread_priority(), 5u);
  EXPECT_EQ(clock.priority_raises(), 2u);
}

}  // namespace
}  // namespace quelk::testing
