// FFTW3's side of the CWT rows (4096 samples, scales 1 .. 64, Mexican hat and Morlet): the transform
// as the library and PyWavelets define it (the wavelet's running integral on 1024 points of [-8, 8],
// resampled per scale, convolved, first-differenced, centred, times -sqrt(scale)), computed as one
// forward r2c FFT of the signal, per scale a product with the spectrum of the differenced filter and one
// inverse c2r FFT, in double precision. W6mexh, W6morl: plans made once with FFTW_MEASURE and spectra
// computed once for the scale set, outside the timing. W6mexh1, W6morl1: a first call, with the wisdom
// forgotten, plans made with FFTW_ESTIMATE (measuring would take far longer than the transform) and the
// spectra computed, all inside the timing.
#include "c_peers.h"

#ifdef WVK_PEER_FFTW
#  include <fftw3.h>

#  include <algorithm>
#  include <cmath>
#  include <complex>
#  include <vector>

#  include "bench_util.h"

namespace {

constexpr int kN = 4096, kScales = 64, kTable = 1024;

// The smallest 2^a 3^b 5^c of at least n.
int NiceSize(int n) {
  for (int m = n;; ++m) {
    int r = m;
    for (int p : {2, 3, 5})
      while (r % p == 0) r /= p;
    if (r == 1) return m;
  }
}

// The running integral of the wavelet (type 0 Mexican hat, 2 Morlet), as pywt.integrate_wavelet forms it.
std::vector<double> Integral(int type, double& step) {
  std::vector<double> v(kTable);
  step = 16.0 / (kTable - 1);
  double sum = 0;
  for (int i = 0; i < kTable; ++i) {
    const double x = -8.0 + 16.0 * i / (kTable - 1);
    const double psi = type == 0 ? 2.0 / (std::sqrt(3.0) * std::pow(M_PI, 0.25)) * (1 - x * x) * std::exp(-x * x / 2)
                                 : std::exp(-x * x / 2) * std::cos(5 * x);
    sum += psi;
    v[static_cast<std::size_t>(i)] = sum * step;
  }
  return v;
}

// One scale's filter (floor(16 a) + 1 taps of the integral, reversed) differenced, times -sqrt(a) / size.
std::vector<double> Differenced(const std::vector<double>& integral, double step, double a, int size) {
  const int taps = static_cast<int>(std::floor(16.0 * a)) + 1;
  std::vector<double> f(static_cast<std::size_t>(taps)), g(static_cast<std::size_t>(taps) + 1);
  for (int t = 0; t < taps; ++t) {
    const int j = std::min(static_cast<int>(t / (a * step)), kTable - 1);
    f[static_cast<std::size_t>(taps - 1 - t)] = integral[static_cast<std::size_t>(j)];
  }
  const double s = -std::sqrt(a) / size;
  for (int t = 0; t <= taps; ++t)
    g[static_cast<std::size_t>(t)] =
        s * ((t < taps ? f[static_cast<std::size_t>(t)] : 0.0) - (t > 0 ? f[static_cast<std::size_t>(t - 1)] : 0.0));
  return g;
}

// FFTW's aligned buffers, so that its plans may take its fastest vector code.
template <class T>
struct Buffer {
  T* p;
  explicit Buffer(int n) : p(static_cast<T*>(fftw_malloc(sizeof(T) * static_cast<std::size_t>(n)))) {}
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { fftw_free(p); }
};

// Plans, spectra and buffers of one scale set. Row k of the result is out[k * kN ...].
struct Cwt {
  int size = NiceSize(kN + 16 * kScales / 2 + 2);
  int bins = size / 2 + 1;
  Buffer<double> real{size};
  Buffer<std::complex<double>> X{bins}, Y{bins};
  std::vector<std::vector<std::complex<double>>> spectra;
  std::vector<int> centre;
  fftw_plan forward, inverse;

