// A table of the exports' outputs, one hash line per case, to compare builds bit for bit: the rows of a
// build before a change and after it must be identical. Calls the exports only, so that it builds
// against any version of the library:
//   bitcheck > after.txt; (built against the earlier library) bitcheck > before.txt; diff before.txt after.txt
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

namespace {

// The same index and seed give the same value on every run, so two builds see identical inputs. h
// stays below 2^32 and therefore converts to double exactly, which keeps the values in [-1, 1).
// The seed alone tells one signal from another of the same length.
std::vector<double> Signal(std::size_t n, uint32_t seed) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    uint64_t h = (uint64_t{i} * 0x9E3779B1u + seed) & 0xFFFFFFFFu;
    h ^= h >> 16;
    h = (h * 0x85EBCA6Bu) & 0xFFFFFFFFu;
    h ^= h >> 13;
    v[i] = static_cast<double>(h) / 2147483648.0 - 1.0;
    // About one value in 61 becomes a negative zero, h = 0 included, which would otherwise give
    // -1.0. The hashes read raw bytes, so a result that changes only the sign of a zero still
    // changes its row.
    if (h % 61 == 0) v[i] = -0.0;
  }
  return v;
}

// Takes each byte in by xor and then multiplies, wrapping modulo 2^64, so the order of the bytes
// counts as well as their values. Passing an earlier result as h chains several blocks into one
// hash; with n = 0 h comes back unchanged.
uint64_t Hash(const unsigned char* p, std::size_t n, uint64_t h = 1469598103934665603ull) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

uint64_t Hash1D(Float64ArrayHandle h) {
  int32_t n = DxrtSize1D(h);
  const auto* block = reinterpret_cast<const unsigned char*>(*h);
  // The block is a 4-byte length with the doubles directly behind it, so 3 elements make 4 + 3 * 8
  // = 28 bytes. The length is hashed too, and a negative one counts as no elements, leaving just
  // those 4 bytes.
  return Hash(block, 4 + static_cast<std::size_t>(n < 0 ? 0 : n) * 8);
}

uint64_t Hash2D(Float64Array2DHandle h) {
  int32_t s[2];
  std::memcpy(s, *h, 8);
  const auto* block = reinterpret_cast<const unsigned char*>(*h);
  // The two 4-byte sizes come first, then the doubles: 2 x 3 gives 8 + 6 * 8 = 56 bytes. Hashing
  // the sizes separates a 2 x 3 result from a 3 x 2 one with the same values. The product is
  // formed in 64 bits, since two int32 sizes can overflow 32; a negative size counts as no
  // elements.
  return Hash(block, 8 + static_cast<std::size_t>(s[0] < 0 || s[1] < 0 ? 0 : int64_t{s[0]} * s[1]) * 8);
}

