#!/usr/bin/python3
"""Writes pywt_golden.inc: PyWavelets' continuous transform of one signal with 'mexh' and 'morl'.

Run by hand with /usr/bin/python3 from this folder; the output is committed and the tests never run
Python. The signal is a fixed formula, so the C++ test does not need to read it from the table, but it
is written out anyway to rule out any difference in how the two sides evaluate it.
"""
import numpy as np
import pywt

N = 200
SCALES = [1, 2, 3, 5, 8, 13, 21, 32, 64]


def signal():
    i = np.arange(N, dtype=np.float64)
    return np.sin(0.3 * i) + 0.5 * np.cos(0.002 * i * i) + np.where(i == 77, 2.0, 0.0)


def check_indices():
    # Our grid step is the single-precision second abscissa minus the first; PyWavelets uses the double
    # step 16/1023. Both must resample the integral at the same positions for these scales.
    h = float(np.float32(-8 + 16 / 1023)) + 8
    x = np.linspace(-8, 8, 1024)
    step = x[1] - x[0]
    for a in SCALES:
        ours = np.minimum(np.floor(np.arange(np.floor(16 * a) + 1) / (a * h)), 1023).astype(int)
        theirs = (np.arange(a * (x[-1] - x[0]) + 1) / (a * step)).astype(int)
        theirs = theirs[theirs < 1024]
        assert len(ours) == len(theirs) and (ours == theirs).all(), a


def main():
    check_indices()
    x = signal()
    out = ["// PyWavelets %s continuous transform golden values; written by make_pywt_golden.py." % pywt.__version__,
           "// Do not edit.",
           "constexpr int kGoldenN = %d;" % N,
           "constexpr int kGoldenScaleCount = %d;" % len(SCALES),
           "constexpr double kGoldenScales[] = {%s};" % ", ".join("%d" % a for a in SCALES),
           "constexpr double kGoldenSignal[] = {%s};" % ", ".join(repr(float(v)) for v in x)]
    for name, wav in (("kGoldenMexh", "mexh"), ("kGoldenMorl", "morl")):
        coef, _ = pywt.cwt(x, SCALES, wav)
        assert coef.shape == (len(SCALES), N)
        out.append("// [scale][time]")
        out.append("constexpr double %s[%d][%d] = {" % (name, len(SCALES), N))
        for row in coef:
            out.append("    {%s}," % ", ".join(repr(float(v)) for v in row))
        out.append("};")
    with open("pywt_golden.inc", "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
