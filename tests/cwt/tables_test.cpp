// The built-in wavelet tables: the rows that identify them, their grids, and single precision.
#include "cwt/tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace wvk {
namespace {

// Pins the tables of the three built-in wavelets to known rows, so that a swapped, shifted or
// altered table fails. One index selects the same wavelet in the integrals and in the abscissae;
// types 0 and 2 are held to one grid and Meyer, type 1, to another.
TEST(WaveletTables, MexicanHatRows) {
  const double* psi = kBuiltInIntegrals[0];
  EXPECT_NEAR(psi[0], -1.0823e-14, 0.00005e-14);
  int hi = 0, lo = 0;
  for (int i = 1; i < kBuiltInTableSize; ++i) {
    // Strict comparisons keep the first index among equal extremes.
    if (psi[i] > psi[hi]) hi = i;
    if (psi[i] < psi[lo]) lo = i;
  }
  EXPECT_EQ(hi, 575);
  EXPECT_EQ(psi[hi], 0.5260694622993469);
  EXPECT_EQ(lo, 447);
  EXPECT_EQ(psi[lo], -0.5260694622993469);
}

TEST(WaveletTables, MorletAndMeyerRows) {
  EXPECT_NEAR(kBuiltInIntegrals[2][1023], 9.3413e-6, 0.00005e-6);
  EXPECT_NEAR(kBuiltInIntegrals[1][0], 9.8221e-6, 0.00005e-6);
  // The Meyer wavelet over one whole period integrates to 0: what is left is rounding.
  EXPECT_LT(std::fabs(kBuiltInIntegrals[1][1023]), 2e-16);
}

TEST(WaveletTables, Grids) {
  for (int type : {0, 2}) {
    const double* x = kBuiltInAbscissae[type];
    EXPECT_EQ(x[0], -8.0);
    EXPECT_EQ(x[1023], 8.0);
    // Just above -8 floats are 2^-21 apart, so the step 16/1023 = 0.0156403 becomes exactly 32800
    // * 2^-21.
    EXPECT_EQ(x[1] - x[0], 0.0156402587890625);
    for (int i = 0; i < kBuiltInTableSize; ++i)
      EXPECT_EQ(x[i], static_cast<double>(static_cast<float>(-8.0 + 16.0 * i / 1023.0))) << i;
  }
  // Steps of 1/64 are exact in float, so no cast is needed; the last point is 7.984375, not 8.
  for (int i = 0; i < kBuiltInTableSize; ++i) EXPECT_EQ(kBuiltInAbscissae[1][i], -8.0 + i / 64.0) << i;
}

TEST(WaveletTables, EveryValueIsSinglePrecision) {
  for (int type = 0; type < 3; ++type)
    for (int i = 0; i < kBuiltInTableSize; ++i) {
      const double a = kBuiltInAbscissae[type][i], v = kBuiltInIntegrals[type][i];
      EXPECT_EQ(a, static_cast<double>(static_cast<float>(a)));
      EXPECT_EQ(v, static_cast<double>(static_cast<float>(v)));
      // An infinity survives the float round trip above, so it needs its own check.
      EXPECT_TRUE(std::isfinite(v));
    }
}

}  // namespace
}  // namespace wvk