void Images() {
  const struct { int32_t first, second; } filters[] = {{4, 4}, {8, 8}, {3, 5}, {16, 16}, {2, 7}};
  const struct { int32_t rows, cols; } sizes[] = {{1, 1}, {2, 9}, {7, 10}, {64, 33}, {131, 260}};
  uint32_t seed = 10;
  for (const auto& f : filters) {
    // Each declarator is complete before the next begins, so the seeds are taken in a fixed order:
    // lo gets 10 and hi 11 for the first pair, and its five images get 12 to 16. A filter or size
    // added in the middle shifts the seeds, and so the rows, of all cases after it.
    const dxrt::Array1D lo(Signal(f.first, seed++)), hi(Signal(f.second, seed++));
    for (const auto& z : sizes) {
      const std::vector<double> pixels = Signal(std::size_t(z.rows) * z.cols, seed++);
      dxrt::Array2D x(z.rows, z.cols, pixels);
      for (int32_t mode = 0; mode <= 7; ++mode) {
        for (int32_t phase = 0; phase <= 1; ++phase) {
          // Declared inside the loops, so no case starts with the bands or the image of the one
          // before it.
          dxrt::Array2D b[4], y;
          const int32_t code = WvkAnalysisFilterBank2DH(x.get(), lo.get(), hi.get(), mode, phase, b[0].get(),
                                                        b[1].get(), b[2].get(), b[3].get());
          // The bands are hashed whatever the code says, so a change in what a failing call leaves
          // behind shows as well. The casts match %llx, because uint64_t is a different type on
          // some platforms.
          std::printf("analysis %d,%d %dx%d mode %d phase %d: %d %016llx %016llx %016llx %016llx\n", f.first, f.second,
                      z.rows, z.cols, mode, phase, code, (unsigned long long)Hash2D(b[0].get()),
                      (unsigned long long)Hash2D(b[1].get()), (unsigned long long)Hash2D(b[2].get()),
                      (unsigned long long)Hash2D(b[3].get()));
          // Each set of bands is synthesised twice into the same y, first with the sizes given as
          // 0 x 0 and then with explicit ones: a 7 x 10 image asks for 4 x 4, a 64 x 33 one for 33
          // x 12.
          for (const auto& [rows, cols] : {std::pair{0, 0}, {z.rows / 2 + 1, z.cols / 3 + 1}}) {
            const int32_t s = WvkSynthesisFilterBank2DH(b[0].get(), b[1].get(), b[2].get(), b[3].get(), lo.get(),
                                                        hi.get(), phase, rows, cols, y.get());
            std::printf("synthesis %d,%d %dx%d mode %d phase %d out %dx%d: %d %016llx\n", f.first, f.second, z.rows,
                        z.cols, mode, phase, rows, cols, s, (unsigned long long)Hash2D(y.get()));
          }
        }
      }
    }
  }
  // The size of the benchmark image.
  const dxrt::Array1D lo(Signal(8, 1)), hi(Signal(8, 2));
  const std::vector<double> pixels = Signal(std::size_t{2048} * 2048, 3);
  dxrt::Array2D x(2048, 2048, pixels), b[4], y;
  const int32_t code =
      WvkAnalysisFilterBank2DH(x.get(), lo.get(), hi.get(), 1, 1, b[0].get(), b[1].get(), b[2].get(), b[3].get());
  const int32_t back =
      WvkSynthesisFilterBank2DH(b[0].get(), b[1].get(), b[2].get(), b[3].get(), lo.get(), hi.get(), 1, 0, 0, y.get());
  std::printf("image 2048x2048: %d %016llx %016llx %016llx %016llx; %d %016llx\n", code,
              (unsigned long long)Hash2D(b[0].get()), (unsigned long long)Hash2D(b[1].get()),
              (unsigned long long)Hash2D(b[2].get()), (unsigned long long)Hash2D(b[3].get()), back,
              (unsigned long long)Hash2D(y.get()));
}

void Multirate() {
  uint32_t seed = 100;
  for (const int32_t n : {1, 5, 100, 4097, 100003}) {
    const dxrt::Array1D x(Signal(n, seed++));
    for (const int32_t m : {1, 3, 4, 16, 23, 64}) {
      // p and q shrink with m through integer division: m = 64 gives 32 and 21 values, m = 3 gives
      // one each, and m = 1 leaves both empty. out is shared by all the calls for this m, so each
      // result has to be hashed before the next call.
      const dxrt::Array1D h(Signal(m, seed++)), p(Signal(m / 2, seed++)), q(Signal(m / 3, seed++)), out;
      for (const int32_t factor : {2, 3, 4, 7}) {
        // The step is 2 for factors above 2 and 1 otherwise: factor 2 runs phases 0 and 1, factors
        // 3 and 4 run 0 and 2, and factor 7 runs 0, 2, 4 and 6.
        for (int32_t phase = 0; phase<factor; phase += factor> 2 ? 2 : 1) {
          int32_t code = WvkDecimationFilterH(x.get(), h.get(), p.get(), q.get(), factor, phase, out.get());
          std::printf("decimation n %d m %d f %d ph %d: %d %016llx\n", n, m, factor, phase, code,
                      (unsigned long long)Hash1D(out.get()));
          code = WvkInterpolationFilterH(x.get(), h.get(), factor, phase, out.get());
          std::printf("interpolation n %d m %d f %d ph %d: %d %016llx\n", n, m, factor, phase, code,
                      (unsigned long long)Hash1D(out.get()));
        }
      }
      for (const int32_t D : {1, 2}) {
        // With n = 100, m = 16 and D = 2 this gives start 30 and count 70. For a signal shorter
        // than start the count goes negative, as with n = 5, m = 16, D = 1, where it is -10; the
        // call is made all the same and its code goes into the row.
        const int32_t start = (m - 1) * D, count = n - start;
        const int32_t code = WvkPolyPhaseFilterH(x.get(), h.get(), start, D, count, out.get());
        std::printf("polyphase n %d m %d D %d: %d %016llx\n", n, m, D, code, (unsigned long long)Hash1D(out.get()));
      }
    }
  }
  // A stream in blocks, the state carried.
  const std::vector<double> stream = Signal(20000, 7);
  // The 31 taps go with a state of 30 values, one fewer, which starts at zero. These arrays are
  // not const because s and next exchange their handles below.
  dxrt::Array1D h(Signal(31, 8)), s(std::vector<double>(30, 0.0)), next, out, P(std::vector<double>(30, 0.0));
  // Each block's code, output and state are folded into these running hashes, so two printed
  // values stand for all 20 blocks, and a difference in an early block carries through to the end.
  uint64_t dec = 0, poly = 0;
  for (int32_t b = 0; b < 20; ++b) {
    const dxrt::Array1D block(stream.data() + 1000 * b, 1000);
    int32_t code = WvkOnlineDecimationFilterH(block.get(), h.get(), s.get(), next.get(), nullptr, 3, 1, out.get());
    // next has to be hashed before the swap; after it, next holds the state that went into this
    // block.
    dec = Hash(reinterpret_cast<const unsigned char*>(&code), 4, dec ^ Hash1D(out.get()) ^ Hash1D(next.get()));
    std::swap(s.handle, next.handle);  // the owners trade handles, each still frees the one it holds
    // Here the state stays in one array: the same P is handed to every block, with no second array
    // to swap.
    code = WvkOnlinePolyPhaseFilterH(block.get(), h.get(), 30, 1, 1000, out.get(), P.get(), 1000, 0, nullptr);
    poly = Hash(reinterpret_cast<const unsigned char*>(&code), 4, poly ^ Hash1D(out.get()) ^ Hash1D(P.get()));
  }
  std::printf("online decimation: %016llx\nonline polyphase: %016llx\n", (unsigned long long)dec,
              (unsigned long long)poly);
}

