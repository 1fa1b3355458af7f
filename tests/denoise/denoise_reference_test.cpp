// WvkDeNoise1DH against a plain reference of the whole pipeline, written step by step from the
// one-level transforms and the array routines (AnalyseOneLevel, SynthesiseOneLevel, SortValues,
// RunningSum, Ramp, MaxMin, DotProduct, Median): fresh arrays at every step, no shortcut, A and B
// kept apart. Random signals (noise, flat runs, zeros of both signs, ties, huge values, NaN, infinities),
// every filter bank, level counts, rules, scalings, modes, phases and treatments, valid or not; the
// codes and every output bit must agree.
//
// The reference makes the library's choices where the rules leave one or where they are sound
// repairs: SURE of values holding a NaN (no risk is a number) is NaN; a zero noise scale under SURE
// thresholds with 0; soft thresholding is sign(x) max(|x| - t, 0) formed without the sum a + |a|,
// which overflows for |x| - t above half the largest double.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/codes.h"
#include "denoise/denoise_testing.h"
#include "filters/onelevel.h"
#include "numeric/arrays.h"
#include "support/host_arrays.h"

namespace {
using namespace denoisetest;
using namespace wvk;

// Levels of n_j = ceil((n_{j-1} + L - p) / 2); detail j just in front of detail j - 1, detail 1 at the
// end; the last approximation in front of detail J (J levels); table [n_J, n_J, ..., n_1, n_0].
int32_t RefDecompose(const double* signal, int32_t n0, const V& lo, const V& hi, int32_t levels, int32_t mode,
                     int32_t phase, double* coef, int32_t N, int32_t* table) {
  if (n0 < 1) return 1;
  if (Size(lo) < 1 || Size(hi) < 1) return 18;
  if (phase < 0) return 16;
  if (levels < 1) return 12;
  phase %= 2;
  const int32_t L = ExtensionLength(Size(lo), Size(hi));
  table[levels + 1] = n0;
  V current(signal, signal + n0);
  int64_t total = 0;
  for (int32_t j = 1; j <= levels; ++j) {
    const int64_t v = int64_t{Size(current)} + L - phase;
    const int32_t nj = static_cast<int32_t>(v <= 0 ? 0 : (v + 1) / 2);
    table[levels + 1 - j] = nj;
    total += nj;
    if (total > N) return 1;
    V approx(static_cast<size_t>(nj));
    FilterPairView pair{{lo.data(), Size(lo)}, {hi.data(), Size(hi)}};
    if (int32_t c = AnalyseOneLevel(current.data(), Size(current), pair, mode, phase,
                                    {approx.data(), nj, coef + (N - total), nj}))
      return c;
    current = approx;
  }
  table[0] = Size(current);
  std::memcpy(coef + (N - total - Size(current)), current.data(), current.size() * 8);
  return 0;
}

// Segment k of a table of M entries: offset T[0] + ... + T[S-1-k], T[S-k] values, S = M - 2.
void Seg(const int32_t* T, int32_t M, int32_t k, int32_t* off, int32_t* cnt) {
  const int32_t S = M - 2;
  int32_t o = 0;
  for (int32_t i = 0; i <= S - 1 - k; ++i) o += T[i];
  *off = o;
  *cnt = T[S - k];
}

// Median of the magnitudes / 0.6745; NaN when the median reports a NaN; its other codes passed on.
int32_t RefNoise(const double* A, const int32_t* T, int32_t M, int32_t k, double* scale) {
  int32_t off, cnt;
  Seg(T, M, k, &off, &cnt);
  V a(static_cast<size_t>(std::max(cnt, 0)));
  for (int32_t i = 0; i < cnt; ++i) a[i] = std::fabs(A[off + i]);
  double m = 0;
  const int32_t c = Median(a.data(), cnt, &m);
  if (c == -20104) {
    *scale = QuietNaN();
    return 0;
  }
  if (c) return c;
  *scale = m / 0.6745;
  return 0;
}

// Sorted magnitudes squared, their running sum, the ramps n - j and j, the risks, the first smallest
// risk that MaxMin reports.
int32_t RefSure(const double* x, int32_t n, double* t) {
  V s(x, x + n);
  for (double& v : s) v = std::fabs(v);
  SortValues(s.data(), n, 0, nullptr);
  for (double& v : s) v = v * v;
  V c(n), u(n), w(n), risk(n);
  RunningSum(s.data(), n, c.data());
  EXPECT_EQ(Ramp(n, n - 1.0, 0.0, 0, u.data(), 0), 0);
  EXPECT_EQ(Ramp(n, 1.0, static_cast<double>(n), 0, w.data(), 0), 0);
  for (int32_t j = 0; j < n; ++j) risk[j] = ((n - 2 * w[j]) + (u[j] * s[j] + c[j])) / n;
  double mx, mn;
  int32_t imx, imn;
  MaxMin(risk.data(), n, &mx, &imx, &mn, &imn);
  *t = imn < 0 ? QuietNaN() : std::sqrt(s[imn]);
  return 0;
}

int32_t RefSelect(const double* x, int32_t n, int32_t rule, double* t) {
  if (static_cast<uint32_t>(rule) > 3) return -20061;
  if (n < 1) return -20003;
  if (rule == 0) return RefSure(x, n, t);
  if (rule == 2) {
    *t = std::sqrt(2 * std::log(static_cast<double>(n)));
    return 0;
  }
  if (rule == 3) {
    *t = n > 32 ? 0.3936 + 0.1829 * (std::log10(static_cast<double>(n)) / std::log10(2.0)) : 0.0;
    return 0;
  }
  double ts;
  RefSure(x, n, &ts);
  double e;
  DotProduct(x, x, n, &e);
  const double eta = e / n - 1;
  const double gamma = std::pow(static_cast<double>(FloorLog2(n)), 1.5) / std::sqrt(static_cast<double>(n));
  const double tu = std::sqrt(2 * std::log(static_cast<double>(n)));
  if (gamma > eta)
    *t = tu;
  else
    *t = ts <= tu ? ts : tu;
  return 0;
}

int32_t RefApply(const double* x, int32_t n, double t, int32_t soft, double* out) {
  if (n < 1) return -20003;
  for (int32_t i = 0; i < n; ++i) {
    if (soft) {
      double a = std::fabs(x[i]) - t;
      if (a <= 0) a = 0.0;  // a NaN stays
      double o = x[i] < 0 ? -a : a;
      if (x[i] == 0) o = 0.0;
      out[i] = o;
    } else {
      out[i] = std::fabs(x[i]) <= t ? 0.0 : x[i];
    }
  }
  return 0;
}

// Noise scales first (any failure of an estimate is -20001), then per segment a threshold: rules 2
// and 3 of the whole array's count, other rules after the test against 2^-26 times the largest value.
int32_t RefShrink(int32_t S, const double* A, int32_t N, const int32_t* T, int32_t M, int32_t rule, int32_t soft,
                  int32_t scaling, double* B) {
  V sigma(static_cast<size_t>(S), 1.0);
  if (scaling == 1) {
    double s;
    if (RefNoise(A, T, M, 0, &s)) return -20001;
    for (double& v : sigma) v = s;
  } else if (scaling == 2) {
    for (int32_t k = 0; k < S; ++k)
      if (RefNoise(A, T, M, k, &sigma[k])) return -20001;
  } else if (scaling != 0) {
    return -20061;
  }
  std::memcpy(B, A, static_cast<size_t>(N) * 8);
  for (int32_t k = 0; k < S; ++k) {
    int32_t off, cnt;
    Seg(T, M, k, &off, &cnt);
    const double* x = A + off;
    double t = 0;
    if (rule == 2 || rule == 3) {
      if (int32_t c = RefSelect(A, N, rule, &t)) return c;
    } else {
      double m, mn;
      int32_t im, imn;
      if (int32_t c = MaxMin(x, cnt, &m, &im, &mn, &imn)) return c;
      if (sigma[k] < 0x1p-26 * m || (sigma[k] == 0 && rule == 0)) {
        t = 0;
      } else {
        V y(static_cast<size_t>(cnt));
        for (int32_t i = 0; i < cnt; ++i) y[i] = x[i] / sigma[k];
        if (int32_t c = RefSelect(y.data(), cnt, rule, &t)) return c;
      }
    }
    V y(static_cast<size_t>(std::max(cnt, 0)));
    if (int32_t c = RefApply(x, cnt, t * sigma[k], soft, y.data())) return c;
    std::memcpy(B + off, y.data(), y.size() * 8);
  }
  return 0;
}

// Coarsest level first, e = min(2c - L' + p, 2f - L' + p) samples per level, then the first n_out.
int32_t RefReconstruct(const double* coef, int32_t N, const int32_t* T, int32_t M, const V& lo, const V& hi,
                       int32_t phase, double* out, int32_t nout) {
  if (N < 1 || M < 1) return 1;
  if (Size(lo) < 1 || Size(hi) < 1) return 18;
  if (phase < 0) return 16;
  const int32_t levels = M - 2;
  V cur(coef, coef + T[0]);
  int64_t c = T[0];
  int64_t at = T[0];
  const int32_t Fs = ExtensionLength(Size(lo), Size(hi));
  const int32_t p = phase;
  for (int32_t i = 1; i <= levels; ++i) {
    const int32_t f = T[i];
    const int64_t e = std::min(2 * c - Fs + p, 2 * int64_t{f} - Fs + p);
    if (e <= 0) return 1;
    V next(static_cast<size_t>(e));
    FilterPairView pair{{lo.data(), Size(lo)}, {hi.data(), Size(hi)}};
    if (int32_t code = SynthesiseOneLevel(cur.data(), static_cast<int32_t>(c), coef + at, f, pair, phase, next.data()))
      return code;
    cur = next;
    c = e;
    at += f;
  }
  if (nout > c) return 1;
  std::memcpy(out, cur.data(), static_cast<size_t>(nout) * 8);
  return 0;
}

int32_t RefDenoise(const V& x, int32_t levels, int32_t rule, int32_t soft, int32_t scaling, int32_t mode,
                   const wvk_test::WaveletBank& w, int32_t phase, int32_t approx, V& out) {
  const int32_t n = Size(x);
  if (n < 1) return 1;
  if (levels <= 0) levels = FloorLog2(n);
  if (phase < 0) return 16;
  phase %= 2;
  const double lg = std::log(static_cast<double>(n)) / std::log(2.0);
  const int32_t R = static_cast<int32_t>(std::floor(lg)) + (lg - std::floor(lg) >= 0.5 ? 1 : 0);
  if (levels > R) levels = R;
  const int32_t L = ExtensionLength(Size(w.fA), Size(w.fB));
  int64_t N = 0, nj = n;
  for (int32_t j = 1; j <= levels; ++j) {
    nj = (nj + L - phase + 1) / 2;
    N += nj;
  }
  N += nj;
  V A(static_cast<size_t>(N)), B(static_cast<size_t>(N));
  std::vector<int32_t> T(static_cast<size_t>(levels + 3));
  if (int32_t c =
          RefDecompose(x.data(), n, w.fA, w.fB, levels, mode, phase, A.data(), static_cast<int32_t>(N), T.data() + 1))
    return c;
  T[0] = 0;
  int32_t c;
  if (approx == 0)
    c = RefShrink(levels, A.data(), N, T.data() + 1, levels + 2, rule, soft, scaling, B.data());
  else if (approx == 1)
    c = RefShrink(levels + 1, A.data(), N, T.data(), levels + 3, rule, soft, scaling, B.data());
  else if (approx == 2) {
    c = RefShrink(levels, A.data(), N, T.data() + 1, levels + 2, rule, soft, scaling, B.data());
    if (!c) std::fill(B.begin(), B.begin() + T[1], 0.0);
  } else
    return -20061;
  if (c) return c;
  return RefReconstruct(B.data(), N, T.data() + 1, levels + 2, w.gA, w.gB, phase, out.data(), n);
}

int32_t RefExport(const V& x, int32_t levels, int32_t rule, int32_t soft, int32_t scaling, int32_t mode,
                  const wvk_test::WaveletBank& w, uint32_t phase, uint32_t approx, V& out) {
  int32_t code = 0;
  if (x.empty())
    code = 1;
  else if (w.fA.empty() || w.fB.empty() || w.gA.empty() || w.gB.empty())
    code = 18;
  else if (levels < 0)
    code = 12;
  else if (phase > 1)
    code = 16;
  if (code == 0) {
    out.assign(x.size(), 0.0);
    code = RefDenoise(x, levels, rule, soft, scaling, mode, w, static_cast<int32_t>(phase),
                      static_cast<int32_t>(approx & 0xFFFF), out);
  }
  if (code) out.clear();
  return code > 0 ? -(42200 + code) : code;
}

TEST(DeNoiseReference, AgreesBitForBit) {
  std::mt19937_64 rng(12345);
  auto pick = [&](int m) { return static_cast<int>(rng() % static_cast<uint64_t>(m)); };
  std::normal_distribution<double> g(0, 1);
  std::vector<wvk_test::WaveletBank> banks(wvk_test::PywtBanks().begin(), wvk_test::PywtBanks().end());
  banks.push_back(LeGall());
  banks.push_back({"one", {1.0}, {1.0}, {1.0}, {1.0}});
  banks.push_back({"onehalf", {0.5}, {0.5}, {2.0}, {2.0}});
  banks.push_back({"long", V(31, 0.1), V(31, -0.1), V(31, 0.1), V(31, 0.2)});
  banks.push_back({"mixed", {0.7, 0.7}, {0.3, -0.5, 0.2}, {0.7, 0.7}, {1.0}});
  int failures = 0;
  const int iters = 4000;
  for (int it = 0; it < iters && failures < 30; ++it) {
    const int sizes[] = {1, 2, 3, 4, 5, 7, 8, 16, 31, 33, 64, 100, 257, 600, 1100, 5000};
    int32_t n = sizes[pick(16)];
    if (pick(4) == 0) n = 1 + pick(200);
    if (pick(50) == 0) n = 8192 + pick(30000);
    V x(static_cast<size_t>(n));
    const int kind = pick(10);
    for (int32_t i = 0; i < n; ++i) {
      switch (kind) {
        case 0:
          x[i] = (i * 7 / std::max(n, 1)) % 3;
          break;  // piecewise constant
        case 1:
          x[i] = 1e9 * g(rng);
          break;  // huge
        case 2:
          x[i] = (pick(3) == 0) ? -0.0 : 0.0;
          break;  // zeros
        case 3:
          x[i] = -std::fabs(g(rng)) * (pick(4) ? 0.0 : 1.0);
          break;
        case 4:
          x[i] = std::sin(0.1 * i) * 10 + g(rng);
          break;
        case 5:
          x[i] = std::round(g(rng) * 2);
          break;  // ties
        default:
          x[i] = g(rng) * (1 + pick(3));
          break;
      }
    }
    if (pick(12) == 0) x[pick(n)] = std::numeric_limits<double>::quiet_NaN();
    if (pick(12) == 0) x[pick(n)] = (pick(2) ? 1 : -1) * std::numeric_limits<double>::infinity();
    if (pick(40) == 0) x[pick(n)] = 1e308;
    const wvk_test::WaveletBank& w = banks[static_cast<size_t>(pick(static_cast<int>(banks.size())))];
    int32_t levels = pick(3) == 0 ? 0 : pick(14);
    if (pick(30) == 0) levels = -1;
    int32_t rule = pick(12) == 0 ? (pick(2) ? -1 : 4) : pick(4);
    int32_t soft = pick(2);
    int32_t scaling = pick(15) == 0 ? 3 : pick(3);
    int32_t mode = pick(10) == 0 ? 4 + 3 * pick(2) : pick(7);
    if (mode == 4 && pick(2)) mode = 0;
    uint32_t phase = pick(15) == 0 ? 2u : static_cast<uint32_t>(pick(2));
    uint32_t approx = pick(15) == 0 ? 3u : static_cast<uint32_t>(pick(3));
    V ref;
    const int32_t rc = RefExport(x, levels, rule, soft, scaling, mode, w, phase, approx, ref);
    wvk::test::Array1D xh(x), fA(w.fA), fB(w.fB), gA(w.gA), gB(w.gB), out(V{1, 2, 3});
    FilterPair an{fA.handle, fB.handle}, sy{gA.handle, gB.handle};
    const int32_t lc = WvkDeNoise1DH(xh.handle, levels, rule, soft, scaling, mode, &an, &sy, phase, approx, out.handle);
    const V lib = out.values();
    bool same = rc == lc && lib.size() == ref.size();
    size_t at = 0;
    if (same)
      for (; at < lib.size(); ++at)
        if (std::bit_cast<uint64_t>(lib[at]) != std::bit_cast<uint64_t>(ref[at])) {
          same = false;
          break;
        }
    if (!same) {
      ++failures;
      ADD_FAILURE() << "it " << it << " n " << n << " kind " << kind << " bank " << w.name << " levels " << levels
                    << " rule " << rule << " soft " << soft << " scaling " << scaling << " mode " << mode << " phase "
                    << phase << " approx " << approx << " codes ref " << rc << " lib " << lc << " sizes " << ref.size()
                    << "/" << lib.size() << " at " << at
                    << (at < lib.size() && at < ref.size()
                            ? " ref " + std::to_string(ref[at]) + " lib " + std::to_string(lib[at])
                            : std::string());
    }
  }
}

}  // namespace
