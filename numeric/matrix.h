// Small pieces shared by the dense solvers: row-major indexing and the float64 machine epsilon.
#ifndef WVK_NUMERIC_MATRIX_H
#define WVK_NUMERIC_MATRIX_H

#include <cstddef>
#include <cstdint>

namespace wvk {

// Offset of element (i, j) of a row-major matrix of cols columns.
inline std::size_t MatrixIndex(int32_t i, int32_t cols, int32_t j) noexcept {
  return static_cast<std::size_t>(i) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(j);
}

// 2^-52, the distance from 1 to the next float64.
inline constexpr double kEpsilon = 2.220446049250313e-16;

}  // namespace wvk

#endif
