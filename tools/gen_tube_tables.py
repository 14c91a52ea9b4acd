#!/usr/bin/python3
"""Generates the piecewise polynomial tables behind the antiderivatives of the tube
function g(m) = m / (1 - e^-m), used by the tube engine's antialiased kernels.

Run with Debian's python3 (python3-mpmath; numpy/scipy are not needed):

    /usr/bin/python3 tools/gen_tube_tables.py

It rewrites src/dsp/TubeTables.cpp and the reference values used by the
table tests (tests/dsp/TubeTablesTestData.h). The build never runs it.

Two functions are tabulated, both zero at m = 0:

    G1(m) = integral_0^m g       m > 0: m^2/2 + pi^2/6 - Li2(e^-m) + m ln(1 - e^-m)
                                 G1(-s) = s^2/2 - G1(s)
    G2(m) = integral_0^m G1      m > 0: m^3/6 + m pi^2/6 + m Li2(e^-m) + 2 Li3(e^-m) - 2 zeta(3)
                                 G2(-s) = G2(s) - s^3/6

Each segment [a, b) of SEGMENTS_G1 / SEGMENTS_G2 holds 12 coefficients of a
polynomial of degree 11 in t = m - a, fitted in 40-digit arithmetic (least squares
over Chebyshev points with Lawson's re-weighting, close to minimax in the
error measure below) and rounded to double. The segments that start at 0 are
fitted with their leading zero coefficients fixed (G1 = O(t), G2 = O(t^2)),
so the tables keep their accuracy relative to the value there. Outside
-40..40 the evaluators use the closed asymptotic forms, and for |m| < 1e-6 a
short series; the script checks both against the exact values.

The target, checked for every segment evaluated in double precision the way
the C++ code does (Estrin's scheme): an error of at most 1e-13 relative to
the value, or 1e-14 absolute where |value| < 0.1.
"""

import math
import os
import random
import sys

import mpmath as mp

from table_codegen import chebyshev_nodes, estrin, format_double, write_reference_header, write_table_source

mp.mp.dps = 40

SCRIPT = "gen_tube_tables.py"

TERMS = 12
PI2_6 = mp.pi ** 2 / 6
ZETA3_2 = 2 * mp.zeta(3)

SEGMENTS_G1 = [-40, -30, -22, -16, -12, -9, -6, -4, -2, -1, 0, 1, 1.5, 2, 3, 4, 5, 7, 10, 12, 14, 17, 20, 23,
               26, 29, 32, 36, 40]
SEGMENTS_G2 = [-40, -32, -24, -20, -16, -12, -10, -8, -6, -4, -2, 0, 2, 4, 6, 8, 10, 12, 14, 16, 20, 24, 28,
               32, 36, 40]

# Bernoulli numbers with B1 = +1/2: g(m) = sum B_n m^n / n!, for |m| < 2 pi
BERNOULLI = [mp.bernoulli(n) for n in range(0, 120)]
BERNOULLI[1] = mp.mpf(1) / 2


def series(m, shift):
    """sum B_n m^(n + shift) / (n + shift)!: g, G1, G2 for shift 0, 1, 2 (|m| <= 3)."""
    total = mp.mpf(0)
    for n, b in enumerate(BERNOULLI):
        if b == 0:
            continue
        term = b * m ** (n + shift) / mp.factorial(n + shift)
        total += term
        if n > 10 and abs(term) < mp.mpf(10) ** (-mp.mp.dps - 5) * max(1, abs(total)):
            break
    return total


def g1_positive(s):
    z = mp.exp(-s)
    return s * s / 2 + PI2_6 - mp.polylog(2, z) + s * mp.log1p(-z)


def g2_positive(s):
    z = mp.exp(-s)
    return s ** 3 / 6 + s * PI2_6 + s * mp.polylog(2, z) + 2 * mp.polylog(3, z) - ZETA3_2


def exact_from(m, shift, positive, reflected):
    """The series for |m| <= 3, else the closed form: positive(m) for m > 0, reflected(-m) below 0."""
    m = mp.mpf(m)
    if abs(m) <= 3:
        return series(m, shift)
    if m > 0:
        return positive(m)
    return reflected(-m)


def exact_g1(m):
    return exact_from(m, 1, g1_positive, lambda s: s * s / 2 - g1_positive(s))


def exact_g2(m):
    return exact_from(m, 2, g2_positive, lambda s: g2_positive(s) - s ** 3 / 6)


