#!/usr/bin/python3
"""Times pywt.WaveletPacket on the work of bench/packets_bench.cpp: 2^18 samples, db4, mode
'symmetric', the full tree to level 6 with the Shannon entropy -sum(s^2 ln s^2) of every node, then the
reconstruction. Prints the best time per run in milliseconds."""
import timeit

import numpy as np
import pywt

N = 1 << 18
LEVEL = 6


def shannon(s):
    s2 = s * s
    s2 = s2[s2 != 0]
    return -np.sum(s2 * np.log(s2))


def work(x):
    wp = pywt.WaveletPacket(x, 'db4', mode='symmetric', maxlevel=LEVEL)
    total = shannon(wp.data)
    for level in range(1, LEVEL + 1):
        for node in wp.get_level(level, 'natural'):
            total += shannon(node.data)
    out = wp.reconstruct(update=False)
    return total, out


def main():
    print('pywt %s, numpy %s' % (pywt.__version__, np.__version__))
    i = np.arange(N, dtype=np.float64)
    x = np.sin(0.01 * i) + 0.3 * np.cos(0.37 * i)
    _, out = work(x)
    assert np.abs(out[:N] - x).max() < 1e-9
    best = min(timeit.repeat(lambda: work(x), number=1, repeat=7))
    print('WaveletPacket n=2^18 db4 level 6, entropies and reconstruction: %.1f ms' % (best * 1e3))


if __name__ == '__main__':
    main()
