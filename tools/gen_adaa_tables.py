#!/usr/bin/python3
"""Generates the piecewise polynomial tables behind the tanh and error-function
antiderivatives used by the antialiased saturators.

Run with Debian's python3 (python3-mpmath; numpy/scipy are not needed):

    /usr/bin/python3 tools/gen_adaa_tables.py

It rewrites src/dsp/AdaaTables.cpp and the reference values used by the
table tests (tests/dsp/SaturatorTablesTestData.h). The build never runs it.

Five functions are tabulated over the magnitude m = |w| of their argument:

    lnCosh           ln cosh w                              width 0.6, 31 segments
    lnCoshIntegral   integral_0^w ln cosh s ds              width 0.6, 31 segments
    erf              erf w                                  width 0.5, 12 segments
    erfIntegral      E1(w) = w erf w + (exp(-w^2) - 1)/sqrt(pi)            11 segments
    erfIntegral2     E2(w) = (w^2/2 + 1/4) erf w + w exp(-w^2)/(2 sqrt(pi)) - w/sqrt(pi)

Segment k covers k*width <= m < (k+1)*width and holds 13 coefficients of a
polynomial in t = m - k*width, fitted by Chebyshev interpolation in 60-digit
arithmetic and rounded to double. Segment 0 is special: it is stored as a
polynomial in s = t^2, multiplied at run time by t^p (p = 1, 2 or 3, the
order of the function's leading term), so the curves vanish exactly at 0,
keep their parity and stay accurate relative to their value near 0.
Row 1 of ln cosh is the established fit of that segment and is kept as is.

Beyond the last segment the evaluators switch to closed asymptotic forms;
the script checks that they match the exact values to double rounding there, and that
every segment, evaluated in double precision the way the C++ code does
(Estrin's scheme), meets 1e-14 (absolute up to magnitude 1, relative above).
"""

import math
import os
import random
import sys

import mpmath as mp

from table_codegen import chebyshev_nodes, estrin, format_double, write_reference_header, write_table_source

mp.mp.dps = 60

SCRIPT = "gen_adaa_tables.py"

TERMS = 13
SQRT_PI = mp.sqrt(mp.pi)
LN2 = mp.log(2)


def ln_cosh(w):
    w = abs(w)
    # ln cosh w = w - ln 2 + ln(1 + e^-2w), stable for large w
    return w - LN2 + mp.log1p(mp.exp(-2 * w))


def ln_cosh_integral(w):
    if w == 0:
        return mp.mpf(0)
    sign = -1 if w < 0 else 1
    w = abs(w)
    return sign * (w * w / 2 - w * LN2 + mp.pi ** 2 / 24 + mp.polylog(2, -mp.exp(-2 * w)) / 2)


def erf_integral(w):
    return w * mp.erf(w) + mp.expm1(-w * w) / SQRT_PI


def erf_integral2(w):
    return (w * w / 2 + mp.mpf(1) / 4) * mp.erf(w) + w * mp.exp(-w * w) / (2 * SQRT_PI) - w / SQRT_PI


# The established fit of ln cosh on 0.6 <= m < 1.2.
LN_COSH_ROW_1 = [0.170135286778086, 0.537049566997655, 0.355788881332381, -0.12738417786547,
                 -0.00798940768513495, 0.0289091300178524, -0.00852540097950329,
                 -0.00417861082750198, 0.003832985983422, -0.000309719396927373,
                 -0.00100445869670793, 0.00060976364168132, -0.000127851211745786]


class Table:
    def __init__(self, name, exact, width, scale, segments, lead_power, odd, asymptote, doc):
        self.name = name
        self.exact = exact
        self.width = width          # double
        self.scale = scale          # double, 1 / width as the evaluator multiplies
        self.segments = segments
        self.lead_power = lead_power
        self.odd = odd
        self.asymptote = asymptote  # double-precision evaluation of the closed form, m >= 0
        self.doc = doc
        self.rows = []


def asym_ln_cosh(m):
    return m - 0.693147180559945


def asym_ln_cosh_integral(m):
    return m * m / 2 - 0.693147180559945 * m + 0.411233516712052


def asym_erf(m):
    return 1.0


def asym_erf_integral(m):
    return m - 0.5641895835477563


def asym_erf_integral2(m):
    return (0.5 * m - 0.5641895835477563) * m + 0.25


TABLES = [
    Table("lnCosh", ln_cosh, 0.6, 1.6666666666666667, 31, 2, False, asym_ln_cosh, "ln cosh w"),
    Table("lnCoshIntegral", ln_cosh_integral, 0.6, 1.6666666666666667, 31, 3, True, asym_ln_cosh_integral,
          "integral of ln cosh from 0 to w"),
    Table("erf", mp.erf, 0.5, 2.0, 12, 1, True, asym_erf, "erf w"),
    Table("erfIntegral", erf_integral, 0.5, 2.0, 11, 2, False, asym_erf_integral, "E1(w), integral of erf"),
    Table("erfIntegral2", erf_integral2, 0.5, 2.0, 11, 3, True, asym_erf_integral2, "E2(w), integral of E1"),
]


