// Packet exports on many threads: own objects and one shared object give the single-threaded results
// bit for bit, a deletion waits for an operation in progress, and deletions racing each other or any
// other export on the same reference are refused cleanly. Meant to run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "packets/packet_testing.h"
#include "packets/c2darray.h"
#include "packets/registry.h"
#include "packets/tree.h"

namespace wvk {
namespace {

using test::Array1D;
using test::HostBank;
using test::Packet;

// Everything a script read, as bits.
using Trace = std::vector<uint64_t>;

void Record(Trace& t, int32_t code) { t.push_back(static_cast<uint32_t>(code)); }
void Record(Trace& t, const std::vector<double>& v) {
  t.push_back(v.size());
  for (double x : v) {
    uint64_t b;
    std::memcpy(&b, &x, 8);
    t.push_back(b);
  }
}
void Record(Trace& t, const std::vector<int32_t>& v) {
  t.push_back(v.size());
  for (int32_t x : v) t.push_back(static_cast<uint32_t>(x));
}

// A life of one object: make, decompose, random splits, joins, reads and writes, reconstruct, delete.
Trace OwnObjectScript(uint32_t seed) {
  Trace t;
  HostBank bank(test::Bank(seed % 2 ? "db3" : "db2"));
  std::mt19937 rng(seed);
  for (int round = 0; round < 3; ++round) {
    Packet p;
    Record(t, p.Decompose(test::TestSignal(64 + static_cast<int32_t>(seed % 7), seed), 2 + round % 2, bank,
                          static_cast<int32_t>(seed % 3), 0, 0));
    for (int step = 0; step < 25; ++step) {
      const std::vector<int32_t> tree = p.Tree();
      Record(t, tree);
      const int32_t node = tree[rng() % tree.size()];
      const int32_t level = NodeLevel(node), index = node - (1 << level) + 1;
      switch (rng() % 4) {
        case 0:
          if (level < 5) Record(t, p.Split(level, index));
          break;
        case 1:
          if (node > 0) {
            const int32_t parent = (node - 1) / 2, pl = NodeLevel(parent);
            Record(t, p.Join(pl, parent - (1 << pl) + 1));
          }
          break;
        case 2: {
          std::vector<double> v = p.Read(level, index);
          for (double& x : v) x = -x;
          Record(t, p.Write(level, index, v));
          break;
        }
        default:
          Record(t, p.Read(level, index));
          Record(t, std::vector<double>{p.Entropy(node)});
      }
    }
    std::vector<double> out;
    Record(t, p.Reconstruct(out));
    Record(t, out);
  }
  return t;
}

TEST(Concurrency, ThreadsOnTheirOwnObjects) {
  constexpr int kThreads = 8;
  std::vector<Trace> serial(kThreads), parallel(kThreads);
  for (int i = 0; i < kThreads; ++i) serial[static_cast<std::size_t>(i)] = OwnObjectScript(100 + i);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&parallel, i] { parallel[static_cast<std::size_t>(i)] = OwnObjectScript(100 + i); });
  for (auto& th : threads) th.join();
  for (int i = 0; i < kThreads; ++i)
    EXPECT_EQ(parallel[static_cast<std::size_t>(i)], serial[static_cast<std::size_t>(i)]) << i;
}

// One thread's share of a shared object: it owns one node of level 3, splits it, reads its children
// and their entropies, joins it, and writes the node's original values back.
Trace SharedScript(Packet& p, int32_t index, int rounds) {
  Trace t;
  const std::vector<double> original = p.Read(3, index);
  for (int r = 0; r < rounds; ++r) {
    Record(t, p.Split(3, index));
    Record(t, p.Read(4, 2 * index));
    Record(t, p.Read(4, 2 * index + 1));
    const int32_t left = 15 + 2 * index;
    Record(t, std::vector<double>{p.Entropy(left), p.Entropy(left + 1), p.Entropy(7 + index)});
    Record(t, p.Join(3, index));
    Record(t, p.Read(3, index));
    Record(t, p.Write(3, index, original));
  }
  return t;
}

