#!/usr/bin/python3
"""Writes kernels/log_table.h, the table of the vector logarithm (kernels/lanes_entropy.h).

Run from the repository root: /usr/bin/python3 scripts/make_log_table.py > kernels/log_table.h
The file is committed; the build never runs this script. Only the standard library is needed: every
logarithm is taken with the decimal module at 60 digits, and every property the kernel relies on is
checked here with exact rational arithmetic (the script stops with an error when one fails).

The kernel writes a positive normal x as 2^k z with z in [kOffset, 2 kOffset), kOffset = 0.70703125,
and takes the row j from the 9 bits of z's representation below the first (the bits of x - kOffset's
representation, 43 .. 51). Row j holds
  c     = C / 512 with an integer C: about 1 / z over the row's interval, 1 exactly on the two rows
          around z = 1 (so that log x near 1 is log1p(r) alone, without cancellation);
  t_hi  = -ln c rounded to a multiple of 2^-42 (so k ln2_hi + t_hi is exact: ln2_hi is one too);
  t_lo  = the double nearest -ln c - t_hi.
Checked for every row: r = z c - 1 is exactly a double for every z of the interval (|r| stays below
the spacing bound of the lattice z c lies on), |r| < 3 2^-10, and |t_hi| >= |r| where t_hi != 0 (the
kernel's fast two-sum of t_hi and r then is exact).

Then the bound on the kernel's relative error |hi + lo - ln x| / |ln x| for every row and every k
(ERROR_LIMIT must hold; the script prints the bound). With u = 2^-53 the rounding unit and |r| at most
the largest over a sixteenth of a row, the kernel's steps (kernels/lanes_entropy.h) add at most
  u r^2 / 2                     r^2 rounded once (-r^2 / 2 then exact),
  r^8 / (8 (1 - r))             the series stopped after r^7 / 7,
  8 u |r|^3 / 3                 the polynomial's roundings and those of its coefficients,
  3 u P                         the three additions of the low part, P a bound on its pieces
                                (u |s| + r^2 / 2 + |t_lo| + |k ln2_lo| + |r|^3 / 3); u P where
                                c = 1 and k = 0 (the first two add 0),
  u (2 |t_lo| + 3 |k| ln2_lo)   t_lo and ln2_lo as doubles, k ln2_lo and t_lo + k ln2_lo rounded,
while k ln2_hi + t_hi, r, the two-sum of that and r and the last fast two-sum are exact. |ln x| is at
least the smallest |ln z| over the piece when k = 0 (the row holding 1 and the one below it have c = 1,
h = 0, and there ln x is log1p(r) with |log1p(r)| >= |r| (1 - |r| / 2): the bound over |ln x| grows
with |r|, so the piece's largest |r| gives its worst), and |k| ln 2 - ln(2 kOffset) otherwise (the
bound falls as |k| grows, so k = -1 and 1 are the worst).
"""
import decimal
import math
import sys
from fractions import Fraction

decimal.getcontext().prec = 60
D = decimal.Decimal

OFFSET_BITS = 0x3FE6A00000000000
ROW_SHIFT = 43
ROWS = 512
# The kernel's acceptance test gives std::log's bits when its error stays below 0.01125 ulp (1/32 ulp
# window, less the 0.52 ulp of the C library's log): 2^-59.47 relative. The limit keeps a margin to it.
ERROR_LIMIT = 2.0**-61.5
U = 2.0**-53


def bits_to_fraction(b):
    exponent = (b >> 52) & 0x7FF
    mantissa = b & ((1 << 52) - 1)
    return Fraction((1 << 52) + mantissa, 1 << 52) * Fraction(2) ** (exponent - 1023)


def to_double(q):
    """The double nearest the rational or decimal q (Python's float of a Fraction rounds correctly)."""
    return float(Fraction(q))


def ln(q):
    q = Fraction(q)
    return D(q.numerator).ln() - D(q.denominator).ln()


def error_bound(c, z_lo, z_hi, holds_one, t_hi, t_lo, ln2_lo):
    """The bound above on the relative error over a row, a sixteenth of the row at a time (with the
    largest |r| and the smallest |ln x| of each piece); floats, with 1 % to spare."""
    worst = 0.0
    for piece in range(16):
        a = z_lo + (z_hi - z_lo) * piece / 16
        b = z_lo + (z_hi - z_lo) * (piece + 1) / 16
        r = max(abs(a * c - 1), abs(b * c - 1))
        for k in (0, -1, 1):
            if k == 0:
                least = r * (1 - r / 2) if holds_one else min(abs(math.log(a)), abs(math.log(b)))
            else:
                least = math.log(2) - math.log(2 * 0.70703125)
            s = abs(k * math.log(2) + t_hi) + r
            pieces = U * s + r * r / 2 + t_lo + abs(k) * ln2_lo + r**3 / 3
            roundings = 1 if holds_one and k == 0 else 3  # there e = 0 and t_lo + k ln2_lo = 0 add exactly
            err = (U * r * r / 2 + r**8 / (8 * (1 - r)) + 8 * U * r**3 / 3 + roundings * U * pieces +
                   U * (2 * t_lo + 3 * abs(k) * ln2_lo))
            worst = max(worst, err / least)
    return worst * 1.01