def solve_monomial(nodes, values, origin):
    n = len(nodes)
    a = mp.matrix([[(x - origin) ** i for i in range(n)] for x in nodes])
    c = mp.lu_solve(a, mp.matrix(values))
    return [c[i] for i in range(n)]


def fit_segment(table, k):
    width = mp.mpf(table.width)
    n = TERMS
    if k == 0:
        # polynomial in s = t^2 on [0, width^2], the curve divided by t^p
        b = width * width
        nodes = chebyshev_nodes(mp.mpf(0), b, n)
        values = [table.exact(mp.sqrt(s)) / mp.sqrt(s) ** table.lead_power for s in nodes]
        coeffs = solve_monomial(nodes, values, mp.mpf(0))
    else:
        a = k * width
        # a hair wider than the segment: rounding of k * width and of m * scale
        # can leave t a few ulps outside [0, width]
        lo, hi = a - mp.mpf('1e-12'), a + width + mp.mpf('1e-12')
        nodes = chebyshev_nodes(lo, hi, n)
        values = [table.exact(x) for x in nodes]
        coeffs = solve_monomial(nodes, values, a)
    return [float(c) for c in coeffs]


def evaluate(table, w):
    """Mirrors the C++ scalar evaluator operation by operation."""
    m = abs(w)
    v = m * table.scale
    if not (v < table.segments):
        r = table.asymptote(m)
    else:
        k = int(v)
        row = table.rows[k]
        t = m - k * table.width
        r = estrin(row, t * t if k == 0 else t)
        if k == 0:
            pre = t
            if table.lead_power >= 2:
                pre = pre * t
            if table.lead_power >= 3:
                pre = pre * t
            r = pre * r
    if table.odd and math.copysign(1.0, w) < 0:
        r = -r
    return r


def error_measure(approx, exact):
    return float(abs(mp.mpf(approx) - exact) / max(1, abs(exact)))


def check_table(table):
    worst = 0.0
    end = table.segments * table.width
    for k in range(table.segments):
        a = k * table.width
        for i in range(0, 201):
            m = a + table.width * i / 200
            if m >= end:
                continue
            worst = max(worst, error_measure(evaluate(table, m), table.exact(mp.mpf(m))))
    # the asymptotic form where it takes over and beyond: within double rounding of the exact value
    for m in [end, math.nextafter(end, math.inf), end + 0.25, end + 3.0, 4 * end]:
        exact = table.exact(mp.mpf(m))
        relative = float(abs(mp.mpf(table.asymptote(m)) - exact) / abs(exact))
        if relative > 2.0 ** -52:
            sys.exit(f"{table.name}: asymptotic form off by {relative:.3g} at {m}")
        worst = max(worst, error_measure(evaluate(table, m), exact))
    return worst


def write_tables(path):
    body = []
    for table in TABLES:
        body.append(f"// {table.doc}: {table.segments} segments of width {table.width}"
                    f" (segment 0 in t^2, times t^{table.lead_power})")
        body.append(f"alignas (16) const double {table.name}[{table.segments}][polynomialTerms] = {{")
        for row in table.rows:
            body.append("    { " + ", ".join(format_double(c) for c in row) + " },")
        body.append("};")
        body.append("")
    write_table_source(path, SCRIPT, "dsp/AdaaTables.h", "plkv::adaaTables", body)


def reference_points(table, rng):
    end = table.segments * table.width
    pts = {0.0, end, math.nextafter(end, 0.0), math.nextafter(end, math.inf), end + 0.7, 2 * end, 1e3}
    for k in range(1, table.segments):
        b = k * table.width
        pts.update({b, math.nextafter(b, 0.0), math.nextafter(b, math.inf)})
    for k in range(table.segments):
        a = k * table.width
        for _ in range(6):
            pts.add(a + rng.random() * table.width)
    pts.update({1e-300, 1e-20, 1e-9, 3e-5, 0.01})
    signed = set()
    for p in pts:
        signed.add(p)
        if rng.random() < 0.5 or p < 1e-3:
            signed.add(-p)
    return sorted(signed)


def write_test_data(path):
    rng = random.Random(20240611)
    tables = ((table.doc, table.name, [(w, table.exact(mp.mpf(w))) for w in reference_points(table, rng)])
              for table in TABLES)
    write_reference_header(path, SCRIPT, 60, "tableReference", "w", tables)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for table in TABLES:
        table.rows = [fit_segment(table, k) for k in range(table.segments)]
        if table.name == "lnCosh":
            table.rows[1] = list(LN_COSH_ROW_1)
        worst = check_table(table)
        print(f"{table.name}: worst error {worst:.3g}", file=sys.stderr)
        if worst > 1e-14:
            sys.exit(f"{table.name} misses the 1e-14 target")
    write_tables(os.path.join(root, "src", "dsp", "AdaaTables.cpp"))
    write_test_data(os.path.join(root, "tests", "dsp", "SaturatorTablesTestData.h"))


if __name__ == "__main__":
    main()
