#!/usr/bin/python3
"""What `wvk packet --help` says of its periodic mode, against PyWavelets: one level of the packet's periodic
mode keeps circular-convolution outputs 2k + 1, PyWavelets' 'periodization' outputs 2k + L/2, so PyWavelets'
coefficients are the packet's of the signal advanced by L/2 - 1 samples. Usage: check_packet_periodization.py WVK"""
import csv
import os
import subprocess
import sys
import tempfile

import numpy as np
import pywt


def basis_nodes(tool, folder, signal, wavelet):
    path = os.path.join(folder, 'x.txt')
    np.savetxt(path, signal, fmt='%.17g')
    out = os.path.join(folder, 'basis.csv')
    # The norm entropy with p = 1 on a smooth signal splits the root, so nodes 1 and 2 are the basis.
    subprocess.run([tool, 'packet', path, '-w', wavelet, '-l', '1', '-m', 'periodic', '-e', 'norm', '--power', '1',
                    '--basis-output', out], check=True, capture_output=True)
    nodes = {}
    with open(out, newline='') as f:
        for row in csv.DictReader(f):
            nodes.setdefault(int(row['node']), []).append(float(row['coefficient']))
    return nodes


def main():
    tool = sys.argv[1]
    rng = np.random.default_rng(7)
    x = np.sin(0.2 * np.arange(64)) + 0.1 * rng.standard_normal(64)
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for name in ['haar', 'db2', 'db3', 'db4', 'sym5', 'coif1', 'bior2.2']:
            w = pywt.Wavelet(name)
            half = len(w.dec_lo) // 2
            # PyWavelets of the signal delayed by L/2 - 1 samples: the packet's coefficients of the signal.
            a, d = pywt.dwt(np.roll(x, half - 1), w, mode='periodization')
            nodes = basis_nodes(tool, folder, x, name)
            if sorted(nodes) != [1, 2]:
                failures.append('%s: basis %s, expected nodes 1 and 2' % (name, sorted(nodes)))
                continue
            for label, ours, theirs in (('approximation', nodes[1], a), ('detail', nodes[2], d)):
                if not np.allclose(ours, theirs, rtol=0, atol=1e-12):
                    failures.append('%s %s: largest difference %.3g' % (name, label, np.max(np.abs(ours - theirs))))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
