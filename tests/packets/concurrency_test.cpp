// Packet exports on many threads: own objects and one shared object give the single-threaded results
// bit for bit, and a deletion waits for an operation in progress. Meant to run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "packets/packet_testing.h"
#include "packets/registry_exports.h"
#include "packets/tree.h"

namespace wvk {
namespace {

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

}  // namespace
}  // namespace wvk