def fail(message):
    sys.exit('make_log_table: ' + message)


def main():
    ln2 = D(2).ln()
    ln2_hi = Fraction(round(Fraction(ln2) * 2**42), 2**42)
    ln2_lo = to_double(Fraction(ln2) - ln2_hi)
    rows = []
    r_all = Fraction(0)
    worst_bound = 0.0
    for j in range(ROWS):
        lo_bits = OFFSET_BITS + (j << ROW_SHIFT)
        hi_bits = lo_bits + (1 << ROW_SHIFT) - 1
        z_lo, z_hi = bits_to_fraction(lo_bits), bits_to_fraction(hi_bits)
        one_below = z_lo < 1 <= bits_to_fraction(hi_bits + 1)
        if z_lo == 1 or one_below:
            C = 512
        else:
            # The C that keeps max |z c - 1| over the interval (reached at an end) smallest.
            best = None
            for cand in range(int(512 / z_hi) - 2, int(512 / z_lo) + 3):
                worst = max(abs(z_lo * cand / 512 - 1), abs(z_hi * cand / 512 - 1))
                if best is None or worst < best[0]:
                    best = (worst, cand)
            C = best[1]
        c = Fraction(C, 512)
        r_max = max(abs(z_lo * c - 1), abs(z_hi * c - 1))
        # z is a multiple of 2^-53 below 1 and of 2^-52 from 1 on; c of 2^-9: z c - 1 is a double when
        # its magnitude is below 2^53 times the product of the two spacings.
        spacing = Fraction(1, 2**53 if z_hi < 1 else 2**52) * Fraction(1, 512)
        if not r_max < spacing * 2**53:
            fail('row %d: z c - 1 is not always a double' % j)
        if not r_max < Fraction(3, 1024):
            fail('row %d: |r| reaches 3 2^-10' % j)
        r_all = max(r_all, r_max)
        if C.bit_length() > 10:
            fail('row %d: c has more than 10 significant bits' % j)
        t = -ln(c)
        t_hi = Fraction(round(Fraction(t) * 2**42), 2**42) if C != 512 else Fraction(0)
        t_lo = to_double(Fraction(t) - t_hi)
        if t_hi != 0 and not abs(t_hi) >= r_max:
            fail('row %d: |t_hi| below |r|' % j)
        if abs(t_hi) >= Fraction(1, 2):
            fail('row %d: |t_hi| reaches 1/2' % j)
        rows.append((to_double(c), to_double(t_hi), t_lo))
        worst_bound = max(worst_bound, error_bound(float(c), float(z_lo), float(z_hi), one_below or z_lo == 1,
                                                   float(t_hi), abs(t_lo), ln2_lo))
        if to_double(t_hi) != t_hi or to_double(c) != c:
            fail('row %d: a value is not a double' % j)

    if not worst_bound < ERROR_LIMIT:
        fail('the error bound 2^%.2f reaches the limit' % math.log2(worst_bound))
    sys.stderr.write('max |r| = 2^%.3f, relative error at most 2^%.2f\n' % (math.log2(r_all), math.log2(worst_bound)))
    out = sys.stdout
    out.write('// The logarithm kernel\'s table (kernels/lanes_entropy.h), generated by scripts/make_log_table.py: '
              'do not edit.\n')
    out.write('// The generator says what each value is and what was checked.\n')
    out.write('#ifndef WVK_KERNELS_LOG_TABLE_H\n#define WVK_KERNELS_LOG_TABLE_H\n\n')
    out.write('#include <cstdint>\n#include <cstring>\n\nnamespace wvk::kernels::logtable {\n\n')
    out.write('inline constexpr uint64_t kOffsetBits = 0x%016XULL;  // 0.70703125\n' % OFFSET_BITS)
    out.write('inline constexpr int kRowShift = %d;\n' % ROW_SHIFT)
    out.write('inline constexpr int kRows = %d;\n' % ROWS)
    out.write('inline constexpr double kLn2Hi = %s;  // ln 2 to a multiple of 2^-42\n' % to_double(ln2_hi).hex())
    out.write('inline constexpr double kLn2Lo = %s;\n\n' % ln2_lo.hex())
    out.write('// Row j: c, t_hi, t_lo, 0.\n')
    out.write('alignas(64) inline constexpr double kRowsCT[kRows][4] = {\n')
    for c, t_hi, t_lo in rows:
        out.write('    {%s, %s, %s, 0},\n' % (c.hex(), t_hi.hex(), t_lo.hex()))
    out.write('};\n\n')
    out.write('// The row of the value at x (any double: the index is masked into the table).\n')
    out.write('inline uint64_t RowOf(const double* x) noexcept {\n')
    out.write('  uint64_t bits;\n  std::memcpy(&bits, x, 8);\n')
    out.write('  return ((bits - kOffsetBits) >> kRowShift) % kRows;\n}\n\n')
    out.write('}  // namespace wvk::kernels::logtable\n\n#endif\n')


if __name__ == '__main__':
    main()
