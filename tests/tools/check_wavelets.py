#!/usr/bin/python3
"""Compares every shipped wavelet, read through `wvk coeffs` (so through the library's coefficient reader),
with PyWavelets' filter_bank: the four filters, in order, to 1e-12. Usage: check_wavelets.py PATH_TO_WVK"""
import subprocess
import sys

import pywt

EXPECTED = pywt.wavelist(kind='discrete')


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
    for f in failures:
        print(f)
    print('%d wavelets checked against PyWavelets %s, %d failures' % (len(EXPECTED), pywt.__version__,
                                                                      len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
