// Every kernel of every instruction set the processor has against the scalar table, bit for bit, and the choice of
// table.
#include "kernels/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace wvk::kernels {
namespace {

using Vec = std::vector<double>;

// Values of every kind: ordinary, signed zeros, subnormals, infinities and NaN, so that a lane that
// took another path (or a fused multiply-add) would show.
Vec Mixed(std::mt19937& rng, std::size_t n) {
  std::uniform_real_distribution<double> u(-1, 1);
  const double specials[] = {0.0,
                             -0.0,
                             4.9e-324,
                             -1e-310,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             1e300,
                             1.0 / 3.0};
  Vec v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = rng() % 23 == 0 ? specials[rng() % 9] : u(rng) * 1e3;
  return v;
}

std::vector<Isa> Available() {
  std::vector<Isa> sets;
  for (const Isa isa : {Isa::kSse2, Isa::kAvx2, Isa::kAvx512})
    if (KernelsFor(isa) != nullptr) sets.push_back(isa);
  return sets;
}

// out[2k] = even[k], out[2k + 1] = odd[k] for the n outputs (odd n: the last from even).
void Interleave(double* out, int64_t n, const double* even, const double* odd) {
  for (int64_t i = 0; i < n; ++i) out[i] = i % 2 == 0 ? even[i / 2] : odd[i / 2];
}

bool SameBits(const Vec& a, const Vec& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Every kernel of every set the processor has gives the scalar bits, for lengths around the vector
// widths and block sizes, tap counts from none to many, and rows at odd offsets.
TEST(Kernels, EveryKernelOfEverySetMatchesScalarBitForBit) {
  ASSERT_NE(KernelsFor(Isa::kScalar), nullptr);
  const Kernels& scalar = *KernelsFor(Isa::kScalar);
  std::mt19937 rng(17);
  const Vec data = Mixed(rng, 4000), tapsA = Mixed(rng, 40), tapsB = Mixed(rng, 40);
  std::vector<const double*> rowsA(40), rowsB(40);
  std::vector<int64_t> offsets(40);
  for (int t = 0; t < 40; ++t) {
    rowsA[t] = data.data() + (t * 37) % 300;
    rowsB[t] = data.data() + 1000 + (t * 53) % 301;
    offsets[t] = (t * 7) % 50 + 1;
  }
  for (const Isa isa : Available()) {
    const Kernels& k = *KernelsFor(isa);
    for (int64_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 33, 48, 63, 250}) {
      for (int32_t count : {0, 1, 2, 8, 40}) {
        const auto size = static_cast<std::size_t>(n);
        Vec want(size), got(size), want2(size), got2(size);
        scalar.filter.rows(want.data(), n, tapsA.data(), rowsA.data(), count);
        k.filter.rows(got.data(), n, tapsA.data(), rowsA.data(), count);
        EXPECT_TRUE(SameBits(want, got)) << "dotRows n " << n << " count " << count;

        scalar.filter.rowsPair(want.data(), want2.data(), n, tapsA.data(), tapsB.data(), rowsA.data(), count);
        k.filter.rowsPair(got.data(), got2.data(), n, tapsA.data(), tapsB.data(), rowsA.data(), count);
        EXPECT_TRUE(SameBits(want, got) && SameBits(want2, got2)) << "dotRows2 n " << n << " count " << count;

        const int32_t countB = count / 2 + 1;
        const BandRows bandA{tapsA.data(), rowsA.data(), count}, bandB{tapsB.data(), rowsB.data(), countB};
        scalar.synthesis.one(want.data(), n, bandA, bandB);
        k.synthesis.one(got.data(), n, bandA, bandB);
        EXPECT_TRUE(SameBits(want, got)) << "sumDotRows2 n " << n << " count " << count;

        const SharedBandRows sharedA{rowsA.data(), tapsA.data(), tapsB.data(), count};
        const SharedBandRows sharedB{rowsB.data(), tapsB.data() + 1, tapsA.data() + 2, countB};
        scalar.synthesis.sharedRows(want.data(), want2.data(), n, sharedA, sharedB);
        k.synthesis.sharedRows(got.data(), got2.data(), n, sharedA, sharedB);
        EXPECT_TRUE(SameBits(want, got) && SameBits(want2, got2)) << "sumDotRows2Pair n " << n << " count " << count;
        Vec pairs(2 * size + 1, 7.0), wantPairs(2 * size + 1, 7.0);
        for (std::size_t i = 0; i < size; ++i) {
          wantPairs[1 + 2 * i] = want[i];
          wantPairs[2 + 2 * i] = want2[i];
        }
        k.synthesis.sharedClasses(pairs.data() + 1, nullptr, n, sharedA, sharedB);
        EXPECT_TRUE(SameBits(wantPairs, pairs)) << "sumDotRows2PairInterleaved n " << n << " count " << count;
        std::fill(pairs.begin(), pairs.end(), 7.0);
        scalar.synthesis.sharedClasses(pairs.data() + 1, nullptr, n, sharedA, sharedB);
        EXPECT_TRUE(SameBits(wantPairs, pairs)) << "scalar sumDotRows2PairInterleaved n " << n << " count " << count;
        // The same values to one or two places, from every table.
        for (const Kernels* kernels : {&scalar, &k}) {
          for (const bool twice : {false, true}) {
            Vec one(2 * size + 1, 7.0), two(2 * size + 1, 7.0);
            kernels->synthesis.sharedClasses(one.data() + 1, twice ? two.data() + 1 : nullptr, n, sharedA, sharedB);
            EXPECT_TRUE(SameBits(wantPairs, one))
                << "sumDotRows2PairInterleaved with a copy, n " << n << " count " << count;
            if (twice) {
              EXPECT_TRUE(SameBits(wantPairs, two)) << "its copy, n " << n << " count " << count;
            } else {
              EXPECT_TRUE(std::all_of(two.begin(), two.end(), [](double v) { return v == 7.0; }));
            }
          }
        }
        Vec single(size);
        scalar.synthesis.one(single.data(), n, {tapsB.data(), rowsA.data(), count},
                             {tapsA.data() + 2, rowsB.data(), countB});
        EXPECT_TRUE(SameBits(single, want2)) << "sumDotRows2Pair is two sumDotRows2, n " << n;

        // Interleaved pairs: even from (rowsA, rowsB), odd from the rows one further on, at every output
        // alignment.
        const ClassRows classes[2] = {
            {tapsA.data(), rowsA.data(), count, tapsB.data(), rowsB.data(), count},
            {tapsB.data() + 3, rowsA.data() + 1, countB, tapsA.data() + 1, rowsB.data() + 1, countB}};
        Vec evenSums(size), oddSums(size);
        scalar.synthesis.one(evenSums.data(), n, {tapsA.data(), rowsA.data(), count},
                             {tapsB.data(), rowsB.data(), count});
        scalar.synthesis.one(oddSums.data(), n, {tapsB.data() + 3, rowsA.data() + 1, countB},
                             {tapsA.data() + 1, rowsB.data() + 1, countB});
        for (const int64_t at : {0, 1, 2, 3}) {
          for (const Kernels* kernels : {&scalar, &k}) {
            Vec to(2 * size + 5, 7.0);
            kernels->synthesis.classes(to.data() + at, nullptr, n, classes);
            bool same = to[static_cast<std::size_t>(at + 2 * n)] == 7.0 && (at == 0 || to[0] == 7.0);
            for (std::size_t i = 0; i < size; ++i)
              same = same && std::memcmp(&to[at + 2 * i], &evenSums[i], 8) == 0 &&
                     std::memcmp(&to[at + 2 * i + 1], &oddSums[i], 8) == 0;
            EXPECT_TRUE(same) << "sumDotRows2Classes n " << n << " count " << count << " at " << at;
          }
        }

        scalar.filter.offsets(want.data(), n, tapsB.data(), offsets.data(), count, data.data() + 3);
        k.filter.offsets(got.data(), n, tapsB.data(), offsets.data(), count, data.data() + 3);
        EXPECT_TRUE(SameBits(want, got)) << "dotOffsets n " << n << " count " << count;

        if (count != 1) continue;  // the moves have no taps
        const std::size_t halves = (size + 1) / 2;
        Vec wantEven(halves, 7.0), wantOdd(halves, 7.0), gotEven(halves, 7.0), gotOdd(halves, 7.0);
        scalar.copy.deinterleave(data.data() + 5, n, wantEven.data(), wantOdd.data());
        k.copy.deinterleave(data.data() + 5, n, gotEven.data(), gotOdd.data());
        EXPECT_TRUE(SameBits(wantEven, gotEven) && SameBits(wantOdd, gotOdd)) << "deinterleave n " << n;
        for (std::size_t i = 0; 2 * i < size; ++i) {
          EXPECT_EQ(std::memcmp(&wantEven[i], &data[5 + 2 * i], 8), 0);
          if (2 * i + 1 < size) { EXPECT_EQ(std::memcmp(&wantOdd[i], &data[6 + 2 * i], 8), 0); }
        }
        Interleave(want.data(), n, wantEven.data(), wantOdd.data());
        EXPECT_TRUE(size == 0 || std::memcmp(want.data(), data.data() + 5, size * 8) == 0)
            << "interleaving undoes deinterleave";

        for (const int misalign : {0, 4, 3}) {
          std::vector<unsigned char> bytes(size * 8 + 4);
          if (size > 0) std::memcpy(bytes.data() + misalign, data.data() + 11, size * 8);
          Vec in(size + 1, 7.0);
          k.copy.in(in.data(), bytes.data() + misalign, n);
          EXPECT_EQ(std::memcmp(in.data(), data.data() + 11, size * 8), 0) << "copyIn n " << n;
          EXPECT_EQ(in[size], 7.0);
          std::vector<unsigned char> back(size * 8 + 8, 0xEE);
          k.copy.out(back.data() + misalign, in.data(), n);
          EXPECT_EQ(std::memcmp(back.data() + misalign, bytes.data() + misalign, size * 8), 0) << "copyOut n " << n;
          EXPECT_EQ(back[size * 8 + misalign], 0xEE);
        }
        for (const int32_t f : {1, 2, 3, 4}) {
          for (const int64_t at : {0, 1, 3, 6}) {
            const int64_t stride = (at + n) / f + 2;
            std::vector<unsigned char> bytes(size * 8 + 4);
            if (size > 0) std::memcpy(bytes.data() + 4, data.data() + 13, size * 8);
            Vec wantPhases(static_cast<std::size_t>(f * stride), 7.0), gotPhases(wantPhases);
            scalar.copy.splitPhases(bytes.data() + 4, n, f, at, wantPhases.data(), stride);
            k.copy.splitPhases(bytes.data() + 4, n, f, at, gotPhases.data(), stride);
            EXPECT_TRUE(SameBits(wantPhases, gotPhases)) << "splitPhases n " << n << " f " << f << " at " << at;
            for (int64_t j = 0; j < n; ++j) {
              const int64_t at2 = at + j;
              EXPECT_EQ(std::memcmp(&wantPhases[static_cast<std::size_t>((at2 % f) * stride + at2 / f)],
                                    &data[static_cast<std::size_t>(13 + j)], 8),
                        0);
            }
          }
        }
      }
    }
  }
}

// The interleaved classes of an interpolation, for every factor the kernel takes, classes with one tap
// fewer, and outputs at every byte alignment.
TEST(Kernels, InterpolationClassesMatchScalarBitForBit) {
  const Kernels& scalar = *KernelsFor(Isa::kScalar);
  std::mt19937 rng(23);
  const Vec x = Mixed(rng, 600), taps = Mixed(rng, 4 * 20);
  for (const Isa isa : Available()) {
    const Kernels& k = *KernelsFor(isa);
    for (int32_t f = 1; f <= 4; ++f) {
      for (int32_t K : {0, 1, 2, 5, 20}) {
        for (const std::vector<int32_t>& first : {std::vector<int32_t>{0, 0, 0, 0}, {0, 1, 1, 1}, {0, 0, 1, 1}}) {
          for (int64_t nq : {0, 1, 3, 4, 7, 8, 9, 17, 100}) {
            for (const int misalign : {0, 4}) {
              const std::size_t bytes = static_cast<std::size_t>(nq * f) * 8;
              std::vector<unsigned char> want(bytes + 8, 0xAB), got(bytes + 8, 0xAB);
              scalar.filter.interpolateClasses(want.data() + misalign, nq, f, taps.data(), first.data(), K,
                                               x.data() + 1);
              k.filter.interpolateClasses(got.data() + misalign, nq, f, taps.data(), first.data(), K, x.data() + 1);
              EXPECT_EQ(want, got) << "f " << f << " K " << K << " nq " << nq << " first " << first[1];
            }
          }
        }
      }
    }
  }
}

// The same bits, a NaN matching any NaN: with several NaNs in one sum, which one's sign survives rests on the
// order of an addition's operands, which an unoptimised build of the scalar loop swaps.
bool SameBitsOrNaN(const Vec& a, const Vec& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], 8) != 0 && !(std::isnan(a[i]) && std::isnan(b[i]))) return false;
  return true;
}