# The closed forms outside -40..40 and the small-argument series, as the C++ code evaluates them.
PI2_6_D = 1.6449340668482264
ZETA3_2_D = 2.404113806319188


def asym_g1(m):
    return m * m * 0.5 + PI2_6_D if m > 0 else -PI2_6_D


def asym_g2(m):
    return (m * PI2_6_D + m * m * m / 6.0) - ZETA3_2_D if m > 0 else -m * PI2_6_D - ZETA3_2_D


def small_g1(m):
    m2 = m * m
    return m + m2 * (1.0 / 4.0) + m2 * m * (1.0 / 36.0) - m2 * m2 * m * (1.0 / 3600.0) + m2 * m2 * m2 * m * (1.0 / 211680.0)


def small_g2(m):
    m2 = m * m
    m4 = m2 * m2
    return m2 * 0.5 + m2 * m * (1.0 / 12.0) + m4 * (1.0 / 144.0) - m4 * m2 * (1.0 / 21600.0) + m4 * m4 * (1.0 / 1693440.0)


class Table:
    def __init__(self, name, exact, edges, asymptote, small, lead, index_scale, doc):
        self.name = name
        self.exact = exact
        self.edges = edges
        self.asymptote = asymptote
        self.small = small
        self.lead = lead              # order of the function at 0 (1 for G1, 2 for G2)
        self.index_scale = index_scale  # floor(m * scale) indexes the segment lookup
        self.doc = doc
        self.rows = []
        self.lookup = []

    def segments(self):
        return list(zip(self.edges[:-1], self.edges[1:]))


TABLES = [
    Table("tubeG1", exact_g1, SEGMENTS_G1, asym_g1, small_g1, 1, 2.0, "G1(m), integral of g from 0 to m"),
    Table("tubeG2", exact_g2, SEGMENTS_G2, asym_g2, small_g2, 2, 0.5, "G2(m), integral of G1 from 0 to m"),
]


def fit_segment(table, a, b):
    """Near-minimax fit of the weighted error (the measure of error_measure): a least-squares fit
    over many Chebyshev points, re-weighted by Lawson's iteration."""
    a = mp.mpf(a)
    b = mp.mpf(b)
    # fixed zeros at the origin for the segment that starts there
    first_power = table.lead if a == 0 else 0
    n = TERMS - first_power
    # a hair wider than the segment: t = m - a can be a few ulps outside [0, b - a]
    lo, hi = a - mp.mpf('1e-12'), b + mp.mpf('1e-12')
    if a == 0:
        lo = a
    count = 60
    nodes = chebyshev_nodes(lo, hi, count)
    values = [table.exact(x) for x in nodes]
    weights = [1 / max(mp.mpf('0.1'), abs(v)) for v in values]
    powers = [[(x - a) ** (i + first_power) for i in range(n)] for x in nodes]
    lawson = [mp.mpf(1) / count] * count
    coeffs = None
    for _ in range(40):
        scale = [weights[k] * mp.sqrt(lawson[k]) for k in range(count)]
        matrix = mp.matrix([[powers[k][i] * scale[k] for i in range(n)] for k in range(count)])
        rhs = mp.matrix([values[k] * scale[k] for k in range(count)])
        coeffs, _ = mp.qr_solve(matrix, rhs)
        errors = [abs(sum(coeffs[i] * powers[k][i] for i in range(n)) - values[k]) * weights[k] for k in range(count)]
        total = sum(lawson[k] * errors[k] for k in range(count))
        if total == 0:
            break
        lawson = [lawson[k] * errors[k] / total for k in range(count)]
    return [0.0] * first_power + [float(coeffs[i]) for i in range(n)]


def build_lookup(table):
    first = int(math.floor(-40 * table.index_scale))
    last = int(math.floor(40 * table.index_scale))
    lookup = []
    for i in range(first, last):
        m = i / table.index_scale
        seg = max(k for k, (a, _) in enumerate(table.segments()) if a <= m)
        # every segment edge must be a multiple of 1 / index_scale
        lookup.append(seg)
    for a, _ in table.segments():
        if a * table.index_scale != int(a * table.index_scale):
            sys.exit(f"{table.name}: edge {a} is not on the lookup grid")
    table.lookup = lookup
    table.lookup_offset = -first


