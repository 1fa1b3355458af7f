// liquid-dsp's side of the multirate rows (float32, as the library is built): firdecim_rrrf and
// firinterp_rrrf on W7's data, firdecim_rrrf by 2 and firfilt_rrrf over W8's stream in blocks of 4096
// with the state kept in the objects. The inputs and taps are converted to float outside the timing.
//
// Alignment: liquid's decimator output k is the full convolution at M k, its interpolator output k the
// upsampled convolution at k, its filter output k the convolution at k. So W7dec's output i (at 4 i + 64)
// is firdecim's i + 16, W7int's output i (at i + 63) firinterp's i + 63, W8poly's stream output i
// firfilt's i. W8dec's output i lies at 2 i + 1, where firdecim by 2 has no output: the check runs it
// once more, untimed, over the stream with one zero before it, whose output i + 1 is the convolution at
// 2 i + 1.
#include "c_peers.h"

#ifdef WVK_PEER_LIQUID
#  include <liquid/liquid.h>

#  include <vector>

#  include "bench_util.h"

namespace {

using bench::Print;
using bench::TimeWithSetup;

constexpr unsigned kBlock = 4096;

std::vector<float> Floats(const std::vector<double>& v) { return {v.begin(), v.end()}; }

void Multirate(std::vector<float>& h) {
  {
    const std::vector<float> x = Floats(bench::Signal(std::size_t{1} << 22, 5));
    std::vector<float> y(x.size() / 4);
    firdecim_rrrf q = firdecim_rrrf_create(4, h.data(), 64);
    const bench::Timing t =
        TimeWithSetup([&] { firdecim_rrrf_reset(q); },
                  [&] { firdecim_rrrf_execute_block(q, const_cast<float*>(x.data()), y.size(), y.data()); });
    Print("W7dec", t, {y[16], y[1016], y[500016], y[1048575]}, "liquid_firdecim_rrrf");
    firdecim_rrrf_destroy(q);
  }
  const std::vector<float> x = Floats(bench::Signal(std::size_t{1} << 20, 6));
  std::vector<float> y(x.size() * 4);
  firinterp_rrrf q = firinterp_rrrf_create(4, h.data(), 64);
  const bench::Timing t =
      TimeWithSetup([&] { firinterp_rrrf_reset(q); },
                [&] { firinterp_rrrf_execute_block(q, const_cast<float*>(x.data()), x.size(), y.data()); });
  Print("W7int", t, {y[63], y[66], y[1000064], y[4194303]}, "liquid_firinterp_rrrf");
  firinterp_rrrf_destroy(q);
}

// The stream through the decimator by 2 in blocks of 4096 inputs, into one block of outputs; the
// outputs at the given stream positions are kept.
void Decimate(firdecim_rrrf q, std::vector<float>& x, std::vector<float>& y, std::vector<std::size_t> at,
              std::vector<double>& kept) {
  firdecim_rrrf_reset(q);
  kept.clear();
  std::size_t next = 0;
  for (std::size_t b = 0; b * kBlock < x.size(); ++b) {
    const std::size_t count = std::min<std::size_t>(kBlock, x.size() - b * kBlock) / 2;
    firdecim_rrrf_execute_block(q, x.data() + b * kBlock, static_cast<unsigned>(count), y.data());
    for (; next < at.size() && at[next] < b * kBlock / 2 + count; ++next) kept.push_back(y[at[next] - b * kBlock / 2]);
  }
}

void Streams(std::vector<float>& h) {
  std::vector<float> x = Floats(bench::Signal(std::size_t{1} << 22, 8)), y(kBlock);
  std::vector<double> check;
  firdecim_rrrf d = firdecim_rrrf_create(2, h.data(), 64);
  const bench::Timing t = TimeWithSetup(nullptr, [&] { Decimate(d, x, y, {}, check); });
  std::vector<float> shifted(x.size() + 2, 0.0f);
  std::copy(x.begin(), x.end(), shifted.begin() + 1);
  Decimate(d, shifted, y, {1, 2049, std::size_t{1} << 21}, check);
  Print("W8dec", t, check, "liquid_firdecim_rrrf(blocks)");
  firdecim_rrrf_destroy(d);

  firfilt_rrrf f = firfilt_rrrf_create(h.data(), 64);
  const bench::Timing p = TimeWithSetup([&] { firfilt_rrrf_reset(f); },
                                    [&] {
                                      check.clear();
                                      for (std::size_t b = 0; b * kBlock < x.size(); ++b) {
                                        firfilt_rrrf_execute_block(f, x.data() + b * kBlock, kBlock, y.data());
                                        if (b == 0) check.push_back(y[0]);
                                        if (b == 1) check.push_back(y[5]);
                                      }
                                      check.push_back(y[kBlock - 1]);
                                    });
  Print("W8poly", p, check, "liquid_firfilt_rrrf(blocks)");
  firfilt_rrrf_destroy(f);
}

}  // namespace

void RunLiquid() {
  std::vector<float> h = Floats(bench::Taps64());
  Multirate(h);
  Streams(h);
}

#else
#  include "bench_util.h"

void RunLiquid() { bench::Skip("W7", "liquid-dsp was not found"); }
#endif