// Windows of the offset filter side by side: ranges of taps that are the same, overlap, nest, miss each other or are
// empty, at unaligned bases, give on every set what the scalar table gives and what each window gives alone, and
// write nothing past their outputs.
TEST(Kernels, OffsetWindowsMatchScalarAndEachWindowAloneBitForBit) {
  const Kernels& scalar = *KernelsFor(Isa::kScalar);
  std::mt19937 rng(29);
  const Vec data = Mixed(rng, 3000), taps = Mixed(rng, 60);
  std::vector<int64_t> offsets(60);
  for (std::size_t t = 0; t < offsets.size(); ++t) offsets[t] = static_cast<int64_t>((t * 11) % 70);
  const int32_t ranges[][2] = {{0, 60}, {0, 60},  {5, 30}, {0, 0},  {40, 20}, {0, 60}, {3, 1},   {0, 60},
                               {0, 45}, {12, 48}, {59, 1}, {0, 60}, {7, 7},   {0, 60}, {20, 40}, {30, 0}};
  constexpr int32_t kMost = 16;
  for (int64_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 48}) {
    const auto size = static_cast<std::size_t>(n) + 1;
    for (const int32_t nWindows : {0, 1, 2, 3, 4, 5, 7, 12, 13, kMost}) {
      std::vector<Vec> alone(kMost, Vec(size, 7.0));
      for (const Isa isa : kEveryIsa) {
        const Kernels* k = KernelsFor(isa);
        if (k == nullptr) continue;
        std::vector<Vec> outs(kMost, Vec(size, 7.0));
        OffsetWindow windows[kMost];
        for (int32_t w = 0; w < nWindows; ++w) {
          windows[w] = {outs[w].data(), data.data() + 1 + 97 * w, ranges[w][0], ranges[w][1]};
          if (isa == Isa::kScalar)
            scalar.filter.offsets(alone[w].data(), n, taps.data() + ranges[w][0], offsets.data() + ranges[w][0],
                                  ranges[w][1], windows[w].base);
        }
        k->filter.offsetWindows(windows, nWindows, n, taps.data(), offsets.data());
        for (int32_t w = 0; w < nWindows; ++w)
          EXPECT_TRUE(SameBitsOrNaN(outs[w], alone[w]))
              << "set " << static_cast<int>(isa) << " n " << n << " windows " << nWindows << " window " << w;
      }
    }
  }
}

