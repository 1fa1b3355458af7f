#!/usr/bin/python3
"""Writes the named wavelets of data/wavelets/ as coefficient files that WvkReadCoeffWFBDH reads.

Run from anywhere with the Debian PyWavelets (python3-pywt): /usr/bin/python3 scripts/make_wavelets.py
The files are committed; the build and the tests never run this script. Each file holds, after a line
naming the wavelet, four groups of one number per line, each under a text line and ended by an empty
line: analysis low-pass, analysis high-pass, synthesis low-pass, synthesis high-pass. The taps are in
convolution order (output = sum of h[k] times the input k samples earlier), which is the order of
PyWavelets' filter_bank, so a one-level analysis with phase 1 gives pywt.dwt's coefficients.
Every value is written with 17 significant digits, so it reads back as the same double.
"""
import os
import sys

import pywt

FAMILIES = {
    'haar': 'Haar wavelet',
    'db': 'Daubechies wavelet',
    'sym': 'Symlet',
    'coif': 'Coiflet',
    'bior': 'biorthogonal spline wavelet',
    'rbio': 'reverse biorthogonal spline wavelet',
    'dmey': 'discrete approximation of the Meyer wavelet',
}
GROUPS = ['analysis low-pass', 'analysis high-pass', 'synthesis low-pass', 'synthesis high-pass']


def names():
    """Every discrete wavelet PyWavelets names (106 in PyWavelets 1.1)."""
    return pywt.wavelist(kind='discrete')


def family(name):
    return name.rstrip('0123456789.')


def number(v):
    text = repr(float(v))
    return '0.0' if text == '-0.0' else text


def write(folder, name):
    w = pywt.Wavelet(name)
    lines = ['%s: %s, %d taps per filter, in convolution order (PyWavelets %s).'
             % (name, FAMILIES[family(name)], w.dec_len, pywt.__version__)]
    for title, taps in zip(GROUPS, w.filter_bank):
        lines.append(title)
        lines += [number(v) for v in taps]
        lines.append('')
    with open(os.path.join(folder, name + '.txt'), 'w', newline='\n') as f:
        f.write('\n'.join(lines))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = os.path.join(root, 'data', 'wavelets')
    os.makedirs(folder, exist_ok=True)
    for name in names():
        write(folder, name)
    print('wrote %d wavelets to %s' % (len(names()), folder), file=sys.stderr)


if __name__ == '__main__':
    main()