TEST(Concurrency, ThreadsOnOneSharedObject) {
  constexpr int kThreads = 8, kRounds = 20;
  HostBank bank(test::Bank("db2"));
  const std::vector<double> x = test::TestSignal(128, 5);
  Packet serialObject, sharedObject;
  ASSERT_EQ(serialObject.Decompose(x, 3, bank, 1, 3, 1.5), 0);
  ASSERT_EQ(sharedObject.Decompose(x, 3, bank, 1, 3, 1.5), 0);
  const auto terminals = sharedObject.Terminals();
  std::vector<Trace> serial(kThreads), parallel(kThreads);
  for (int i = 0; i < kThreads; ++i) serial[static_cast<std::size_t>(i)] = SharedScript(serialObject, i, kRounds);
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { parallel[static_cast<std::size_t>(i)] = SharedScript(sharedObject, i, kRounds); });
  // A reader of the whole tree meanwhile: every string it sees is a tree of the shared object.
  std::thread reader([&] {
    while (!stop.load()) {
      const std::vector<int32_t> tree = sharedObject.Tree();
      EXPECT_GE(tree.size(), 8u);
      EXPECT_LE(tree.size(), 16u);
    }
  });
  for (auto& th : threads) th.join();
  stop.store(true);
  reader.join();
  for (int i = 0; i < kThreads; ++i)
    EXPECT_EQ(parallel[static_cast<std::size_t>(i)], serial[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(sharedObject.Tree(), (std::vector<int32_t>{7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(sharedObject.Terminals(), terminals);
}

// A deletion started while an operation holds the object's lock waits for it.
TEST(Concurrency, DeleteWaitsForTheOperationInProgress) {
  uint32_t ref = 0;
  ASSERT_EQ(WvkWPacketRefMakeH(&ref), 0);
  PacketObject* object = FindReference(ref);
  ASSERT_NE(object, nullptr);
  object->lockObject->Lock();  // an operation in progress
  std::atomic<bool> deleted{false};
  std::thread deleter([&] {
    EXPECT_EQ(WvkWPacketRefDeleteH(ref), 0);
    deleted.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(deleted.load());
  // The operation may still use the object and the registry (the registry lock under the object's).
  EXPECT_EQ(FindReference(ref), object);
  object->lockObject->Unlock();
  deleter.join();
  EXPECT_TRUE(deleted.load());
  EXPECT_EQ(FindReference(ref), nullptr);
  EXPECT_EQ(WvkWPacketRefDeleteH(ref), -42226);
}

// Threads that start their work together, to make the races these tests look for likely.
void RunTogether(std::vector<std::function<void()>> work) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (auto& w : work)
    threads.emplace_back([&go, &w] {
      while (!go.load()) std::this_thread::yield();
      w();
    });
  go.store(true);
  for (auto& th : threads) th.join();
}

// Many threads deleting one reference at once: exactly one succeeds, the rest are refused.
TEST(Concurrency, SimultaneousDeletesOfOneReference) {
  constexpr int kThreads = 8, kRounds = 60;
  for (int round = 0; round < kRounds; ++round) {
    uint32_t ref = 0;
    ASSERT_EQ(WvkWPacketRefMakeH(&ref), 0);
    std::vector<int32_t> codes(kThreads, 1);
    std::vector<std::function<void()>> work;
    for (int i = 0; i < kThreads; ++i)
      work.emplace_back([&codes, ref, i] { codes[static_cast<std::size_t>(i)] = WvkWPacketRefDeleteH(ref); });
    RunTogether(std::move(work));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), 1) << round;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), -42226), kThreads - 1) << round;
    EXPECT_EQ(WvkWPacketRefDeleteH(ref), -42226);
  }
}

