// GSL's side of the periodic db4 rows: gsl_wavelet_transform (1-D) and gsl_wavelet2d_nstransform (2-D,
// the standard pyramid of rows then columns at every level), forward and inverse, over all levels.
// One level is derived as the transform of n minus the transform of n / 2 (GSL has no call for one).
//
// Phase: GSL gets the signal rotated left by 6 samples (in 2-D by 6 rows and 6 columns); then every
// level j of GSL's result equals the library's rotated back, ours_j[i] = gsl_j[(i - 6) mod n_j] (in 2-D
// in both indices), and GSL's inverse returns the rotated signal.
#include "c_peers.h"

#ifdef WVK_PEER_GSL
#  include <gsl/gsl_wavelet.h>
#  include <gsl/gsl_wavelet2d.h>

#  include <cstddef>
#  include <vector>

#  include "bench_util.h"

namespace {

using bench::TimeWithSetup;
using bench::Timing;

constexpr std::size_t kShift = 6;

std::size_t Wrap(std::size_t i, std::size_t m) { return (i + m - kShift % m) % m; }

// db4 is GSL's Daubechies member 8 (its taps are pywt's reconstruction low-pass).
struct GslDb4 {
  gsl_wavelet* w = gsl_wavelet_alloc(gsl_wavelet_daubechies, 8);
  gsl_wavelet_workspace* work;
  explicit GslDb4(std::size_t n) : work(gsl_wavelet_workspace_alloc(n)) {}
  GslDb4(const GslDb4&) = delete;
  GslDb4& operator=(const GslDb4&) = delete;
  ~GslDb4() {
    gsl_wavelet_workspace_free(work);
    gsl_wavelet_free(w);
  }
};

struct Runs {
  Timing forward, inverse;
  std::vector<double> coeffs, back;
};

// Forward and inverse of n values (2-D: an n x n image), each timed after the input is copied in.
Runs TimeBoth(std::size_t n, bool image) {
  const std::size_t count = image ? n * n : n;
  const std::vector<double> x = bench::Signal(count, image ? 22 : 21);
  std::vector<double> in(count);
  for (std::size_t i = 0; i < count; ++i)
    in[i] = image ? x[((i / n + kShift) % n) * n + (i % n + kShift) % n] : x[(i + kShift) % n];
  GslDb4 g(n);
  std::vector<double> data(count);
  const auto forward = [&] {
    if (image)
      gsl_wavelet2d_nstransform_forward(g.w, data.data(), n, n, n, g.work);
    else
      gsl_wavelet_transform_forward(g.w, data.data(), 1, n, g.work);
  };
  const auto inverse = [&] {
    if (image)
      gsl_wavelet2d_nstransform_inverse(g.w, data.data(), n, n, n, g.work);
    else
      gsl_wavelet_transform_inverse(g.w, data.data(), 1, n, g.work);
  };
  Runs r;
  r.forward = TimeWithSetup([&] { data = in; }, forward);
  r.coeffs = data;
  r.inverse = TimeWithSetup([&] { data = r.coeffs; }, inverse);
  r.back = data;
  return r;
}

Timing Less(const Timing& all, const Timing& half) { return {all.medianMs - half.medianMs, all.faultsPerCall}; }

// Level j's detail value i (GSL keeps it at n / 2^j + i); level 0 means the final smooth value.
double Detail(const std::vector<double>& c, std::size_t n, int j, std::size_t i) {
  if (j == 0) return c[0];
  const std::size_t m = n >> j;
  return c[m + Wrap(i, m)];
}

// Band b (2, 3, 4: high along the columns, the lines, both) of level j at (r, c) in the n x n result.
double Band(const std::vector<double>& d, std::size_t n, int j, int b, std::size_t r, std::size_t c) {
  const std::size_t m = n >> j, ro = b != 3 ? m : 0, co = b != 2 ? m : 0;
  return d[(ro + Wrap(r, m)) * n + co + Wrap(c, m)];
}

std::vector<double> ImageBack(const std::vector<double>& d, std::size_t n) {
  std::vector<double> v;
  for (const auto& [r, c] : {std::pair<std::size_t, std::size_t>{0, 0}, {1, 2047}, {1000, 1000}, {2047, 2047}})
    v.push_back(d[Wrap(r, n) * n + Wrap(c, n)]);
  return v;
}

}  // namespace

void RunGsl1D() {
  const std::size_t n = std::size_t{1} << 20;
  const Runs all = TimeBoth(n, false), half = TimeBoth(n / 2, false);
  const std::vector<double>& c = all.coeffs;
  std::vector<double> back;
  for (const std::size_t i : {std::size_t{0}, std::size_t{77777}, n - 1}) back.push_back(all.back[Wrap(i, n)]);
  bench::Print("G1f", Less(all.forward, half.forward),
               {Detail(c, n, 1, 0), Detail(c, n, 1, 1000), Detail(c, n, 1, n / 2 - 1)},
               "gsl_wavelet_transform(T(2^20)-T(2^19))");
  bench::Print("G1i", Less(all.inverse, half.inverse), back, "gsl_wavelet_transform(T(2^20)-T(2^19))");
  bench::Print("G20f", all.forward,
               {Detail(c, n, 0, 0), Detail(c, n, 1, 0), Detail(c, n, 1, n / 2 - 1), Detail(c, n, 10, 0),
                Detail(c, n, 10, 1023), Detail(c, n, 20, 0)},
               "gsl_wavelet_transform_forward");
  bench::Print("G20i", all.inverse, back, "gsl_wavelet_transform_inverse");
}

void RunGsl2D() {
  const std::size_t n = 2048;
  const Runs all = TimeBoth(n, true), half = TimeBoth(n / 2, true);
  const std::vector<double>& d = all.coeffs;
  std::vector<double> bands;
  for (int b = 2; b <= 4; ++b)
    for (const auto& [r, c] : {std::pair<std::size_t, std::size_t>{0, 0}, {3, 1000}, {700, 5}, {1023, 1023}})
      bands.push_back(Band(d, n, 1, b, r, c));
  bench::Print("G2a", Less(all.forward, half.forward), bands, "gsl_wavelet2d_nstransform(T(2048)-T(1024))");
  bench::Print("G2s", Less(all.inverse, half.inverse), ImageBack(all.back, n),
               "gsl_wavelet2d_nstransform(T(2048)-T(1024))");
  bench::Print("G11a", all.forward,
               {d[0], Band(d, n, 1, 4, 0, 0), Band(d, n, 1, 4, 1023, 5), Band(d, n, 6, 2, 0, 0),
                Band(d, n, 6, 2, 31, 31), Band(d, n, 11, 3, 0, 0)},
               "gsl_wavelet2d_nstransform_forward");
  bench::Print("G11s", all.inverse, ImageBack(all.back, n), "gsl_wavelet2d_nstransform_inverse");
}

#else
#  include "bench_util.h"

void RunGsl1D() { bench::Skip("G1", "GSL was not found"); }
void RunGsl2D() { bench::Skip("G2", "GSL was not found"); }
#endif
