// The same calls give the same numbers on every platform: each case below runs exports on fixed inputs
// and is compared with the table that the Linux build made (exports_outputs_table.inc). Cases whose code
// path is the same everywhere must match to the bit; cases that call the C library's transcendental
// functions (cos, exp, ...), whose last bits differ between C libraries, must match to a few units in
// the last place of the output's scale.
//
// After a deliberate change of results, the table is made anew on Linux with
//   WVK_WRITE_OUTPUTS_TABLE=tests/host/exports_outputs_table.inc build/tests/host_exports_outputs_test
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "numeric/fit.h"
#include "support/host_arrays.h"

namespace wvk {
namespace {

using Values = std::vector<double>;
using test::Array1D;
using test::Array2D;
using test::Text;

// Turns each case's results into one flat list of doubles, with status codes and sizes among the
// values, and compares it position by position with the table entry at the same index. Cases()
// sets the order of the table as well, so adding, renaming or moving a case, or changing a seed or
// an input length, calls for a new table. With the environment variable set, the test writes the
// table from the same cases and compares nothing.
struct TableEntry {
  const char* name;
  Values values;
};

// The table is compiled in, so a newly written one takes effect only after a rebuild.
const TableEntry kTable[] = {
#include "tests/host/exports_outputs_table.inc"
};

// Exactly representable pseudo-random samples in [-1, 1): integer arithmetic only.
Values Signal(int n, uint64_t seed) {
  Values v(static_cast<std::size_t>(n));
  // The multiplier is odd, so different seeds give different starting states. Unsigned arithmetic
  // wraps modulo 2^64 on every platform.
  uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
  for (double& x : v) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // The top 53 bits fit a double exactly, so no step rounds: 0 gives -1, 2^52 gives 0 and 2^53 -
    // 1 gives 1 - 2^-52.
    x = static_cast<double>(s >> 11) * 0x1p-52 - 1.0;
  }
  return v;
}

// A 4-tap orthogonal pair, and the 9/7 biorthogonal analysis pair (different lengths).
const Values kLow4{0.48296291314453416, 0.83651630373780794, 0.22414386804201339, -0.12940952255126037};
// kLow4 reversed with the sign of every second tap turned, which makes the two filters orthogonal.
const Values kHigh4{-0.12940952255126037, -0.22414386804201339, 0.83651630373780794, -0.48296291314453416};
const Values kLow9{0.026748757411, -0.016864118443, -0.078223266529, 0.266864118443, 0.602949018236,
                   0.266864118443, -0.078223266529, -0.016864118443, 0.026748757411};
// Seven taps that sum to nearly 0, against nine in kLow9 that sum to 1.
const Values kHigh7{0.091271763114,  -0.057543526229, -0.591271763114, 1.11508705,
                    -0.591271763114, -0.057543526229, 0.091271763114};

// Adds bare values without a count, for results whose length the case itself fixes.
void Append(Values& out, const Values& v) { out.insert(out.end(), v.begin(), v.end()); }
// The size goes first: values 5, 6 become 2, 5, 6, and an empty output still leaves a 0.
void Append(Values& out, const Array1D& a) {
  out.push_back(a.size());
  Append(out, a.values());
}
// Both dimensions are recorded, so a 2 by 3 result differs from a 3 by 2 one holding the same
// values.
void Append(Values& out, const Array2D& a) {
  out.push_back(a.rows());
  out.push_back(a.cols());
  Append(out, a.values());
}

Values Decimation() {
  Array1D x(Signal(37, 1)), h(kLow9), lead(Signal(4, 2)), trail(Signal(5, 3)), out;
  // The status comes first, so a refused call shows up as such. The cast is needed because int32_t
  // to double counts as narrowing inside braces.
  Values r{double(WvkDecimationFilterH(x.handle, h.handle, lead.handle, trail.handle, 3, 1, out.handle))};
  Append(r, out);
  return r;
}

Values Interpolation() {
  Array1D x(Signal(23, 4)), h(kHigh7), out;
  Values r{double(WvkInterpolationFilterH(x.handle, h.handle, 3, 2, out.handle))};
  Append(r, out);
  return r;
}

Values PolyPhase() {
  Array1D x(Signal(40, 5)), h(kLow4), out, saved(Signal(6, 9)), q;
  Values r{double(WvkPolyPhaseFilterH(x.handle, h.handle, 10, 3, 9, out.handle))};
  Append(r, out);
  // This call writes to the same out, so the first result must already be in r.
  r.push_back(WvkOnlinePolyPhaseFilterH(x.handle, h.handle, 12, 2, 8, out.handle, saved.handle, 3, 1, q.handle));
  Append(r, out);
  Append(r, q);
  return r;
}

Values OnlineDecimation() {
  Array1D h(kLow9), state(Signal(8, 6)), next, trail(Signal(3, 7)), out;
  Values r;
  // Blocks of 17, 18 and 19 samples, so that odd and even lengths both pass through the carried
  // state. The first state has 8 samples, one fewer than the taps.
  for (uint64_t block = 0; block < 3; ++block) {
    Array1D x(Signal(17 + static_cast<int>(block), 8 + block));
    r.push_back(
        WvkOnlineDecimationFilterH(x.handle, h.handle, state.handle, next.handle, trail.handle, 2, 1, out.handle));
    Append(r, out);
    Append(r, next);
    // The state left by this block becomes the input of the next. It is copied into a new array
    // because next is written again by the following call while state is being read.
    DxrtFreeArray1D(state.handle);
    const Values v = next.values();
    state.handle = DxrtNewArray1D(static_cast<int32_t>(v.size()), v.data());
  }
  return r;
}

Values Analysis2D(int32_t mode, const Values& low, const Values& high) {
  // The mode also picks the seed, so every extension gets its own image. Both sides are odd, and
  // the sample count must stay 9 * 11.
  Array2D image(9, 11, Signal(99, 20 + static_cast<uint64_t>(mode)));
  Array1D lo(low), hi(high);
  Array2D b1, b2, b3, b4;
  Values r{double(WvkAnalysisFilterBank2DH(image.handle, lo.handle, hi.handle, mode, 1, b1.handle, b2.handle, b3.handle,
                                           b4.handle))};
  for (const Array2D* b : {&b1, &b2, &b3, &b4}) Append(r, *b);
  return r;
}

Values Synthesis2D() {
  // Bands of 5 by 6 are the halves, rounded up, of the 9 by 11 image asked for below.
  Array2D b1(5, 6, Signal(30, 30)), b2(5, 6, Signal(30, 31)), b3(5, 6, Signal(30, 32)), b4(5, 6, Signal(30, 33)), image;
  Array1D lo(kLow4), hi(kHigh4);
  Values r{double(WvkSynthesisFilterBank2DH(b1.handle, b2.handle, b3.handle, b4.handle, lo.handle, hi.handle, 0, 9, 11,
                                            image.handle))};
  Append(r, image);
  return r;
}

Values Transform(int32_t type) {
  Array1D x(Signal(48, 40)), scales({0.75, 1.5}), samples(Signal(33, 41)), first, second;
  // Passed for every type, though only the case with the caller's wavelet is meant to depend on
  // it.
  UserWavelet user{};
  user.delta = 0.125;
  user.samples = samples.handle;
  Array2D out;
  FilterPair table{first.handle, second.handle};
  Values r{double(WvkConWaveletTransformH(x.handle, type, &user, scales.handle, 2, out.handle, &table))};
  Append(r, out);
  // The built-in wavelets' tables are long: every 16th sample of each.
  for (const Array1D* t : {&first, &second}) {
    const Values v = t->values();
    // The full length is kept although only samples 0, 16, 32 and so on follow, so a table that
    // grows by a few samples is still noticed.
    r.push_back(t->size());
    for (std::size_t i = 0; i < v.size(); i += 16) r.push_back(v[i]);
  }
  return r;
}

Values MotherWavelet() {
  Array1D lo(kLow4), hi(kHigh4), phi, psi;
  FilterPair pair{lo.handle, hi.handle};
  double step = 0;
  // With 4 taps at level 4, phi and psi hold (4 - 1) * 2^4 = 48 values each.
  Values r{double(WvkMotherWavScalingH(&pair, 4, phi.handle, psi.handle, &step))};
  r.push_back(step);
  Append(r, phi);
  Append(r, psi);
  return r;
}

Values NumericText() {
  Values r;
  for (int32_t mode : {0, 1, 2}) {
    // Both texts are made anew for each mode, so no output can be left over from the mode before.
    Text in(" 1,5e-3 x\t-2.25E+4;\n\n+.5 , 7e\r\n"), out;
    r.push_back(StringConvertH(in.handle, mode, out.handle));
    // Going through unsigned char gives bytes above 127 the same number whether plain char is
    // signed or not.
    for (unsigned char c : out.str()) r.push_back(c);
  }
  return r;
}

// Decimal text to binary: the C library's conversion must round correctly on every platform.
Values CoefficientFile() {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("wvk_outputs_" + std::to_string(std::rand()) + ".txt");
  {
    // Binary mode keeps the line ends as written; text mode on Windows would turn each into two
    // characters.
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    // Blank lines separate four groups. The third holds the smallest normal, the smallest
    // subnormal and the largest finite double, and some of the others have more digits than a
    // double can keep, so the result depends on correct rounding.
    std::fputs(
        "0.4829629131445341433748716\n0.8365163037378079055752937\n0.2241438680420133810259727\n"
        "-0.1294095225512603811744494\n\n-0.12940952255126037\n-0.22414386804201339\n0.83651630373780794\n"
        "-0.48296291314453416\n\n2.2250738585072014e-308\n4.9406564584124654e-324\n1.7976931348623157e308\n\n"
        "0.1\n0.2\n0.3\n3.14159265358979323846264338327950288\n",
        f);
    std::fclose(f);
  }
  Array1D a1, a2, s1, s2;
  FilterPair analysis{a1.handle, a2.handle}, synthesis{s1.handle, s2.handle};
  Values r{double(WvkReadCoeffWFBDH(path.string().c_str(), &analysis, &synthesis))};
  for (const Array1D* a : {&a1, &a2, &s1, &s2}) Append(r, *a);
  // With an error code, a failed removal does not throw and so cannot fail the case.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return r;
}

// The least-squares solvers, through LAPACK (QR) and CBLAS (SVD back substitution) as linked in.
Values LeastSquares() {
  const int32_t n = 12, m = 4;
  const Values A = Signal(n * m, 50), y = Signal(n, 51), w = Signal(n, 52);
  Values r;
  // Every solver gets the same 12 equations in 4 unknowns and adds 1 + 4 + 12 + 1 + 16 = 34
  // values. A mismatch at value 70 therefore belongs to solver 2, at its second coefficient.
  for (int32_t solver = 0; solver <= 6; ++solver) {
    // Zeroed for each solver, so one that leaves an output unwritten still gives fixed numbers.
    Values c(m), fitted(n), covariance(m * m);
    double mse = 0;
    r.push_back(LeastSquaresSolve(A.data(), n, m, y.data(), w.data(), solver,
                                  {c.data(), fitted.data(), &mse, covariance.data()}));
    Append(r, c);
    Append(r, fitted);
    r.push_back(mse);
    Append(r, covariance);
  }
  return r;
}

struct Case {
  const char* name;
  bool exact;  // the same code path on every platform
  std::function<Values()> run;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases{
      {"decimation", true, Decimation},
      {"interpolation", true, Interpolation},
      {"polyphase", true, PolyPhase},
      {"online decimation", true, OnlineDecimation},
      {"image analysis, zero extension", true, [] { return Analysis2D(0, kLow4, kHigh4); }},
      {"image analysis, symmetric extension", true, [] { return Analysis2D(1, kLow9, kHigh7); }},
      {"image analysis, periodic extension", true, [] { return Analysis2D(2, kLow4, kHigh4); }},
      {"image analysis, tapered extension", false, [] { return Analysis2D(3, kLow9, kHigh7); }},
      {"image analysis, linear extension", true, [] { return Analysis2D(5, kLow4, kHigh4); }},
      {"image analysis, quadratic extension", true, [] { return Analysis2D(6, kLow9, kHigh7); }},
      {"image synthesis", true, Synthesis2D},
      {"continuous transform, wavelet 0", false, [] { return Transform(0); }},
      {"continuous transform, wavelet 1", false, [] { return Transform(1); }},
      {"continuous transform, wavelet 2", false, [] { return Transform(2); }},
      {"continuous transform, caller's wavelet", true, [] { return Transform(3); }},
      {"mother wavelet", true, MotherWavelet},
      {"numeric text", true, NumericText},
      {"coefficient file", true, CoefficientFile},
      {"least squares, every solver", true, LeastSquares},
  };
  return cases;
}

// Comparing bytes tells -0.0 from 0.0, which == would not. Any two NaNs count as equal, because
// the table stores a plain NAN without its payload.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// Returns void because ASSERT_NE needs it; on failure it leaves only this function, and the test
// still goes on to its skip.
void WriteTable(const char* path) {
  std::FILE* f = std::fopen(path, "w");
  ASSERT_NE(f, nullptr) << path;
  std::fprintf(f, "// Made on Linux x86-64 by tests/host/exports_outputs_test.cpp (WVK_WRITE_OUTPUTS_TABLE).\n");
  for (const Case& c : Cases()) {
    // The name is written without escaping, so it must not contain a double quote or a backslash.
    std::fprintf(f, "{\"%s\", {", c.name);
    const Values v = c.run();
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i % 4 == 0) std::fprintf(f, "\n    ");
      // Hexadecimal floats bring back the exact bits, as 0.5 does from 0x1p-1. NaN and infinity
      // have no literal, so they are written as the macros.
      if (std::isnan(v[i]))
        std::fprintf(f, "NAN,");
      else if (std::isinf(v[i]))
        std::fprintf(f, "%sINFINITY,", v[i] < 0 ? "-" : "");
      else
        std::fprintf(f, "%a,", v[i]);
      if (i % 4 != 3 && i + 1 < v.size()) std::fprintf(f, " ");
    }
    std::fprintf(f, "}},\n");
  }
  std::fclose(f);
}

