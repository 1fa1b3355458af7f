#!/usr/bin/python3
"""Times pywt.dwt2 and pywt.idwt2 on the work of bench/image_bench.cpp: 512 x 512 and 2048 x 2048
float64 images, db2 (4 taps) and db8 (16 taps), mode 'symmetric' (the library's mode 1 with phase 1),
idwt2 of the dwt2 result. Prints the best and the median of several runs in milliseconds."""
import statistics
import timeit

import numpy as np
import pywt


def main():
    rng = np.random.default_rng(12345)
    print('pywt %s, numpy %s' % (pywt.__version__, np.__version__))
    for n in (512, 2048):
        image = rng.random((n, n))
        for name, taps in (('db2', 4), ('db8', 16)):
            coeffs = pywt.dwt2(image, name, mode='symmetric')
            runs = 30 if n == 512 else 8
            for label, fn in (('dwt2', lambda: pywt.dwt2(image, name, mode='symmetric')),
                              ('idwt2', lambda: pywt.idwt2(coeffs, name, mode='symmetric'))):
                fn()
                times = [t * 1e3 for t in timeit.repeat(fn, number=1, repeat=runs)]
                print('%-6s %4dx%-4d %2d taps  best %8.2f ms  median %8.2f ms' %
                      (label, n, n, taps, min(times), statistics.median(times)))


if __name__ == '__main__':
    main()
