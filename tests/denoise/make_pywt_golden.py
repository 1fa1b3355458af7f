#!/usr/bin/python3
"""Writes pywt_golden.inc: a PyWavelets denoising pipeline on one noisy signal, per rule and setting.

Run by hand with /usr/bin/python3 from this folder; the output is committed and the tests never run
Python. The pipeline: pywt.wavedec, a noise scale per the scaling (median of the absolute values over
0.6745), the threshold rule written out in NumPy, pywt.threshold, pywt.waverec, the first n samples.

How it maps onto the library (see also tests/filters/make_wavelet_tables.py):
  * pywt.wavedec / waverec with the filters (dec_lo, dec_hi) and (rec_lo, rec_hi) are DecomposeLevels /
    ReconstructLevels with phase 1 and the same filters as analysis and synthesis pairs: the same level
    sizes floor((n + F - 1) / 2), the same values, and waverec's dropping of an approximation one value
    longer than its detail is the reconstruction's shorter-band rule. Phase 0 has no counterpart here.
  * Modes: 0 'zero', 1 'symmetric' (every level at least as long as the filter), 2 'periodic',
    5 'smooth'.
  * Soft thresholding is pywt.threshold(..., 'soft'). Hard thresholding keeps |x| = t in pywt and
    zeroes it in the library; the hard cases use the rules 2 and 3, and the script checks that no value
    equals its threshold.
  * Rules 2 and 3 use the total coefficient count N; rules 0 and 1 the values of the segment divided by
    its noise scale, the threshold then multiplied by it.
"""
import math

import numpy as np
import pywt

N_SAMPLES = 150
LEVELS = 4
WAVELET = 'db4'
MODES = {0: 'zero', 1: 'symmetric', 2: 'periodic', 5: 'smooth'}


def signal():
    t = (np.arange(N_SAMPLES, dtype=np.float64) + 0.5) / N_SAMPLES
    clean = 4 * np.sqrt(t * (1 - t)) * np.sin(2.1 * np.pi / (t + 0.05)) + np.where(t > 0.6, 1.5, 0.0)
    return clean + 0.3 * np.random.default_rng(5).standard_normal(N_SAMPLES)


def sure(x):
    n = x.size
    s = np.sort(np.abs(x)) ** 2
    c = np.cumsum(s)
    j = np.arange(1, n + 1, dtype=np.float64)
    risk = ((n - 2 * j) + ((n - j) * s + c)) / n
    return math.sqrt(s[int(np.nanargmin(risk))])


def threshold_of(x, rule, total):
    n = x.size
    if rule == 0:
        return sure(x)
    if rule == 1:
        eta = float(np.dot(x, x)) / n - 1
        gamma = math.floor(math.log2(n)) ** 1.5 / math.sqrt(n)
        univ = math.sqrt(2 * math.log(n))
        return univ if gamma > eta else min(sure(x), univ)
    if rule == 2:
        return math.sqrt(2 * math.log(total))
    return 0.3936 + 0.1829 * (math.log10(total) / math.log10(2)) if total > 32 else 0.0


def denoise(x, mode, rule, soft, scaling, approximation):
    coeffs = pywt.wavedec(x, WAVELET, mode=MODES[mode], level=LEVELS)
    for c in coeffs:
        assert c.size >= len(pywt.Wavelet(WAVELET).dec_lo) or mode != 1
    total = sum(c.size for c in coeffs)
    # Segments finest first: the details, then the approximation when it is thresholded.
    segments = list(range(len(coeffs) - 1, 0, -1)) + ([0] if approximation == 1 else [])
    finest = np.median(np.abs(coeffs[-1])) / 0.6745
    out = list(coeffs)
    for k in segments:
        d = coeffs[k]
        sigma = 1.0 if scaling == 0 else finest if scaling == 1 else np.median(np.abs(d)) / 0.6745
        if rule in (2, 3):
            t = threshold_of(d, rule, total)
        else:
            assert not sigma < 2 ** -26 * d.max()
            t = threshold_of(d / sigma, rule, total)
        if not soft:
            assert not (np.abs(d) == t * sigma).any()
        out[k] = pywt.threshold(d, t * sigma, 'soft' if soft else 'hard')
    if approximation == 2:
        out[0] = np.zeros_like(out[0])
    return pywt.waverec(out, WAVELET, mode=MODES[mode])[:N_SAMPLES]


def cases():
    for mode in MODES:
        for rule in range(4):
            yield mode, rule, 1, 2, 0
    for rule in range(4):
        for scaling in (0, 1):
            yield 1, rule, 1, scaling, 0
        for approximation in (1, 2):
            yield 1, rule, 1, 2, approximation
    for rule in (2, 3):
        yield 1, rule, 0, 2, 0


def main():
    x = signal()
    w = pywt.Wavelet(WAVELET)
    out = ['// PyWavelets %s denoising golden values; written by make_pywt_golden.py. Do not edit.' % pywt.__version__,
           'constexpr int kGoldenN = %d;' % N_SAMPLES,
           'constexpr int kGoldenLevels = %d;' % LEVELS,
           'constexpr double kGoldenSignal[] = {%s};' % ', '.join(repr(float(v)) for v in x)]
    for name, taps in (('kGoldenDecLo', w.dec_lo), ('kGoldenDecHi', w.dec_hi), ('kGoldenRecLo', w.rec_lo),
                       ('kGoldenRecHi', w.rec_hi)):
        out.append('constexpr double %s[] = {%s};' % (name, ', '.join(repr(float(v)) for v in taps)))
    out.append('struct GoldenCase {')
    out.append('  int mode, rule, soft, scaling, approximation;')
    out.append('  double out[kGoldenN];')
    out.append('};')
    out.append('// mode, rule, soft, scaling, approximation treatment; the denoised signal')
    out.append('constexpr GoldenCase kGoldenCases[] = {')
    for mode, rule, soft, scaling, approximation in cases():
        y = denoise(x, mode, rule, soft, scaling, approximation)
        assert y.size == N_SAMPLES
        out.append('    {%d, %d, %d, %d, %d, {%s}},' % (mode, rule, soft, scaling, approximation,
                                                      ', '.join(repr(float(v)) for v in y)))
    out.append('};')
    with open('pywt_golden.inc', 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
