// The C peers of bench/compare.sh, one file per library; a library that was not found prints skip rows.
#ifndef WVK_BENCH_C_PEERS_H
#define WVK_BENCH_C_PEERS_H

void RunGsl1D();    // G1f, G1i, G20f, G20i
void RunGsl2D();    // G2a, G2s, G11a, G11s
void RunFftwCwt();  // W6mexh, W6morl, W6mexh1, W6morl1
void RunLiquid();   // W7dec, W7int, W8dec, W8poly

#endif
