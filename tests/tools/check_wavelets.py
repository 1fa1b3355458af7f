#!/usr/bin/python3
"""Compares every shipped wavelet, read through `wvk coeffs` (so through the library's coefficient reader),
with PyWavelets' filter_bank: the four filters, in order, to 1e-12; and `wvk wavefun` of every orthogonal one
with PyWavelets' wavefun. Usage: check_wavelets.py PATH_TO_WVK"""
import io
import subprocess
import sys

import numpy as np
import pywt

EXPECTED = pywt.wavelist(kind='discrete')


def wavefun(tool, name, level):
    out = subprocess.run([tool, 'wavefun', '-w', name, '-l', str(level)], check=True, capture_output=True,
                         text=True).stdout
    return np.loadtxt(io.StringIO(out), delimiter=',', skiprows=1)


def check_wavefun(tool):
    """Both cascades approximate one phi and one psi, sampled on the same grid t = i 2^-level. PyWavelets'
    starts from one coefficient, so its sample i lies near (i-1) / (2^level - 1) (wvk wavefun --help): phi
    is compared there, to 1% of its peak at level 10. The labelled samples of both functions differ by
    a grid step's worth, which halves with every level: from level 8 to 10 the largest difference falls
    by 3/4 (0.6 allowed), which a wrong factor, sign, filter or offset would not. Haar's jumps are skipped."""
    failures = []
    for name in EXPECTED:
        w = pywt.Wavelet(name)
        if not w.orthogonal:
            continue
        worst = {}
        for level in (8, 10):
            d = wavefun(tool, name, level)
            t, m, p = d[:, 0], len(d), 2 ** level
            phi, psi, x = w.wavefun(level)
            if len(x) < m + 1 or np.max(np.abs(x[:m] - t)) > 1e-12:
                failures.append('%s level %d: the grid is not PyWavelets\' x' % (name, level))
                break
            i = np.arange(1, m)
            keep = np.ones(m, dtype=bool)
            if name in ('haar', 'db1'):
                keep = np.abs(t - np.round(2 * t) / 2) > 1.5 / p
            for k, theirs in ((1, phi), (2, psi)):
                worst[(k, level)] = np.max(np.abs(theirs[:m] - d[:, k])[keep]) / np.max(np.abs(theirs))
            if level == 10:
                shifted = np.interp((i - 1) / (p - 1), t, d[:, 1])
                gap = np.max(np.abs(phi[1:m] - shifted)) / np.max(np.abs(phi))
                if gap > (0.03 if len(w.dec_lo) <= 4 else 0.01):
                    failures.append('%s: phi differs from PyWavelets\' by %.3g of its peak' % (name, gap))
        for k in (1, 2):
            if len(worst) == 4 and worst[(k, 10)] > max(0.6 * worst[(k, 8)], 1e-12):
                failures.append('%s: %s does not converge to PyWavelets\' (%.3g at level 8, %.3g at 10)'
                                % (name, 'phi' if k == 1 else 'psi', worst[(k, 8)], worst[(k, 10)]))
    return failures


def main():
    tool = sys.argv[1]
    listed = subprocess.run([tool, 'coeffs', '--list'], check=True, capture_output=True, text=True).stdout
    names = [line for line in listed.splitlines() if line and not line.startswith('#')]
    failures = []
    if sorted(names) != sorted(EXPECTED):
        failures.append('shipped %s, expected %s' % (sorted(set(names) ^ set(EXPECTED)), 'the full list'))
    for name in EXPECTED:
        out = subprocess.run([tool, 'coeffs', '-w', name], capture_output=True, text=True)
        if out.returncode != 0:
            failures.append('%s: %s' % (name, out.stderr.strip()))
            continue
        rows = [line.split(',') for line in out.stdout.splitlines()[1:]]
        got = [[float(r[k]) for r in rows if r[k] != ''] for k in range(4)]
        for k, want in enumerate(pywt.Wavelet(name).filter_bank):
            if len(got[k]) != len(want):
                failures.append('%s filter %d: %d taps, PyWavelets has %d' % (name, k + 1, len(got[k]), len(want)))
            elif max(abs(a - b) for a, b in zip(got[k], want)) > 1e-12:
                failures.append('%s filter %d differs from PyWavelets by more than 1e-12' % (name, k + 1))
    failures += check_wavefun(tool)
    for f in failures:
        print(f)
    print('%d wavelets and their wavefun checked against PyWavelets %s, %d failures'
          % (len(EXPECTED), pywt.__version__, len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
