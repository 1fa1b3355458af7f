#!/usr/bin/python3
"""Times the work of bench/multirate_bench.cpp with SciPy's upfirdn (upsample, filter, downsample)."""
import timeit

import numpy as np
from scipy.signal import upfirdn

rng = np.random.default_rng(1)
for n in (1 << 16, 1 << 20):
    for m in (4, 16, 64):
        x, h = rng.uniform(-1, 1, n), rng.uniform(-1, 1, m)
        for name, fn in (("decimation", lambda: upfirdn(h, x, 1, 2)), ("interpolation", lambda: upfirdn(h, x, 2, 1))):
            reps = max(3, int(2e7 // (n * m)))
            t = min(timeit.repeat(fn, number=reps, repeat=3)) / reps
            print(f"{name:14s} n={n:8d} M={m:3d}  {t * 1e6:10.1f} us")