void Cwt() {
  uint32_t seed = 200;
  for (const int32_t n : {1, 17, 1000, 4096}) {
    const dxrt::Array1D x(Signal(n, seed++));
    // The scales are deliberately unsorted and include a fractional one and one below 1.
    const dxrt::Array1D scales{1, 2, 3.5, 7, 16, 40, 64, 0.3};
    const dxrt::Array1D first, second;
    const dxrt::Array1D w(Signal(50, seed++));
    UserWavelet user{};
    user.delta = 0.125;
    // The struct takes w's handle and not its samples, so w must outlive every call that is given
    // user.
    user.samples = w.get();
    dxrt::Array2D out;
    FilterPair table{first.get(), second.get()};
    for (int32_t type = 0; type <= 3; ++type) {
      for (const int32_t step : {1, 3}) {
        const int32_t code = WvkConWaveletTransformH(x.get(), type, &user, scales.get(), step, out.get(), &table);
        std::printf("cwt n %d type %d step %d: %d %016llx %016llx\n", n, type, step, code,
                    (unsigned long long)Hash2D(out.get()), (unsigned long long)Hash1D(second.get()));
      }
    }
  }
}

// A hash of everything a packet object shows: the tree string, every terminal node's values and every
// entropy entry.
uint64_t HashPacket(uint32_t ref, Float64ArrayHandle scratch) {
  // The same start value as Hash uses by default; each item below is chained onto it, so the order
  // of the reads is part of the result.
  uint64_t h = 1469598103934665603ull;
  int32_t code = WvkWPacketReadTreeStrH(ref, scratch);
  const int32_t count = DxrtSize1D(scratch);
  h = Hash(reinterpret_cast<const unsigned char*>(&code), 4, h ^ Hash1D(scratch));
  std::vector<int32_t> nodes(static_cast<std::size_t>(count < 0 ? 0 : count));
  // The node numbers, int32 values behind the 4-byte count, must be copied out here because the
  // loop below reuses scratch for the coefficients. The test keeps memcpy from being given the
  // null pointer an empty vector may return.
  if (!nodes.empty()) std::memcpy(nodes.data(), reinterpret_cast<const unsigned char*>(*scratch) + 4, nodes.size() * 4);
  int32_t highest = 0;
  for (const int32_t node : nodes) {
    NodeAddress a{0, node, 0};
    code = WvkWPacketReadCoeffH(ref, &a, scratch);
    h = Hash(reinterpret_cast<const unsigned char*>(&code), 4, h ^ Hash1D(scratch));
    highest = std::max(highest, node);
  }
  // If node k has children 2k + 1 and 2k + 2, the bound is the right child of the highest terminal
  // node, so the entropies are read one generation past the tree: terminal nodes 7 to 14 give
  // reads of 0 to 30. With no nodes at all, 0 to 2 are still read.
  for (int32_t node = 0; node <= 2 * highest + 2; ++node) {
    NodeAddress a{0, node, 0};
    // Reset for each node, so that a read which writes nothing contributes a zero and not the
    // previous node's entropy.
    double e = 0;
    code = WvkWPacketReadEntropyH(ref, &a, &e);
    // The inner call takes in the code first, then the outer one the eight bytes of the value.
    h = Hash(reinterpret_cast<const unsigned char*>(&e), 8, Hash(reinterpret_cast<const unsigned char*>(&code), 4, h));
  }
  return h;
}

