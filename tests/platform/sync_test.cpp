// The lock and condition variable the packing threads hand work through:
// waits give the lock up while asleep, wake-ups reach the waiters, and the
// lock keeps counts exact. A fault here shows as a wrong count or a hang.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sync.h"

namespace tolvane::platform {
namespace {

TEST(Sync, HandsWorkBackAndForthInOrder) {
  Mutex mu;
  ConditionVariable toWorker, toMain;
  int next = 0;  // the job waiting for the worker, 0 when none
  std::vector<int> seen;
  constexpr int kRounds = 2000;
  std::thread worker([&] {
    for (int i = 1; i <= kRounds; ++i) {
      std::unique_lock<Mutex> lock(mu);
      toWorker.wait(lock, [&] { return next != 0; });
      seen.push_back(next);
      next = 0;
      lock.unlock();
      toMain.notify_one();
    }
  });
  for (int i = 1; i <= kRounds; ++i) {
    {
      std::lock_guard<Mutex> lock(mu);
      next = i;
    }
    toWorker.notify_one();
    std::unique_lock<Mutex> lock(mu);
    toMain.wait(lock, [&] { return next == 0; });
  }
  worker.join();
  ASSERT_EQ(seen.size(), size_t{kRounds});
  for (int i = 0; i < kRounds; ++i) ASSERT_EQ(seen[i], i + 1);
}

TEST(Sync, NotifyAllWakesEveryWaiter) {
  Mutex mu;
  ConditionVariable go, arrived;
  bool started = false;
  int waiting = 0, woken = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      std::unique_lock<Mutex> lock(mu);
      ++waiting;
      arrived.notify_one();
      go.wait(lock, [&] { return started; });
      ++woken;
    });
  }
  {
    std::unique_lock<Mutex> lock(mu);
    arrived.wait(lock, [&] { return waiting == 4; });
    started = true;
  }
  go.notify_all();
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken, 4);
}

TEST(Sync, LockKeepsCountsExactAndTryLockSeesItTaken) {
  Mutex mu;
  long count = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 20000; ++j) {
        std::lock_guard<Mutex> lock(mu);
        ++count;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(count, 80000);

  std::lock_guard<Mutex> held(mu);
  bool took = true;
  std::thread([&] { took = mu.try_lock(); }).join();
  EXPECT_FALSE(took);
}

}  // namespace
}  // namespace tolvane::platform
