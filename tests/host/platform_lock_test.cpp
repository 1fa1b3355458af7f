// The recursive locks that packet objects and their registry use, on the platform's threads: the
// platform's own RecursiveLock and std::recursive_mutex (winpthread under MinGW).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "host/platform.h"

namespace wvk {
namespace {

struct PlatformLock {
  platform::RecursiveLock lock;
  void Lock() { lock.Lock(); }
  void Unlock() { lock.Unlock(); }
};

struct StdLock {
  std::recursive_mutex lock;
  void Lock() { lock.lock(); }
  void Unlock() { lock.unlock(); }
};

template <typename L>
class RecursiveLockTest : public ::testing::Test {};
using Locks = ::testing::Types<PlatformLock, StdLock>;
TYPED_TEST_SUITE(RecursiveLockTest, Locks);

// The owner takes the lock again and again; another thread gets it only once every hold is released.
TYPED_TEST(RecursiveLockTest, OwnerRetakesAndOthersWait) {
  TypeParam l;
  std::atomic<int> entered{0};
  l.Lock();
  l.Lock();
  l.Lock();
  std::thread other([&] {
    l.Lock();
    entered.fetch_add(1);
    l.Unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(entered.load(), 0);
  l.Unlock();
  l.Unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(entered.load(), 0) << "released before the last unlock";
  l.Unlock();
  other.join();
  EXPECT_EQ(entered.load(), 1);
}

// Nested holds from several threads at once: every increment of a plain counter survives.
TYPED_TEST(RecursiveLockTest, NestedHoldsExcludeOtherThreads) {
  TypeParam l;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        l.Lock();
        l.Lock();
        const long seen = counter;
        counter = seen + 1;
        l.Unlock();
        l.Unlock();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 4 * 20000);
}

}  // namespace
}  // namespace wvk