// The segment form of a decimation, where a set has one, gives the offset filter's bits (a NaN for a NaN, whose
// payload follows the operands' order) for every lane and block size, read from samples at an odd byte offset with
// nothing past the last sample they need, and writes its outputs at an odd byte offset without touching the bytes
// around them.
TEST(Kernels, DecimationMatchesTheOffsetFilterBitForBit) {
  const Kernels& scalar = *KernelsFor(Isa::kScalar);
  std::mt19937 rng(37);
  const Vec data = Mixed(rng, 6000), taps = Mixed(rng, 64);
  std::vector<int64_t> offsets(64);
  for (std::size_t t = 0; t < offsets.size(); ++t) offsets[t] = static_cast<int64_t>(t);
  int formed = 0;
  for (const int32_t factor : {2, 4, 8}) {
    for (const int32_t count : {1, 2, 7, 23, 64}) {
      for (int64_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 47, 48, 49, 95, 96, 97, 200, 576}) {
        const int64_t samples = factor * std::max<int64_t>(n - 1, 0) + count;
        std::vector<unsigned char> z(static_cast<std::size_t>(samples) * 8 + 3);
        std::memcpy(z.data() + 3, data.data(), static_cast<std::size_t>(samples) * 8);
        Vec want(static_cast<std::size_t>(n));
        for (int64_t i = 0; i < n; ++i)
          scalar.filter.offsets(&want[i], 1, taps.data(), offsets.data(), count, data.data() + factor * i);
        for (const Isa isa : Available()) {
          std::vector<unsigned char> out(static_cast<std::size_t>(n) * 8 + 10, 0xA5);
          Vec scratch(static_cast<std::size_t>(9 * n + 8 * count + 136));
          const DecimationInput in{z.data() + 3, samples, z.data() + 3, samples};
          if (!KernelsFor(isa)->filter.decimate(out.data() + 5, n, factor, taps.data(), count, in, scratch.data()))
            continue;
          ++formed;
          Vec got(static_cast<std::size_t>(n));
          if (n > 0) std::memcpy(got.data(), out.data() + 5, static_cast<std::size_t>(n) * 8);
          EXPECT_TRUE(SameBitsOrNaN(got, want))
              << "set " << static_cast<int>(isa) << " factor " << factor << " count " << count << " n " << n;
          EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 5, [](unsigned char b) { return b == 0xA5; }) &&
                      std::all_of(out.end() - 5, out.end(), [](unsigned char b) { return b == 0xA5; }));
        }
      }
    }
  }
  EXPECT_TRUE(Available().empty() || formed > 0);
  EXPECT_FALSE(scalar.filter.decimate(nullptr, 1, 2, taps.data(), 1, {}, nullptr));
}