void Packets() {
  uint32_t seed = 300;
  const struct { int32_t first, second; } filters[] = {{8, 8}, {4, 6}, {2, 2}, {16, 16}, {3, 5}, {1, 2}};
  uint32_t ref = 0;
  WvkWPacketRefMakeH(&ref);  // one object throughout, as a caller that decomposes again and again
  const dxrt::Array1D scratch, out;
  for (const auto& f : filters) {
    const dxrt::Array1D lo(Signal(f.first, seed++)), hi(Signal(f.second, seed++));
    const dxrt::Array1D rlo(Signal(f.first, seed++)), rhi(Signal(f.second, seed++));
    FilterPair synthesis{rlo.get(), rhi.get()}, analysis{lo.get(), hi.get()};
    for (const int32_t n : {1, 2, 7, 64, 1000, 4097}) {
      const dxrt::Array1D x(Signal(n, seed++));
      for (const int32_t level : {0, 1, 3, 5}) {
        for (const int32_t mode : {0, 1, 2, 3, 5, 6}) {
          for (const int32_t type : {0, 1, 2, 3, 4, 5}) {
            const double p = type == 3 ? 1.5 : 0.25;
            int32_t code = WvkWPacketDecomposition1DH(ref, x.get(), level, mode, type, p, &synthesis, &analysis);
            // The hash is kept in a variable because the split below changes the object.
            // HashPacket also overwrites scratch, and the order in which printf's arguments are
            // evaluated is unspecified, so the three hashes cannot move into that call.
            const uint64_t tree = HashPacket(ref, scratch.get());
            // Split the first terminal node and the last, join one level up, then reconstruct.
            NodeAddress first{level, 0, 0}, last{level, (1 << level) - 1, 0}, up{level > 0 ? level - 1 : 0, 0, 0};
            // At level 3 these are nodes 0 and 7, and the join then takes node 0 of level 2, the
            // parent of the first. At level 0 both addresses are the root, so the second split
            // asks again for the node the first has just been given.
            const int32_t s1 = WvkWPacketSplit1DH(ref, &first), s2 = WvkWPacketSplit1DH(ref, &last);
            const uint64_t split = HashPacket(ref, scratch.get());
            const int32_t j = WvkWPacketJoin1DH(ref, &up);
            const uint64_t joined = HashPacket(ref, scratch.get());
            const int32_t r = WvkWPacketReconstruction1DH(ref, out.get());
            std::printf(
                "packet %d,%d n %d level %d mode %d type %d: %d %016llx; %d %d %016llx; %d %016llx; %d %016llx\n",
                f.first, f.second, n, level, mode, type, code, (unsigned long long)tree, s1, s2,
                (unsigned long long)split, j, (unsigned long long)joined, r, (unsigned long long)Hash1D(out.get()));
            // True once for each filter pair and length, which adds 36 rows to the table.
            if (type == 5 && level == 5 && mode == 1) {
              // After a reconstruction the object holds the root: decompose that again.
              code = WvkWPacketDecomposition1DH(ref, out.get(), 2, mode, 0, 0, &synthesis, &analysis);
              std::printf("packet again: %d %016llx\n", code, (unsigned long long)HashPacket(ref, scratch.get()));
            }
          }
        }
      }
    }
  }
  // The benchmark's sizes: one level of 2^20 and a tree of 2^18 to level 6.
  const dxrt::Array1D lo(Signal(8, 1)), hi(Signal(8, 2)), rlo(Signal(8, 3)), rhi(Signal(8, 4));
  FilterPair synthesis{rlo.get(), rhi.get()}, analysis{lo.get(), hi.get()};
  for (const auto& [n, level, mode, type] : {std::array{1 << 20, 1, 0, 5}, std::array{1 << 18, 6, 1, 0}}) {
    const dxrt::Array1D x(Signal(static_cast<std::size_t>(n), seed++));
    // The second round repeats the call on an object that has already been through a decomposition
    // and a reconstruction, so its row shows whether anything left over affects the result.
    for (int32_t round = 0; round < 2; ++round) {
      const int32_t code = WvkWPacketDecomposition1DH(ref, x.get(), level, mode, type, 0.0, &synthesis, &analysis);
      const uint64_t tree = HashPacket(ref, scratch.get());
      const int32_t r = WvkWPacketReconstruction1DH(ref, out.get());
      std::printf("packet n %d level %d round %d: %d %016llx %d %016llx\n", n, level, round, code,
                  (unsigned long long)tree, r, (unsigned long long)Hash1D(out.get()));
    }
  }
  WvkWPacketRefDeleteH(ref);
}

