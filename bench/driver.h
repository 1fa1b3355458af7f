// The library's side of bench/compare.sh: handle helpers, the packet exports looked up at run time, and
// the rows timed against the C peers (bench/c_rows.cpp).
#ifndef WVK_BENCH_DRIVER_H
#define WVK_BENCH_DRIVER_H

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

inline double At1D(Float64ArrayHandle h, int32_t i) { return DxrtGet1D(h, i); }

// The values of a 2-D block start 8 bytes in, after the two int32 sizes; the block need not be aligned.
inline unsigned char* Values2D(Float64Array2DHandle h) { return reinterpret_cast<unsigned char*>(*h) + 8; }
inline double At2D(Float64Array2DHandle h, int64_t r, int64_t c) {
  int32_t cols;
  std::memcpy(&cols, reinterpret_cast<unsigned char*>(*h) + 4, 4);
  double v;
  std::memcpy(&v, Values2D(h) + (r * cols + c) * 8, 8);
  return v;
}

inline void Fail(const char* id, int32_t code) {
  std::printf("%s error %d\n", id, code);
  std::fflush(stdout);
}

using PacketDecomposition = int32_t (*)(uint32_t, Float64ArrayHandle, int32_t, int32_t, int32_t, double, FilterPair*,
                                        FilterPair*);
using PacketReconstruction = int32_t (*)(uint32_t, Float64ArrayHandle);
using PacketReadCoeff = int32_t (*)(uint32_t, NodeAddress*, Float64ArrayHandle);
using PacketReadEntropy = int32_t (*)(uint32_t, NodeAddress*, double*);
using PacketRef = int32_t (*)(uint32_t*);
using PacketDelete = int32_t (*)(uint32_t);
using PacketSplit = int32_t (*)(uint32_t, NodeAddress*);

// The packet exports, looked up at run time so that the driver also runs against libraries without them.
struct Packets {
  PacketRef make = reinterpret_cast<PacketRef>(dlsym(RTLD_DEFAULT, "WvkWPacketRefMakeH"));
  PacketDelete remove = reinterpret_cast<PacketDelete>(dlsym(RTLD_DEFAULT, "WvkWPacketRefDeleteH"));
  PacketDecomposition decompose =
      reinterpret_cast<PacketDecomposition>(dlsym(RTLD_DEFAULT, "WvkWPacketDecomposition1DH"));
  PacketReconstruction reconstruct =
      reinterpret_cast<PacketReconstruction>(dlsym(RTLD_DEFAULT, "WvkWPacketReconstruction1DH"));
  PacketReadCoeff readCoeff = reinterpret_cast<PacketReadCoeff>(dlsym(RTLD_DEFAULT, "WvkWPacketReadCoeffH"));
  PacketReadEntropy readEntropy = reinterpret_cast<PacketReadEntropy>(dlsym(RTLD_DEFAULT, "WvkWPacketReadEntropyH"));
  PacketSplit split = reinterpret_cast<PacketSplit>(dlsym(RTLD_DEFAULT, "WvkWPacketSplit1DH"));
  bool Present() const { return make && remove && decompose && reconstruct && readCoeff && readEntropy && split; }
};

// Rows against the C peers (bench/c_peers.cpp times the peers' side).
void RunOneLevel1D();         // G1f, G1i: one level of 2^20, db4, periodic
void RunPyramid1D();          // G20f, G20i: the 20-level pyramid of 2^20
void RunOneLevel2D();         // G2a, G2s: one level of 2048^2, db4, periodic
void RunPyramid2D();          // G11a, G11s: the 11-level pyramid of 2048^2, with the host's crops and pads
void RunCwt(bool firstCall);  // W6mexh, W6morl; with firstCall W6mexh1, W6morl1
void RunCopy();               // COPY: one core's copy bandwidth, for the memory bounds

#endif
