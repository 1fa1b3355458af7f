// core/platform.h: the recursive locks that packet objects and their registry use, on the platform's
// threads (the platform's own RecursiveLock and std::recursive_mutex, winpthread under MinGW), and the
// memory queries.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/platform.h"

#if !defined(_WIN32)
#  include <sys/resource.h>
#endif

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

TEST(PlatformMemory, AvailableIsPositiveAndAtMostThePhysicalMemory) {
  const int64_t physical = platform::PhysicalMemory(), available = platform::AvailableMemory();
  EXPECT_GT(physical, 0);
  EXPECT_GT(available, 0);
  EXPECT_LE(available, physical);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#  define WVK_TEST_SANITIZED 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#    define WVK_TEST_SANITIZED 1
#  endif
#endif
#if !defined(_WIN32) && !defined(WVK_TEST_SANITIZED)
// An address-space limit counts with what is already mapped: 64 MiB beyond the mapped size leave at
// most 64 MiB. (The sanitizers reserve more address space than any such limit allows.)
TEST(PlatformMemory, AnAddressSpaceLimitCountsLessWhatIsMapped) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  rlimit tight = old;
  FILE* status = std::fopen("/proc/self/status", "r");
  ASSERT_NE(status, nullptr);
  long long mappedKb = -1;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "VmSize: %lld", &mappedKb) == 1) break;
  std::fclose(status);
  ASSERT_GT(mappedKb, 0);
  tight.rlim_cur = static_cast<rlim_t>(mappedKb * 1024 + (int64_t{64} << 20));
  if (old.rlim_max != RLIM_INFINITY && tight.rlim_cur > old.rlim_max) GTEST_SKIP() << "hard limit too low";
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  const int64_t limited = platform::AvailableMemory();
  ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
  EXPECT_LE(limited, int64_t{64} << 20);
  EXPECT_GE(limited, int64_t{32} << 20) << "only what the test itself mapped since comes off";
}
#endif

}  // namespace
}  // namespace wvk
