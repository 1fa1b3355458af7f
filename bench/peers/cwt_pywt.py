#!/usr/bin/python3
"""PyWavelets' continuous transform on the work of bench/cwt_bench.cpp: 4096 samples, scales 1 .. 64,
'mexh' and 'morl' (method 'conv', its default). Prints the best and the median time per call."""
import timeit

import numpy as np
import pywt

i = np.arange(4096, dtype=np.float64)
x = np.sin(0.05 * i) + 0.5 * np.sin(0.31 * i) + np.cos(1e-5 * i * i)
scales = np.arange(1, 65)

for name in ("mexh", "morl"):
    pywt.cwt(x, scales, name)  # warm up
    times = timeit.repeat(lambda: pywt.cwt(x, scales, name), number=1, repeat=15)
    print("pywt.cwt %s: best %.2f ms, median %.2f ms" % (name, 1e3 * min(times), 1e3 * sorted(times)[len(times) // 2]))
