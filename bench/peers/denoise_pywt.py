#!/usr/bin/python3
"""Times a PyWavelets denoising pipeline on the work of bench/denoise_bench.cpp.

The signal: 2^20 samples of a chirp plus Gaussian noise of sigma 0.1 (Box-Muller from the 64-bit LCG of
the benchmark, seed 7, so that both sides denoise the same numbers), db4,
10 levels, mode 'symmetric', soft thresholding, one noise scale per detail level (the median of the
absolute details over 0.6745), the approximation kept. Per rule:
    wavedec -> threshold rule in NumPy on each detail level -> pywt.threshold -> waverec.
Rules 0 (SURE) and 1 (heuristic SURE) work on each level divided by its noise scale; rules 2
(universal) and 3 (minimax) use the total coefficient count, as the library does. Prints the best time
per call in milliseconds.
"""
import math
import timeit

import numpy as np
import pywt

N = 1 << 20
LEVELS = 10


def uniforms(count, state):
    out = np.empty(count)
    mask = (1 << 64) - 1
    for i in range(count):
        state = (state * 6364136223846793005 + 1442695040888963407) & mask
        out[i] = (state >> 11) * 2.0 ** -53
    return out


def signal():
    u = uniforms(N, 7)
    u1, u2 = 1.0 - u[0::2], u[1::2]
    r = np.sqrt(-2.0 * np.log(u1))
    z = np.empty(N)
    z[0::2] = r * np.cos(2 * math.pi * u2)
    z[1::2] = r * np.sin(2 * math.pi * u2)
    t = (np.arange(N, dtype=np.float64) + 0.5) / N
    return np.sqrt(t * (1 - t)) * np.sin(2.1 * math.pi / (t + 0.05)) + 0.1 * z


def sure(x):
    n = x.size
    s = np.sort(np.abs(x)) ** 2
    c = np.cumsum(s)
    j = np.arange(1, n + 1, dtype=np.float64)
    risk = ((n - 2 * j) + ((n - j) * s + c)) / n
    return math.sqrt(s[np.nanargmin(risk)])


def heuristic_sure(x):
    n = x.size
    eta = np.dot(x, x) / n - 1
    gamma = math.floor(math.log2(n)) ** 1.5 / math.sqrt(n)
    univ = math.sqrt(2 * math.log(n))
    if gamma > eta:
        return univ
    return min(sure(x), univ)


def denoise(x, rule):
    coeffs = pywt.wavedec(x, 'db4', mode='symmetric', level=LEVELS)
    total = sum(c.size for c in coeffs)
    out = [coeffs[0]]
    for d in coeffs[1:]:
        sigma = np.median(np.abs(d)) / 0.6745
        if rule == 0:
            t = sure(d / sigma)
        elif rule == 1:
            t = heuristic_sure(d / sigma)
        elif rule == 2:
            t = math.sqrt(2 * math.log(total))
        else:
            t = 0.3936 + 0.1829 * math.log2(total) if total > 32 else 0.0
        out.append(pywt.threshold(d, t * sigma, 'soft'))
    return pywt.waverec(out, 'db4', mode='symmetric')[:N]


def main():
    print('pywt %s, numpy %s' % (pywt.__version__, np.__version__))
    x = signal()
    for rule, name in enumerate(('sure', 'heuristic sure', 'universal', 'minimax')):
        best = min(timeit.repeat(lambda: denoise(x, rule), number=3, repeat=5)) / 3
        print('rule %d %-15s %8.2f ms' % (rule, name, best * 1e3))


if __name__ == '__main__':
    main()