TEST(PlatformOutputs, MatchTheTableMadeOnLinux) {
  if (const char* path = std::getenv("WVK_WRITE_OUTPUTS_TABLE")) {
    WriteTable(path);
    GTEST_SKIP() << "table written to " << path;
  }
  // Checked before the loop, which indexes kTable by the position in Cases().
  ASSERT_EQ(std::size(kTable), Cases().size()) << "the table is out of date: make it anew on Linux";
  for (std::size_t k = 0; k < Cases().size(); ++k) {
    const Case& c = Cases()[k];
    SCOPED_TRACE(c.name);
    ASSERT_STREQ(kTable[k].name, c.name) << "the table is out of date: make it anew on Linux";
    const Values got = c.run();
    const Values& want = kTable[k].values;
    // A different length ends the whole test here, since positions would no longer correspond;
    // differing values only add failures, and later cases still run.
    ASSERT_EQ(got.size(), want.size());
    // The tolerance follows the largest finite stored number, sizes included, and never falls
    // below 1e-13: a largest value of 250 allows 2.5e-11. Infinities are left out because they
    // would let any finite difference pass.
    double scale = 1.0;
    for (double w : want)
      if (std::isfinite(w)) scale = std::max(scale, std::fabs(w));
    // Stops after five reports per case, so that one changed result does not flood the log.
    int mismatches = 0;
    for (std::size_t i = 0; i < got.size() && mismatches < 5; ++i) {
      // The bit comparison comes first in the tolerant case too: equal infinities and NaN pairs
      // would fail the difference test, as their difference is NaN.
      const bool same = c.exact ? SameBits(got[i], want[i])
                                : SameBits(got[i], want[i]) || std::fabs(got[i] - want[i]) <= 1e-13 * scale;
      if (!same) {
        ++mismatches;
        ADD_FAILURE() << "value " << i << ": " << got[i] << " (" << std::hexfloat << got[i] << ") but Linux made "
                      << want[i] << std::defaultfloat;
      }
    }
  }
}

}  // namespace
}  // namespace wvk
