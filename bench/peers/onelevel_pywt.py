#!/usr/bin/python3
"""Times pywt.dwt and pywt.idwt on the work of bench/onelevel_bench.cpp: one line of 64, 1024 and 65536
samples, filters of 2, 8 and 20 taps (db1, db4, db10), mode 'symmetric' for the analysis, idwt of the
dwt result. Prints the best time per call in nanoseconds."""
import timeit

import numpy as np
import pywt


def main():
    print('pywt %s, numpy %s' % (pywt.__version__, np.__version__))
    for label in ('dwt', 'idwt'):
        for n in (64, 1024, 65536):
            x = np.sin(0.01 * np.arange(n))
            for name, taps in (('db1', 2), ('db4', 8), ('db10', 20)):
                cA, cD = pywt.dwt(x, name, mode='symmetric')
                fn = (lambda: pywt.dwt(x, name, mode='symmetric')) if label == 'dwt' else \
                    (lambda: pywt.idwt(cA, cD, name, mode='symmetric'))
                reps = max(10, int(2e6 // (n * taps)))
                best = min(timeit.repeat(fn, number=reps, repeat=5)) / reps
                print('%-5s n=%6d %2d taps %12.0f ns' % (label, n, taps, best * 1e9))


if __name__ == '__main__':
    main()