// Deletions racing every other packet export on the same reference. Each worker repeats a cycle of
// calls that all succeed on a live object whatever the other workers do; every call must succeed or be
// refused with -42226, a refused worker stays refused, and exactly one deletion succeeds. Even rounds
// split, join, read and write nodes of a full level-3 tree (each worker its own node), odd rounds
// decompose and reconstruct beside readers of the tree.
TEST(Concurrency, DeletesRacingOperationsOnTheSameReference) {
  constexpr int kWorkers = 4, kDeleters = 2, kRounds = 40;
  using Cycle = std::vector<std::function<int32_t()>>;
  HostBank bank(test::Bank("db2"));
  const std::vector<double> x = test::TestSignal(128, 9);
  std::mt19937 rng(7);
  for (int round = 0; round < kRounds; ++round) {
    Packet p;
    ASSERT_EQ(p.Decompose(x, 3, bank, 1, 3, 1.5), 0);
    ASSERT_EQ(p.Tree(), (std::vector<int32_t>{7, 8, 9, 10, 11, 12, 13, 14}));
    auto tree = [&p] {
      Array1D out;
      return WvkWPacketReadTreeStrH(p.ref, out.handle);
    };
    std::vector<Cycle> cycles;
    for (int w = 0; w < kWorkers; ++w) {
      auto v = std::make_shared<std::vector<double>>();
      if (round % 2 == 0) {
        cycles.push_back({[&p, w] { return p.Split(3, w); }, [&p, w, v] { return p.Read(4, 2 * w, *v); },
                          [&p, w] {
                            double e = 0;
                            return p.Entropy(0, 16 + 2 * w, e);
                          },
                          [&p, w] { return p.Join(3, w); }, [&p, w, v] { return p.Read(3, w, *v); },
                          [&p, w, v] { return p.Write(3, w, *v); }, tree});
      } else if (w == 0) {
        cycles.push_back({[&] { return p.Decompose(x, 3, bank, 1, 3, 1.5); }, [&p, v] { return p.Reconstruct(*v); }});
      } else {
        cycles.push_back({tree, [&p] {
                            double e = 0;
                            return p.Entropy(0, 0, e);
                          }});
      }
    }
    std::atomic<int> calls{0};
    std::atomic<int> bad{0};
    // The deleters wait for a random number of calls, so deletion lands anywhere in the workers'
    // cycles (also before the first call).
    const int deleteAfter = static_cast<int>(rng() % 60);
    std::vector<int32_t> deletes(kDeleters, 1);
    std::vector<std::function<void()>> work;
    for (const Cycle& cycle : cycles)
      work.emplace_back([&] {
        // Until a full cycle of calls after the first refusal.
        const int n = static_cast<int>(cycle.size());
        int refusedAt = -1;
        for (int step = 0; refusedAt < 0 || step < refusedAt + n; ++step) {
          const int32_t code = cycle[static_cast<std::size_t>(step % n)]();
          calls.fetch_add(1);
          if (code == -42226) {
            if (refusedAt < 0) refusedAt = step;
          } else if (code != 0 || refusedAt >= 0) {
            bad.fetch_add(1);
          }
        }
      });
    for (int d = 0; d < kDeleters; ++d)
      work.emplace_back([&, d] {
        while (calls.load() < deleteAfter) std::this_thread::yield();
        deletes[static_cast<std::size_t>(d)] = WvkWPacketRefDeleteH(p.ref);
      });
    RunTogether(std::move(work));
    EXPECT_EQ(bad.load(), 0) << round;
    EXPECT_EQ(std::count(deletes.begin(), deletes.end(), 0), 1) << round;
    EXPECT_EQ(std::count(deletes.begin(), deletes.end(), -42226), kDeleters - 1) << round;
    EXPECT_EQ(tree(), -42226);
    p.ref = 0;  // deleted by the test's own threads
  }
}

// Longer decompositions and reconstructions on many threads at once, each making and deleting its own
// objects, with the registry shared by all.
TEST(Concurrency, MakesAndDeletesBesideLongOperations) {
  constexpr int kThreads = 6;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  HostBank bank(test::Bank("db4"));
  const std::vector<double> x = test::TestSignal(4096, 3);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) {
        Packet p;
        if (p.Decompose(x, 3 + (i + round) % 3, bank) != 0) ++failures;
        std::vector<double> out;
        if (p.Reconstruct(out) != 0 || out.size() != x.size()) ++failures;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

// Reconstructions of one object while another thread decomposes signals of two lengths into it: the
// output is sized before the join, so a tree that changed in between must still give a whole
// reconstruction of one of the signals, never a block of the other's size.
TEST(Concurrency, ReconstructionWhileTheSignalLengthChanges) {
  HostBank bank(test::Bank("db4"));
  const std::vector<double> x = test::TestSignal(64, 5), y = test::TestSignal(96, 6);
  std::vector<double> rx, ry;
  {
    Packet serial;
    ASSERT_EQ(serial.Decompose(x, 2, bank), 0);
    ASSERT_EQ(serial.Reconstruct(rx), 0);
    ASSERT_EQ(serial.Decompose(y, 2, bank), 0);
    ASSERT_EQ(serial.Reconstruct(ry), 0);
  }
  Packet p;
  std::atomic<bool> done{false};
  std::thread decomposer([&] {
    for (int round = 0; round < 20000; ++round) p.Decompose(round % 2 ? y : x, 2, bank);
    done = true;
  });
  int64_t bad = 0;
  while (!done) {
    std::vector<double> out;
    const int32_t code = p.Reconstruct(out);
    if (code == 0 ? out != rx && out != ry : code != -42220 || !out.empty()) ++bad;
  }
  decomposer.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace wvk