void Denoise() {
  uint32_t seed = 400;
  // The const holds the owner to its handle; the exports still write to the block behind it. One
  // array serves every call, so results of different lengths follow each other in it.
  const dxrt::Array1D out;
  const struct { int32_t first, second; } filters[] = {{8, 8}, {4, 6}, {2, 2}, {5, 3}, {1, 1}};
  for (const auto& f : filters) {
    const dxrt::Array1D lo(Signal(f.first, seed++)), hi(Signal(f.second, seed++));
    const dxrt::Array1D rlo(Signal(f.first, seed++)), rhi(Signal(f.second, seed++));
    FilterPair analysis{lo.get(), hi.get()}, synthesis{rlo.get(), rhi.get()};
    for (const int32_t n : {1, 2, 9, 100, 1001, 5000}) {
      std::vector<double> v = Signal(static_cast<std::size_t>(n), seed++);
      // Weak noise on a staircase that climbs by 1 every 32 samples and wraps after 3: sample 100
      // is on step 3, sample 128 back on 0. Signals of up to 32 samples stay on step 0.
      for (int32_t i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = 0.1 * v[static_cast<std::size_t>(i)] + ((i >> 5) & 3);
      const dxrt::Array1D x(v);
      for (const int32_t levels : {0, 1, 4}) {
        for (int32_t rule = 0; rule <= 3; ++rule) {
          for (int32_t scaling = 0; scaling <= 2; ++scaling) {
            for (const int32_t mode : {0, 1, 2, 5}) {
              for (uint32_t phase = 0; phase <= 1; ++phase) {
                for (uint32_t approximation = 0; approximation <= 2; ++approximation) {
                  // Derived rather than looped over, which halves the rows while both values still
                  // occur for each rule: rule 1 with scaling 1 and mode 0 gives 0, with scaling 2
                  // it gives 1.
                  const int32_t soft = (rule + scaling + mode) % 2;
                  const int32_t code = WvkDeNoise1DH(x.get(), levels, rule, soft, scaling, mode, &analysis, &synthesis,
                                                     phase, approximation, out.get());
                  std::printf(
                      "denoise %d,%d n %d L %d rule %d soft %d scaling %d mode %d phase %u approx %u: %d %016llx\n",
                      f.first, f.second, n, levels, rule, soft, scaling, mode, phase, approximation, code,
                      (unsigned long long)Hash1D(out.get()));
                }
              }
            }
          }
        }
      }
    }
  }
  // The benchmark's size.
  const dxrt::Array1D lo(Signal(8, 1)), hi(Signal(8, 2)), rlo(Signal(8, 3)), rhi(Signal(8, 4));
  FilterPair analysis{lo.get(), hi.get()}, synthesis{rlo.get(), rhi.get()};
  std::vector<double> v = Signal(std::size_t{1} << 20, seed++);
  // Eight steps of 16384 samples each, from -3.5 to 3.5, repeating every 131072 samples; sample
  // 20000 is on the second step, at -2.5.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.1 * v[i] + static_cast<double>((i >> 14) & 7) - 3.5;
  const dxrt::Array1D x(v);
  for (int32_t rule = 0; rule <= 3; ++rule) {
    for (int32_t round = 0; round < 2; ++round) {
      const int32_t code = WvkDeNoise1DH(x.get(), 10, rule, 1, 2, 1, &analysis, &synthesis, 1, 0, out.get());
      std::printf("denoise 2^20 rule %d round %d: %d %016llx\n", rule, round, code,
                  (unsigned long long)Hash1D(out.get()));
    }
  }
}

}  // namespace

// The parts share no state and each starts from its own seed, so a change to one leaves the rows
// of the others alone. The exit status is 0 even when exports return error codes; those appear
// only in the printed rows, and the verdict comes from comparing two tables.
int main() {
  Images();
  Multirate();
  Cwt();
  Packets();
  Denoise();
  return 0;
}
