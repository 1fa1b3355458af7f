// Host handles and export calls shared by the image tests.
#ifndef WVK_TESTS_IMAGE_IMAGE_TESTING_H
#define WVK_TESTS_IMAGE_IMAGE_TESTING_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

namespace imagetest {

// A matrix as the tests see it: sizes and row-major values.
struct Matrix {
  // Element (r, c) sits at r * cols + c. The index is widened before the multiplication, and
  // nothing checks the range, so callers keep r and c inside the matrix.
  int32_t rows = 0, cols = 0;
  std::vector<double> values;
  double at(int32_t r, int32_t c) const { return values[static_cast<std::size_t>(r) * cols + c]; }
};

// The run-time's owners (dxrt/dxrt.hpp), an image made from and read back as a Matrix.
class Array2D : public dxrt::Array2D {
 public:
  using dxrt::Array2D::Array2D;
  explicit Array2D(const Matrix& m) : dxrt::Array2D(m.rows, m.cols, m.values) {}
  Matrix read() const { return {rows(), cols(), values()}; }
};
using Array1D = dxrt::Array1D;

struct Analysis {
  int32_t code = 0;
  Matrix band[4];
};

// The analysis export on a matrix; the four outputs start as the given matrix (a canary).
inline Analysis Analyse(const Matrix& image, const std::vector<double>& f1, const std::vector<double>& f2, int32_t mode,
                        int32_t phase, const Matrix& canary = Matrix{}) {
  // Each output gets its own handle with the canary's contents. The bands are read back whatever
  // the code is, so a test can see whether a refused call left its outputs alone.
  Array2D x(image), b1(canary), b2(canary), b3(canary), b4(canary);
  Array1D h1(f1), h2(f2);
  Analysis a;
  a.code = WvkAnalysisFilterBank2DH(x.get(), h1.get(), h2.get(), mode, phase, b1.get(), b2.get(), b3.get(), b4.get());
  a.band[0] = b1.read();
  a.band[1] = b2.read();
  a.band[2] = b3.read();
  a.band[3] = b4.read();
  return a;
}

struct Synthesis {
  int32_t code = 0;
  Matrix image;
};

// The synthesis export on four matrices (an empty Matrix is an empty band); the output starts as canary.
inline Synthesis Synthesise(const Matrix (&bands)[4], const std::vector<double>& g1, const std::vector<double>& g2,
                            int32_t phase, int32_t rows, int32_t cols, const Matrix& canary = Matrix{}) {
  // The parameter is a reference to an array of exactly four, so Analysis::band can be passed
  // straight in, in the same order.
  Array2D b1(bands[0]), b2(bands[1]), b3(bands[2]), b4(bands[3]), y(canary);
  Array1D h1(g1), h2(g2);
  Synthesis s;
  s.code =
      WvkSynthesisFilterBank2DH(b1.get(), b2.get(), b3.get(), b4.get(), h1.get(), h2.get(), phase, rows, cols, y.get());
  s.image = y.read();
  return s;
}

// Repeatable pseudo-random values, not a rising sequence. The state wraps modulo 2^32, and its top
// 24 bits are scaled to [-4, 4) in steps of 2^-21, which a double holds exactly. Seed 3 gives the
// state 1018897798 first, hence about -2.102.
inline Matrix Ramp(int32_t rows, int32_t cols, uint32_t seed) {
  Matrix m{rows, cols, {}};
  uint32_t s = seed;
  for (int64_t i = 0; i < int64_t{rows} * cols; ++i) {
    s = s * 1664525u + 1013904223u;
    m.values.push_back(static_cast<double>(s >> 8) / static_cast<double>(1u << 24) * 8.0 - 4.0);
  }
  return m;
}

// Both sizes must be zero: a 0 x 5 matrix has no values but does not count as empty.
inline bool Empty(const Matrix& m) { return m.rows == 0 && m.cols == 0 && m.values.empty(); }
// Compares bits, so 0.0 and -0.0 differ. The sizes are compared first because memcmp takes its
// length from a alone.
inline bool Same(const Matrix& a, const Matrix& b) {
  return a.rows == b.rows && a.cols == b.cols &&
         (a.values.empty() || std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0);
}

}  // namespace imagetest

#endif
