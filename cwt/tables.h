// The built-in wavelet tables of the continuous transform: abscissae and running integral of the
// Mexican hat (row 0), the periodic Meyer wavelet (row 1) and the Morlet wavelet (row 2), 1024 entries
// each, every value a single-precision number held in a double. Generated at build time by
// cwt/tables_generator.cpp; constant, so any thread may read them.
#ifndef WVK_CWT_TABLES_H
#define WVK_CWT_TABLES_H

namespace wvk {

inline constexpr int kBuiltInTableSize = 1024;

extern const double kBuiltInAbscissae[3][kBuiltInTableSize];
extern const double kBuiltInIntegrals[3][kBuiltInTableSize];

}  // namespace wvk

#endif
