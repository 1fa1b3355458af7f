// The C peers' side of bench/compare.sh: GSL, FFTW3 and liquid-dsp on the workloads of compare_driver,
// with the same inputs. One line per row, as bench/peers/compare_peers.py prints them:
//   <id> <median ms> <page faults per call> <peer> <check values...>
// The check values are the peer's outputs at the positions where the driver reads the library's.
//
// Usage: c_peers [G1 G2 W6 W7 ...] (all when none). G1 and G20 come from one run of GSL and print
// together, as do G2 and G11, W6 and W6first (FFTW3), W7 and W8 (liquid-dsp).
#include "c_peers.h"

#include <set>
#include <string>

int main(int argc, char** argv) {
  std::set<std::string> ids(argv + 1, argv + argc);
  const auto wanted = [&](const char* a, const char* b) { return ids.empty() || ids.count(a) || ids.count(b); };
  if (wanted("G1", "G20")) RunGsl1D();
  if (wanted("G2", "G11")) RunGsl2D();
  if (wanted("W6", "W6first")) RunFftwCwt();
  if (wanted("W7", "W8")) RunLiquid();
  return 0;
}
