/*
 * Races threads on Signal and WaitGroup and checks totals that hold in any interleaving: one
 * successful Fire, four released waiters, three finished tasks.
 */
#include "platform/sync/signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/sync/wait_group.h"

namespace platform {
namespace {

TEST(Signal, FiresOnceAndReleasesEveryWaiter) {
  Signal signal;
  EXPECT_FALSE(signal.Fired());
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; i++) waiters.emplace_back([&] { signal.Wait(); released++; });
  std::atomic<int> firsts{0};
  std::vector<std::thread> firers;
  for (int i = 0; i < 4; i++) firers.emplace_back([&] { if (signal.Fire()) firsts++; });
  for (auto& t : firers) t.join();
  // The join is part of the check: a waiter that missed the Fire would hang here.
  for (auto& t : waiters) t.join();
  EXPECT_EQ(firsts, 1);
  EXPECT_EQ(released, 4);
  EXPECT_TRUE(signal.Fired());
  signal.Wait();  // returns at once once fired
}

TEST(WaitGroup, WaitReturnsWhenEveryTaskIsDone) {
  WaitGroup group;
  group.Wait();  // zero: returns at once
  group.Add(3);
  std::atomic<int> finished{0};
  std::vector<std::thread> tasks;
  for (int i = 0; i < 3; i++) tasks.emplace_back([&] { finished++; group.Done(); });
  group.Wait();
  // Each task counts itself before it calls Done, so all three increments are visible once Wait
  // returns.
  EXPECT_EQ(finished, 3);
  for (auto& t : tasks) t.join();
}

}  // namespace
}  // namespace platform