  explicit Cwt(unsigned flags)
      : forward(fftw_plan_dft_r2c_1d(size, real.p, reinterpret_cast<fftw_complex*>(X.p), flags)),
        inverse(fftw_plan_dft_c2r_1d(size, reinterpret_cast<fftw_complex*>(Y.p), real.p, flags)) {}
  Cwt(const Cwt&) = delete;
  Cwt& operator=(const Cwt&) = delete;
  ~Cwt() {
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
  }
  // The filter of scale k in real, zero-padded; returns where its centred outputs start.
  int Filter(const std::vector<double>& integral, double step, int k) {
    const std::vector<double> g = Differenced(integral, step, k + 1, size);
    std::fill_n(real.p, size, 0.0);
    std::copy(g.begin(), g.end(), real.p);
    return std::max(0, (static_cast<int>(g.size()) - 3) / 2) + 1;
  }
  // The spectrum of every scale's differenced filter, kept for the transforms.
  void Spectra(int type) {
    double step = 0;
    const std::vector<double> integral = Integral(type, step);
    spectra.assign(kScales, {});
    centre.assign(kScales, 0);
    for (int k = 0; k < kScales; ++k) {
      centre[static_cast<std::size_t>(k)] = Filter(integral, step, k);
      fftw_execute(forward);
      spectra[static_cast<std::size_t>(k)].assign(X.p, X.p + bins);
    }
  }
  void SignalSpectrum(const std::vector<double>& x) {
    std::copy(x.begin(), x.end(), real.p);
    std::fill(real.p + kN, real.p + size, 0.0);
    fftw_execute(forward);
  }
  // Y times the spectrum s, transformed back; row k of out from the centre on.
  void Row(const std::complex<double>* s, int centreAt, int k, std::vector<double>& out) {
    for (int b = 0; b < bins; ++b) {  // by hand: the operator's NaN handling would slow the loop
      const double yr = Y.p[b].real(), yi = Y.p[b].imag(), sr = s[b].real(), si = s[b].imag();
      Y.p[b] = {yr * sr - yi * si, yr * si + yi * sr};
    }
    fftw_execute(inverse);
    std::copy_n(real.p + centreAt, kN, out.begin() + std::ptrdiff_t{kN} * k);
  }
  // With the spectra kept: one forward FFT, then per scale a product and an inverse FFT.
  void Transform(const std::vector<double>& x, std::vector<double>& out) {
    SignalSpectrum(x);
    for (int k = 0; k < kScales; ++k) {
      std::copy_n(X.p, bins, Y.p);
      Row(spectra[static_cast<std::size_t>(k)].data(), centre[static_cast<std::size_t>(k)], k, out);
    }
  }
  // A first call: each scale's filter spectrum made as it is needed (one more forward FFT per scale).
  void FirstTransform(int type, const std::vector<double>& x, std::vector<double>& out) {
    double step = 0;
    const std::vector<double> integral = Integral(type, step);
    SignalSpectrum(x);
    for (int k = 0; k < kScales; ++k) {
      const int at = Filter(integral, step, k);
      fftw_execute_dft_r2c(forward, real.p, reinterpret_cast<fftw_complex*>(Y.p));
      Row(X.p, at, k, out);
    }
  }
};

std::vector<double> Check(const std::vector<double>& out) {
  std::vector<double> v;
  for (const auto& [k, i] : {std::pair{0, 0}, {0, 2000}, {31, 4095}, {63, 100}, {63, 2048}})
    v.push_back(out[static_cast<std::size_t>(k) * kN + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

void RunFftwCwt() {
  const std::vector<double> x = bench::Signal(kN, 3);
  std::vector<double> out(std::size_t{kN} * kScales);  // the caller's output, made once as the host's is
  for (const auto& [id, type] : {std::pair{"W6mexh", 0}, {"W6morl", 2}}) {
    Cwt c(FFTW_MEASURE);
    c.Spectra(type);
    const bench::Timing t = bench::TimeWithSetup(nullptr, [&] { c.Transform(x, out); });
    bench::Print(id, t, Check(out), "fftw3(r2c/c2r,MEASURE,spectra_kept)");
  }
  for (const auto& [id, wavelet] : {std::pair{"W6mexh1", 0}, {"W6morl1", 2}}) {
    const int type = wavelet;  // a copy: lambdas cannot capture structured bindings in C++20 with clang 14
    const bench::Timing t = bench::TimeWithSetup(fftw_forget_wisdom, [&] {
      Cwt c(FFTW_ESTIMATE);
      c.FirstTransform(type, x, out);
    });
    bench::Print(id, t, Check(out), "fftw3(first_call,ESTIMATE)");
  }
}

#else
#  include "bench_util.h"

void RunFftwCwt() { bench::Skip("W6", "FFTW3 was not found"); }
#endif
