#!/usr/bin/python3
"""The peers' side of bench/compare.sh: PyWavelets and SciPy on the workloads of bench/compare_driver.cpp,
with the same inputs. One line per row, as the driver prints them:
    <id> <median ms> <page faults per call> <peer> <check values...>
The check values are the peer's outputs at the positions where the driver reads the library's."""
import resource
import statistics
import sys
import time

import numpy as np
import pywt
from scipy import signal as sps


def hashed(n, seed):
    """The inputs of both sides: a hash of the index mapped to [-1, 1) exactly."""
    i = np.arange(n, dtype=np.uint64)
    m = np.uint64(0xFFFFFFFF)
    h = (i * np.uint64(0x9E3779B1) + np.uint64(seed)) & m
    h ^= h >> np.uint64(16)
    h = (h * np.uint64(0x85EBCA6B)) & m
    h ^= h >> np.uint64(13)
    return h.astype(np.float64) / 2147483648.0 - 1.0


def taps64():
    return hashed(64, 7) / 64.0


def faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def timed(fn):
    """One warm-up call, then calls until 1.5 s have passed (at least 5, at most 40): median ms, faults."""
    fn()
    ms = []
    f0 = faults()
    start = time.perf_counter()
    while len(ms) < 5 or (len(ms) < 40 and time.perf_counter() - start < 1.5):
        t0 = time.perf_counter()
        fn()
        ms.append((time.perf_counter() - t0) * 1e3)
    return statistics.median(ms), (faults() - f0) / len(ms)


def emit(row, t, peer, check):
    print('%s %.4f %.1f %s %s' % (row, t[0], t[1], peer, ' '.join(repr(float(v)) for v in check)), flush=True)


def w1():
    x = hashed(1 << 20, 11)
    out = {}

    def work():
        cA, cD = pywt.dwt(x, 'db4', mode='zero')
        out['c'] = (cA, cD)
        out['y'] = pywt.idwt(cA, cD, 'db4', mode='zero')

    t = timed(work)
    cA, cD = out['c']
    y = out['y']
    check = [c[i] for c in (cA, cD) for i in (0, 1000, 524290)] + [y[i] for i in (0, 77777, (1 << 20) - 1)]
    emit('W1', t, 'pywt.dwt+idwt', check)


def shannon(s):
    s2 = s * s
    s2 = s2[s2 != 0]
    return -np.sum(s2 * np.log(s2))


def w4():
    x = hashed(1 << 18, 12)
    out = {}

    def work():
        wp = pywt.WaveletPacket(x, 'db4', mode='symmetric', maxlevel=6)
        total = shannon(wp.data)
        for level in range(1, 7):
            for node in wp.get_level(level, 'natural'):
                total += shannon(node.data)
        out['total'] = total
        out['node'] = wp.get_level(6, 'natural')[5].data
        out['y'] = wp.reconstruct(update=False)

    t = timed(work)
    y = out['y']
    emit('W4', t, 'pywt.WaveletPacket', [out['total'], out['node'][3]] + [y[i] for i in (0, 4321, (1 << 18) - 1)])


def w5():
    # The rules as bench/peers/denoise_pywt.py forms them: wavedec, the rule in NumPy with the median
    # noise scale of each detail level, pywt.threshold (soft), waverec.
    import denoise_pywt
    i = np.arange(1 << 20)
    x = 0.1 * hashed(1 << 20, 13) + ((i >> 14) & 7) - 3.5  # steps under noise, exact on both sides
    for rule in range(4):
        out = {}
        t = timed(lambda: out.__setitem__('y', denoise_pywt.denoise(x, rule)))
        y = out['y']
        emit('W5r%d' % rule, t, 'wavedec+rule+waverec', [y[k] for k in (0, 12345, 16385, 500000, (1 << 20) - 1)])


def w3():
    image = hashed(2048 * 2048, 1).reshape(2048, 2048)
    out = {}
    t = timed(lambda: out.__setitem__('a', pywt.dwt2(image, 'db4', mode='symmetric')))
    cA, (cH, cV, cD) = out['a']
    check = [b[r, c] for b in (cA, cH, cV, cD) for r, c in ((0, 0), (3, 1026), (700, 5), (1026, 1026))]
    emit('W3a', t, 'pywt.dwt2', check)
    t = timed(lambda: out.__setitem__('s', pywt.idwt2(out['a'], 'db4', mode='symmetric')))
    y = out['s']
    emit('W3s', t, 'pywt.idwt2', [y[r, c] for r, c in ((0, 0), (1, 2047), (1000, 1000), (2047, 2047))])


def w6():
    x = hashed(4096, 3)
    scales = np.arange(1, 65)
    for row, name in (('W6mexh', 'mexh'), ('W6morl', 'morl')):
        best, coef = None, None
        for method in ('conv', 'fft'):
            out = {}
            t = timed(lambda: out.__setitem__('c', pywt.cwt(x, scales, name, method=method)[0]))
            if best is None or t[0] < best[0][0]:
                best = (t, method)
            # The direct sums are the library's definition; the FFT agrees with them to about 1e-6 only.
            if method == 'conv':
                coef = out['c']
        t, method = best
        check = [coef[k, i] for k, i in ((0, 0), (0, 2000), (31, 4095), (63, 100), (63, 2048))]
        emit(row, t, 'pywt.cwt(%s)' % method, check)


def w7():
    h = taps64()
    x = hashed(1 << 22, 5)
    out = {}
    t = timed(lambda: out.__setitem__('y', sps.upfirdn(h, x, 1, 4)))
    # The library's output i (phase 1) is the full convolution at 63 + 1 + 4 i: upfirdn's output i + 16.
    y = out['y']
    emit('W7dec', t, 'upfirdn', [y[i + 16] for i in (0, 1000, 500000, 1048559)])
    x = hashed(1 << 20, 6)
    t = timed(lambda: out.__setitem__('y', sps.upfirdn(h, x, 4, 1)))
    # The library's output i (phase 0) is the full convolution at 63 + i.
    y = out['y']
    emit('W7int', t, 'upfirdn', [y[i + 63] for i in (0, 3, 1000001, 4194240)])


def w8():
    h = taps64()
    x = hashed(1 << 22, 8)
    blocks = x.reshape(-1, 4096)
    zi0 = np.zeros(63)

    def stream(decimate):
        zi = zi0
        parts = []
        for b in blocks:
            y, zi = sps.lfilter(h, 1.0, b, zi=zi)
            parts.append(y[1::2] if decimate else y)
        return parts

    out = {}
    t = timed(lambda: out.__setitem__('p', stream(True)))
    p = out['p']
    emit('W8dec', t, 'lfilter+zi', [p[0][0], p[1][0], p[-1][-1]])
    t = timed(lambda: out.__setitem__('p', stream(False)))
    p = out['p']
    emit('W8poly', t, 'lfilter+zi', [p[0][0], p[1][5], p[-1][-1]])


def main():
    rows = sys.argv[1:] or ['W1', 'W3', 'W4', 'W5', 'W6', 'W7', 'W8']
    for row in rows:
        {'W1': w1, 'W3': w3, 'W4': w4, 'W5': w5, 'W6': w6, 'W7': w7, 'W8': w8}.get(row, lambda: None)()


if __name__ == '__main__':
    main()