// The largest magnitude on every set is the scalar one and the plain running maximum (NaNs skipped), over values of
// every kind at unaligned starts.
TEST(Kernels, LargestMagnitudeMatchesScalarAndTheRunningMaximum) {
  std::mt19937 rng(31);
  Vec x = Mixed(rng, 600);
  x[300] = -2e300;  // the largest, negative
  for (int64_t n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 500}) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      double want = 0;
      for (int64_t i = 0; i < n; ++i)
        if (std::fabs(x[at + i]) > want) want = std::fabs(x[at + i]);
      for (const Isa isa : kEveryIsa) {
        const Kernels* k = KernelsFor(isa);
        if (k == nullptr) continue;
        const double got = k->shrink.largestMagnitude(x.data() + at, n);
        EXPECT_EQ(std::memcmp(&got, &want, 8), 0) << "set " << static_cast<int>(isa) << " n " << n << " at " << at;
      }
    }
  }
}

// Both classes of a two-band synthesis stored interleaved, with and without the copy, against the
// scalar kernel and against sumDotRows2 of each class; the streaming copy out at every byte alignment,
// and whole lines streamed from any source offset.
TEST(Kernels, SynthesisClassesAndStreamingCopyOutMatchScalarBitForBit) {
  const Kernels& scalar = *KernelsFor(Isa::kScalar);
  std::mt19937 rng(29);
  const Vec data = Mixed(rng, 2000), taps = Mixed(rng, 4 * 12);
  std::vector<const double*> rows(4 * 12);
  for (int t = 0; t < 4 * 12; ++t) rows[static_cast<std::size_t>(t)] = data.data() + (t * 41) % 700;
  for (const Isa isa : Available()) {
    const Kernels& k = *KernelsFor(isa);
    for (const int32_t count : {0, 1, 4, 12}) {
      // Class 1 has one tap fewer in each band, as an odd synthesis length gives.
      const int32_t counts[2] = {count, count > 0 ? count - 1 : 0};
      ClassRows c[2];
      for (int r = 0; r < 2; ++r)
        c[r] = {taps.data() + 2 * r * 12,       rows.data() + 2 * r * 12,       counts[r],
                taps.data() + (2 * r + 1) * 12, rows.data() + (2 * r + 1) * 12, counts[r]};
      for (const int64_t n : {0, 1, 3, 4, 7, 8, 15, 16, 17, 33, 100}) {
        const auto size = static_cast<std::size_t>(2 * n);
        Vec want(size + 1, 7.0), got(size + 1, 7.0), even(size / 2), odd(size / 2);
        scalar.synthesis.classes(want.data(), nullptr, n, c);
        k.synthesis.classes(got.data(), nullptr, n, c);
        EXPECT_TRUE(SameBits(want, got)) << "count " << count << " n " << n;
        // The copy at every alignment of a double.
        for (const std::size_t at : {0, 1, 2, 3}) {
          Vec gotCopy(size + 5, 7.0);
          k.synthesis.classes(got.data(), gotCopy.data() + at, n, c);
          EXPECT_TRUE(SameBits(want, got) && std::memcmp(gotCopy.data() + at, want.data(), size * 8) == 0 &&
                      gotCopy[at + size] == 7.0 && (at == 0 || gotCopy[at - 1] == 7.0))
              << "count " << count << " n " << n << " copy at " << at;
        }
        scalar.synthesis.one(even.data(), n, {c[0].tapsA, c[0].rowsA, counts[0]}, {c[0].tapsB, c[0].rowsB, counts[0]});
        scalar.synthesis.one(odd.data(), n, {c[1].tapsA, c[1].rowsA, counts[1]}, {c[1].tapsB, c[1].rowsB, counts[1]});
        Vec joined(size + 1, 7.0);
        Interleave(joined.data(), 2 * n, even.data(), odd.data());
        EXPECT_TRUE(SameBits(want, joined)) << "count " << count << " n " << n;
      }
    }
    // Whole lines to a line-aligned block from any source offset, nothing written past them.
    const auto* source = reinterpret_cast<const unsigned char*>(data.data());
    for (const int64_t lines : {0, 1, 2, 3, 17}) {
      for (const int offset : {0, 4, 8, 12, 36}) {
        const auto bytes = static_cast<std::size_t>(lines) * 64;
        std::vector<unsigned char> want(bytes + 192, 0xEE), got(want);
        const std::size_t at = (64 - reinterpret_cast<std::uintptr_t>(got.data()) % 64) % 64 + 64;
        scalar.copy.streamLines(want.data() + at, source + offset, lines, true);
        k.copy.streamLines(got.data() + at, source + offset, lines, lines % 2 == 0);
        EXPECT_EQ(std::memcmp(want.data() + at, source + offset, bytes), 0);
        EXPECT_EQ(want, got) << "streamLines " << lines << " from offset " << offset;
      }
    }
  }
}