def evaluate(table, m):
    """Mirrors the C++ scalar evaluator operation by operation."""
    if abs(m) < 1e-6:
        return table.small(m)
    if not (-40.0 <= m < 40.0):
        return table.asymptote(m)
    seg = table.lookup[int(math.floor(m * table.index_scale)) + table.lookup_offset]
    a = float(table.segments()[seg][0])
    return estrin(table.rows[seg], m - a)


def error_measure(approx, exact):
    # relative 1e-13 against 1e-14 absolute near 0: scale by max(|exact|, 0.1)
    return float(abs(mp.mpf(approx) - exact) / max(mp.mpf('0.1'), abs(exact))) / 1e-13


def check_table(table):
    worst = 0.0
    for a, b in table.segments():
        for i in range(0, 161):
            m = a + (b - a) * i / 160
            if m >= b:
                m = math.nextafter(b, -math.inf)
            worst = max(worst, error_measure(evaluate(table, m), table.exact(m)))
    for m in [40.0, math.nextafter(40.0, math.inf), 41.0, 55.0, 200.0, -40.0, math.nextafter(-40.0, -math.inf),
              -41.0, -60.0, -300.0]:
        exact = table.exact(m)
        relative = float(abs(mp.mpf(table.asymptote(m)) - exact) / abs(exact))
        if relative > 2.0 ** -51:
            sys.exit(f"{table.name}: asymptotic form off by {relative:.3g} at {m}")
        worst = max(worst, error_measure(evaluate(table, m), exact))
    for m in [1e-6 * 0.999, 5e-7, 1e-8, -3e-7, -9.99e-7]:
        exact = table.exact(m)
        relative = float(abs(mp.mpf(table.small(m)) - exact) / abs(exact))
        if relative > 2.0 ** -51:
            sys.exit(f"{table.name}: small-argument series off by {relative:.3g} at {m}")
    return worst


def write_tables(path):
    body = []
    for table in TABLES:
        segs = table.segments()
        body.append(f"// {table.doc}: {len(segs)} segments, degree 11 in t = m - start")
        body.append(f"alignas (16) const double {table.name}Rows[{len(segs)}][polynomialTerms] = {{")
        for (a, b), row in zip(segs, table.rows):
            body.append(f"    // [{a}, {b})")
            body.append("    { " + ", ".join(format_double(c) for c in row) + " },")
        body.append("};")
        body.append("")
        body.append(f"const double {table.name}Starts[{len(segs)}] = {{ "
                    + ", ".join(format_double(a) for a, _ in segs) + " };")
        body.append("")
        body.append(f"// segment of floor (m * {table.index_scale}) + {table.lookup_offset}")
        body.append(f"const unsigned char {table.name}Lookup[{len(table.lookup)}] = {{")
        for i in range(0, len(table.lookup), 20):
            body.append("    " + ", ".join(str(v) for v in table.lookup[i:i + 20]) + ",")
        body.append("};")
        body.append("")
    write_table_source(path, SCRIPT, "dsp/TubeFunction.h", "plkv::tubeTables", body)


def reference_points(table, rng):
    pts = {0.0, 40.0, -40.0, math.nextafter(40.0, 0.0), math.nextafter(-40.0, 0.0), math.nextafter(40.0, math.inf),
           math.nextafter(-40.0, -math.inf), 47.5, -52.25, 1e3, -1e3}
    for a, b in table.segments():
        a = float(a)
        pts.update({a, math.nextafter(a, -math.inf), math.nextafter(a, math.inf)})
        for _ in range(5):
            pts.add(a + rng.random() * (float(b) - a))
    pts.update({1e-300, 1e-20, 1e-9, 9.99e-7, 1e-6, 3e-5, 0.01, -1e-9, -9.99e-7, -1e-6, -3e-5, -0.01})
    return sorted(pts)


def write_test_data(path):
    rng = random.Random(20240917)
    tables = ((table.doc, table.name, [(m, table.exact(m)) for m in reference_points(table, rng)])
              for table in TABLES)
    write_reference_header(path, SCRIPT, 40, "tubeReference", "m", tables)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for table in TABLES:
        build_lookup(table)
        table.rows = [fit_segment(table, a, b) for a, b in table.segments()]
        worst = check_table(table)
        print(f"{table.name}: worst error {worst:.3g} of the target", file=sys.stderr)
        if worst > 1.0:
            sys.exit(f"{table.name} misses the target")
    write_tables(os.path.join(root, "src", "dsp", "TubeTables.cpp"))
    write_test_data(os.path.join(root, "tests", "dsp", "TubeTablesTestData.h"))


if __name__ == "__main__":
    main()