// The sums start from +0.0 and keep tap order: a known case where order and the start value matter.
TEST(Kernels, SumsStartFromPositiveZeroInTapOrder) {
  const double taps[3] = {1.0, 1.0, -1.0};
  const Vec r0(9, 1e16), r1(9, 1.0), r2(9, 1e16), z(9, -0.0);
  const double* rows[3] = {r0.data(), r1.data(), r2.data()};
  const double* zeros[1] = {z.data()};
  const double one[1] = {1.0};
  for (const Isa isa : kEveryIsa) {
    const Kernels* k = KernelsFor(isa);
    if (k == nullptr) continue;
    Vec out(9);
    k->filter.rows(out.data(), 9, taps, rows, 3);
    for (double v : out) EXPECT_EQ(v, 0.0);  // (1e16 + 1) - 1e16 rounds the 1 away
    k->filter.rows(out.data(), 9, one, zeros, 1);
    for (double v : out) EXPECT_FALSE(std::signbit(v));  // +0 + (-0) is +0
  }
}

// The denoising kernels: quotients and their squares, and the risks from squares and running sums,
// over values of every kind, for lengths around the vector widths.
TEST(Kernels, DenoisingKernelsMatchScalarBitForBit) {
  const Kernels& scalar = *KernelsFor(Isa::kScalar);
  std::mt19937 rng(29);
  for (const Isa isa : Available()) {
    const Kernels& k = *KernelsFor(isa);
    for (const std::size_t n : {0, 1, 3, 4, 5, 7, 8, 9, 17, 100}) {
      const Vec x = Mixed(rng, n), squares = Mixed(rng, n), sums = Mixed(rng, n);
      for (const double sigma : {1.0, 0.37, 1e-300, 3e300, 0.0, std::numeric_limits<double>::infinity()}) {
        Vec want(n, 7.0), got(n, 7.0);
        scalar.shrink.scaledSquares(want.data(), static_cast<int64_t>(n), x.data(), sigma);
        k.shrink.scaledSquares(got.data(), static_cast<int64_t>(n), x.data(), sigma);
        EXPECT_TRUE(SameBits(want, got)) << "scaledSquares n " << n << " sigma " << sigma;
      }
      for (const double first : {1.0, 513.0, 0x1p40}) {
        const double count = first + static_cast<double>(n) + 3.0;
        Vec want(n, 7.0), got(n, 7.0);
        scalar.shrink.sureRisks(want.data(), static_cast<int64_t>(n), squares.data(), sums.data(), first, count);
        k.shrink.sureRisks(got.data(), static_cast<int64_t>(n), squares.data(), sums.data(), first, count);
        EXPECT_TRUE(SameBits(want, got)) << "sureRisks n " << n << " first " << first;
      }
    }
  }
  // Thresholding, soft and hard, apart and in place, at thresholds of every kind.
  for (const Isa isa : Available()) {
    const Kernels& k = *KernelsFor(isa);
    for (const std::size_t n : {0, 1, 3, 4, 5, 7, 8, 9, 17, 100}) {
      const Vec x = Mixed(rng, n);
      for (const double t :
           {0.0, 0.5, 300.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        for (const int32_t soft : {0, 1}) {
          Vec want(n, 7.0), got(n, 7.0), inPlace = x;
          scalar.shrink.shrink(want.data(), static_cast<int64_t>(n), x.data(), t, soft);
          k.shrink.shrink(got.data(), static_cast<int64_t>(n), x.data(), t, soft);
          k.shrink.shrink(inPlace.data(), static_cast<int64_t>(n), inPlace.data(), t, soft);
          EXPECT_TRUE(SameBits(want, got)) << "shrink n " << n << " t " << t << " soft " << soft;
          EXPECT_TRUE(SameBits(want, inPlace)) << "shrink in place n " << n << " t " << t << " soft " << soft;
        }
      }
    }
  }
  // The scalar risk is the formula term by term.
  const double sq[] = {0.25, 4.0}, run[] = {0.25, 4.25};
  double risk[2];
  scalar.shrink.sureRisks(risk, 2, sq, run, 1.0, 2.0);
  EXPECT_EQ(risk[0], ((2.0 - 2.0) + (1.0 * 0.25 + 0.25)) / 2.0);
  EXPECT_EQ(risk[1], ((2.0 - 4.0) + (0.0 * 4.0 + 4.25)) / 2.0);
}

// Rows into scaled columns, every row count and length around the vector widths, lines wider than the
// rows; the cells between the columns are left alone.
TEST(Kernels, ScaledColumnsMatchScalarBitForBit) {
  const Kernels& scalar = *KernelsFor(Isa::kScalar);
  std::mt19937 rng(23);
  const Vec data = Mixed(rng, 8 * 40), gains = Mixed(rng, 8);
  const double* rows[8];
  for (int r = 0; r < 8; ++r) rows[r] = data.data() + 40 * r + r % 3;
  for (const Isa isa : Available())
    for (int32_t count = 1; count <= 8; ++count)
      for (const int64_t n : {0, 1, 3, 4, 7, 8, 9, 16, 17, 35})
        for (const int64_t stride : {int64_t{count}, int64_t{count} + 3}) {
          const auto size = static_cast<std::size_t>(n * stride + 1);
          Vec want(size, 7.0), got(size, 7.0);
          scalar.copy.scaledColumns(want.data(), stride, rows, gains.data(), count, n);
          KernelsFor(isa)->copy.scaledColumns(got.data(), stride, rows, gains.data(), count, n);
          EXPECT_TRUE(SameBits(want, got)) << "count " << count << " n " << n << " stride " << stride;
          for (int64_t i = 0; i < n; ++i)
            for (int64_t gap = count; gap < stride; ++gap)
              EXPECT_EQ(got[static_cast<std::size_t>(i * stride + gap)], 7.0);
          EXPECT_EQ(got[size - 1], 7.0);
        }
  // The scalar values themselves.
  double out[2 * 8];
  scalar.copy.scaledColumns(out, 8, rows, gains.data(), 8, 2);
  for (int r = 0; r < 8; ++r) {
    const double v = gains[static_cast<std::size_t>(r)] * rows[r][1];
    EXPECT_EQ(std::memcmp(&out[8 + r], &v, 8), 0);
  }
}

TEST(Kernels, ForcingASetChangesTheActiveTable) {
  for (const Isa isa : kEveryIsa) {
    if (KernelsFor(isa) == nullptr) {
      EXPECT_FALSE(testing::ForceIsa(isa));
      continue;
    }
    ASSERT_TRUE(testing::ForceIsa(isa));
    EXPECT_EQ(&Active(), KernelsFor(isa));
  }
  testing::ResetIsa();
  const Kernels* best = KernelsFor(Isa::kAvx512) ? KernelsFor(Isa::kAvx512)
                        : KernelsFor(Isa::kAvx2) ? KernelsFor(Isa::kAvx2)
                                                 : KernelsFor(Isa::kSse2);
  if (best != nullptr) { EXPECT_EQ(&Active(), best); }
}

}  // namespace
}  // namespace wvk::kernels
