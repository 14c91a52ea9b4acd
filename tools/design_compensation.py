#!/usr/bin/python3
"""Designs the antialiasing compensation filters and writes them as C++ tables.

Run with Debian's python3 (python3-numpy, python3-scipy):

    /usr/bin/python3 tools/design_compensation.py [output.cpp]

It rewrites src/dsp/CompensationTables.cpp (or the given file). The build never runs it.

Second-order antiderivative antialiasing acts on small signals like the three-sample average
(1 + z^-1 + z^-2) / 3 at the oversampled rate; S such stages in a row, seen at the base rate after
downsampling by the factor F, lose high frequencies as |((1 + 2 cos(w / F)) / 3)^S|. Every
(F, S) in {2, 4, 8} x {1, 2, 3} gets a filter for the base rate whose magnitude approximates the
inverse of that loss, with unity gain at DC, in two forms:

  * minimum phase: a cascade of second-order zero/pole sections (4, 5, 6 sections at 2x for
    S = 1, 2, 3; 3 sections at 4x and 8x), every root inside the unit circle. Only the first
    section carries a gain. The gain of a minimum-phase cascade equals its first impulse
    response sample, the exponential of its mean log magnitude; each set keeps the established
    gain, so the fit is constrained to it (through the DC constraint). The set for (2x, S = 1)
    is the established design and is copied as it stands.
  * linear phase: a symmetric FIR of 49 taps at 2x and 41 at 4x and 8x, stored as its outermost
    tap first up to the centre tap (25 or 21 floats). Designed by the window method: the cosine
    series of the target, sampled on 4097 points from 0 to pi (an inverse real FFT of length
    8192), Hamming-windowed over the full length and scaled to unit sum. That reproduces the
    established sets. Where a set misses the accuracy below, its free taps are moved as little
    smoothly as possible (a quadratic programme) so that it meets it; the outermost, next-to-centre and centre
    taps keep their established values in every set.

Accuracy required of every filter (checked here and again by the C++ tests): DC gain 1 within
1e-6, magnitude within 0.1 dB of the target up to 0.4 of the base rate and within 0.2 dB up
to 0.45.

Minimum-phase fitting: an equation-error fit (Steiglitz-McBride iterations) to the minimum-phase
spectrum of the target gives the starting roots; a least-squares fit of the dB error (weight 1
up to 0.45, 0.1 above) over root radii and angles, radii bounded by 0.99, with the set's gain
fixed and DC held at 0 dB, refines them.
"""

import os
import sys

import numpy as np
from scipy.optimize import least_squares, linear_sum_assignment, minimize

FACTORS = (2, 4, 8)
STAGES = (1, 2, 3)
KEYS = [(f, s) for f in FACTORS for s in STAGES]  # table order: index 3 log2(F) - 3 + S - 1

SECTION_COUNTS = {(2, 1): 4, (2, 2): 5, (2, 3): 6,
                  (4, 1): 3, (4, 2): 3, (4, 3): 3,
                  (8, 1): 3, (8, 2): 3, (8, 3): 3}

# Gain of each list's first section.
SECTION_GAINS = {(2, 1): 1.3798597389389, (2, 2): 1.9055842149476, (2, 3): 2.6291747641402,
                 (4, 1): 1.0733086708378, (4, 2): 1.1521128215219, (4, 3): 1.2368332561062,
                 (8, 1): 1.0173861457479, (8, 2): 1.0350806553135, (8, 3): 1.0530890877586}

# The established list for (2x, S = 1): (poles, poles complex, zeros, zeros complex, gain).
ESTABLISHED_LIST_2X1 = [
    (("0.0564351833377", "0.7727301481483"), True, ("0.0564442705734", "0.772736059574"), True, "1.3798597389389"),
    (("-0.68087527198", "0.2822734130723"), True, ("-0.6790726358004", "0.2831239743746"), True, "1"),
    (("0.715750849685", "-0.8042460448109"), False, ("0.7158362550955", "-0.7585761951258"), False, "1"),
    (("-0.4908210072773", "-0.1872932026893"), False, ("-0.3095103121", "-0.0072596080476"), False, "1"),
]

# Established FIR taps: outermost, next to centre, centre.
FIR_FIXED = {(2, 1): (0.000131245513, -0.314726621, 1.4510169),
             (2, 2): (0.000778684858, -1.03401506, 2.36268544),
             (2, 3): (0.00344768423, -2.72099113, 4.33347321),
             (4, 1): (1.15743378e-05, -0.0470700674, 1.07534754),
             (4, 2): (2.87411222e-05, -0.102759011, 1.16134429),
             (4, 3): (5.35209001e-05, -0.168672666, 1.25980222),
             (8, 1): (2.25268286e-06, -0.0106792664, 1.01747918),
             (8, 2): (4.7454896e-06, -0.0218011625, 1.03551495),
             (8, 3): (7.49757237e-06, -0.0333841592, 1.05412805)}

TOL_04_DB = 0.1
TOL_045_DB = 0.2
MAX_RADIUS = 0.99


def target(f, factor, stages):
    """Target magnitude at f cycles per base-rate sample."""
    return (3.0 / (1.0 + 2.0 * np.cos(2.0 * np.pi * f / factor))) ** stages


def check_grid():
    return np.linspace(0.0, 0.45, 45001)


def magnitude_errors_db(mag, f, factor, stages):
    e = 20.0 * np.log10(np.abs(mag) / target(f, factor, stages))
    return np.abs(e[f <= 0.4]).max(), np.abs(e).max()


# ------------------------------------------------------------------------------------------------
# Linear-phase FIR

def fir_taps(factor):
    return 25 if factor == 2 else 21


def window_design(factor, stages):
    """Half of the symmetric FIR, centre first (h[0] centre, h[k] at distance k)."""
    n = fir_taps(factor)
    w = np.linspace(0.0, np.pi, 4097)
    h = np.fft.irfft(target(w / (2.0 * np.pi), factor, stages))[:n]
    h = h * np.hamming(2 * n - 1)[n - 1:]
    return h / (h[0] + 2.0 * h[1:].sum())


def fir_amplitude(half, f):
    k = np.arange(1, len(half))
    return half[0] + 2.0 * np.cos(2.0 * np.pi * np.outer(f, k)) @ half[1:]


def repair_fir(half, fixed_idx, factor, stages):
    """Moves the free taps so that the set meets the accuracy, with a small margin for the rounding
    to float. The change keeps the alternating taps' envelope smooth: it minimises the squared
    second differences of (-1)^k times the change over all taps (fixed taps do not move)."""
    n = len(half)
    free = [i for i in range(1, n) if i not in fixed_idx]
    m = len(free)
    f = np.linspace(0.0, 0.45, 1801)
    t = target(f, factor, stages)
    tol = np.where(f <= 0.4, 0.98 * TOL_04_DB, 0.98 * TOL_045_DB)
    lo, hi = t * 10.0 ** (-tol / 20.0), t * 10.0 ** (tol / 20.0)
    a0 = fir_amplitude(half, f)
    basis = 2.0 * np.cos(2.0 * np.pi * np.outer(f, free))
    dc_change = 1.0 - (half[0] + 2.0 * half[1:].sum())

    spread = np.zeros((n, m))
    for j, i in enumerate(free):
        spread[i, j] = (-1.0) ** i
    d2 = np.diff(np.eye(n), 2, axis=0) @ spread
    q = d2.T @ d2 + 1e-6 * np.eye(m)
    constraints = [
        {"type": "ineq", "fun": lambda x: hi - a0 - basis @ x, "jac": lambda x: -basis},
        {"type": "ineq", "fun": lambda x: basis @ x + a0 - lo, "jac": lambda x: basis},
        {"type": "eq", "fun": lambda x: np.array([2.0 * x.sum() - dc_change]), "jac": lambda x: 2.0 * np.ones((1, m))},
    ]
    res = minimize(lambda x: x @ q @ x, np.zeros(m), jac=lambda x: 2.0 * q @ x, constraints=constraints,
                   method="SLSQP", options={"maxiter": 1000, "ftol": 1e-20})
    if not res.success:
        raise RuntimeError("FIR repair failed for %s: %s" % ((factor, stages), res.message))
    out = half.copy()
    out[free] += res.x
    return out


def design_fir(factor, stages):
    n = fir_taps(factor)
    outer, next_to_centre, centre = FIR_FIXED[(factor, stages)]
    half = window_design(factor, stages)
    half[n - 1], half[1], half[0] = outer, next_to_centre, centre
    fixed_idx = (0, 1, n - 1)

    def errors(h):
        hf = h.astype(np.float32).astype(np.float64)
        f = check_grid()
        return magnitude_errors_db(fir_amplitude(hf, f), f, factor, stages)

    repaired = False
    e04, e045 = errors(half)
    if e04 > 0.95 * TOL_04_DB or e045 > 0.95 * TOL_045_DB:
        half = repair_fir(half, fixed_idx, factor, stages)
        repaired = True

    # Keep the sum of the float taps at 1: spread any excess over the largest free tap.
    hf = half.astype(np.float32).astype(np.float64)
    excess = hf[0] + 2.0 * hf[1:].sum() - 1.0
    if abs(excess) > 1e-7:
        j = max((i for i in range(2, n - 1)), key=lambda i: abs(hf[i]))
        half[j] = hf[j] - excess / 2.0
        hf = half.astype(np.float32).astype(np.float64)

    stored = hf[::-1].copy()  # outermost first, centre last
    return stored, repaired


def check_fir(stored, factor, stages):
    n = len(stored)
    half = stored[::-1]
    dc = half[0] + 2.0 * half[1:].sum()
    f = check_grid()
    e04, e045 = magnitude_errors_db(fir_amplitude(half, f), f, factor, stages)
    outer, next_to_centre, centre = FIR_FIXED[(factor, stages)]
    assert np.float32(outer) == np.float32(stored[0])
    assert np.float32(next_to_centre) == np.float32(stored[n - 2])
    assert np.float32(centre) == np.float32(stored[n - 1])
    assert abs(dc - 1.0) < 1e-6, (factor, stages, dc)
    assert e04 <= TOL_04_DB and e045 <= TOL_045_DB, (factor, stages, e04, e045)
    signs = np.sign(stored[:-1])
    assert all(signs[i] == -signs[i + 1] for i in range(n - 2)), "taps must alternate in sign"
    return dc, e04, e045


# ------------------------------------------------------------------------------------------------
# Minimum-phase zero/pole lists

def minimum_phase_spectrum(factor, stages, length=8192):
    f = np.arange(length // 2 + 1) / length
    cep = np.fft.irfft(np.log(target(f, factor, stages)))
    fold = np.zeros(length)
    fold[0] = cep[0]
    fold[1:length // 2] = 2.0 * cep[1:length // 2]
    fold[length // 2] = cep[length // 2]
    return f, np.exp(np.fft.rfft(fold))


def equation_error_fit(h, w, order, weight, iterations=20):
    a = np.array([1.0])
    zk = np.exp(-1j * np.outer(w, np.arange(order + 1)))
    for _ in range(iterations):
        a_prev = zk @ np.concatenate([a, np.zeros(order + 1 - len(a))])
        wt = weight / np.abs(a_prev)
        m = np.hstack([zk, -h[:, None] * zk[:, 1:]]) * wt[:, None]
        rhs = h * wt
        x = np.linalg.lstsq(np.vstack([m.real, m.imag]), np.concatenate([rhs.real, rhs.imag]), rcond=None)[0]
        b, a = x[:order + 1], np.concatenate([[1.0], x[order + 1:]])
    return b, a


def split_roots(roots):
    cx = sorted((r for r in roots if r.imag > 1e-9), key=lambda r: -abs(r))
    re = sorted((r.real for r in roots if abs(r.imag) <= 1e-9), key=lambda r: -abs(r))
    return cx, re


class RootSet:
    """Roots of one polynomial as parameters: complex pairs (radius, angle), then real roots."""

    def __init__(self, roots):
        self.cx, self.re = split_roots(roots)
        self.ncx, self.nre = len(self.cx), len(self.re)

    def size(self):
        return 2 * self.ncx + self.nre

    def pack(self):
        return np.array([v for c in self.cx for v in (min(abs(c), MAX_RADIUS - 1e-9), np.angle(c))]
                        + [np.clip(r, -MAX_RADIUS + 1e-9, MAX_RADIUS - 1e-9) for r in self.re])

    def bounds(self):
        lb = [0.0, 0.0] * self.ncx + [-MAX_RADIUS] * self.nre
        ub = [MAX_RADIUS, np.pi] * self.ncx + [MAX_RADIUS] * self.nre
        return lb, ub

    def unpack(self, x):
        cx = [x[2 * i] * np.exp(1j * x[2 * i + 1]) for i in range(self.ncx)]
        return cx, list(x[2 * self.ncx:])


def product(cx, re, zinv):
    h = np.ones_like(zinv)
    for c in cx:
        h = h * (1.0 - c * zinv) * (1.0 - np.conj(c) * zinv)
    for r in re:
        h = h * (1.0 - r * zinv)
    return h


def fit_list(factor, stages):
    key = (factor, stages)
    order = 2 * SECTION_COUNTS[key]
    gain = SECTION_GAINS[key]

    f, hmin = minimum_phase_spectrum(factor, stages)
    b, a = equation_error_fit(hmin, 2.0 * np.pi * f, order, np.where(f <= 0.45, 1.0, 0.1))
    zeros, poles = RootSet(np.roots(b)), RootSet(np.roots(a))
    nz = zeros.size()

    fg = np.concatenate([np.linspace(0.0, 0.45, 901), np.linspace(0.4505, 0.5, 100)])
    wg = np.where(fg <= 0.45, 1.0, 0.1)
    zinv = np.exp(-2j * np.pi * fg)
    target_db = 20.0 * np.log10(target(fg, factor, stages))
    one = np.array([1.0 + 0j])

    def response(x, zi):
        return gain * product(*zeros.unpack(x[:nz]), zi) / product(*poles.unpack(x[nz:]), zi)

    def residuals(x):
        e = (20.0 * np.log10(np.abs(response(x, zinv))) - target_db) * wg
        dc = 20.0 * np.log10(np.abs(response(x, one))[0])
        return np.concatenate([e, [1e3 * dc]])

    lbz, ubz = zeros.bounds()
    lbp, ubp = poles.bounds()
    sol = least_squares(residuals, np.concatenate([zeros.pack(), poles.pack()]),
                        bounds=(lbz + lbp, ubz + ubp), xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=20000)
    zc, zr = zeros.unpack(sol.x[:nz])
    pc, pr = poles.unpack(sol.x[nz:])

    # Make DC exact: move the real zero farthest from z = 1 so that the product at z = 1 is 1.
    dc = np.abs(response(sol.x, one))[0]
    if zr:
        j = max(range(len(zr)), key=lambda i: abs(1.0 - zr[i]))
        zr[j] = 1.0 - (1.0 - zr[j]) / dc
    else:
        c = zc[0]
        # |1 - c|^2 scales by 1 / dc: move c along the line from 1 through c
        zc[0] = 1.0 - (1.0 - c) / dc
    return (zc, zr), (pc, pr), gain


def root_pairs(cx, re):
    """Second-order groups: each complex pair alone, real roots two by two (largest first)."""
    groups = [("c", c.real, abs(c.imag)) for c in cx]
    re = sorted(re, reverse=True)
    groups += [("r", re[i], re[i + 1]) for i in range(0, len(re), 2)]
    return groups


def group_roots(g):
    if g[0] == "c":
        c = g[1] + 1j * g[2]
        return [c, np.conj(c)]
    return [g[1] + 0j, g[2] + 0j]


def build_sections(zeros, poles, gain):
    zg, pg = root_pairs(*zeros), root_pairs(*poles)
    assert len(zg) == len(pg)
    cost = np.array([[sum(min(abs(p - z) for z in group_roots(zz)) for p in group_roots(pp)) for zz in zg]
                     for pp in pg])
    rows, cols = linear_sum_assignment(cost)
    sections = [(pg[r], zg[c]) for r, c in zip(rows, cols)]
    sections.sort(key=lambda s: -max(abs(v) for v in group_roots(s[0])))
    out = []
    for i, (p, z) in enumerate(sections):
        out.append(((repr(float(p[1])), repr(float(p[2]))), p[0] == "c",
                    (repr(float(z[1])), repr(float(z[2]))), z[0] == "c",
                    repr(gain) if i == 0 else "1"))
    return out


def section_list_response(sections, f):
    zinv = np.exp(-2j * np.pi * f)
    h = np.ones_like(zinv)
    for (p, pc, z, zc, g) in sections:
        pv, zv = (float(p[0]), float(p[1])), (float(z[0]), float(z[1]))
        a1, a2 = (-2 * pv[0], pv[0] ** 2 + pv[1] ** 2) if pc else (-(pv[0] + pv[1]), pv[0] * pv[1])
        c1, c2 = (-2 * zv[0], zv[0] ** 2 + zv[1] ** 2) if zc else (-(zv[0] + zv[1]), zv[0] * zv[1])
        h = h * float(g) * (1 + c1 * zinv + c2 * zinv ** 2) / (1 + a1 * zinv + a2 * zinv ** 2)
    return h


def list_radius(sections):
    rad = 0.0
    for (p, pc, z, zc, g) in sections:
        for pair, cplx in ((p, pc), (z, zc)):
            v = (float(pair[0]), float(pair[1]))
            rad = max(rad, np.hypot(*v) if cplx else max(abs(v[0]), abs(v[1])))
    return rad


def check_list(sections, factor, stages):
    assert len(sections) == SECTION_COUNTS[(factor, stages)]
    assert all(float(s[4]) == 1.0 for s in sections[1:])
    assert float(sections[0][4]) == SECTION_GAINS[(factor, stages)]
    dc = np.abs(section_list_response(sections, np.array([0.0])))[0]
    f = check_grid()
    e04, e045 = magnitude_errors_db(section_list_response(sections, f), f, factor, stages)
    rad = list_radius(sections)
    assert abs(dc - 1.0) < 1e-9, (factor, stages, dc)
    assert e04 <= TOL_04_DB and e045 <= TOL_045_DB, (factor, stages, e04, e045)
    assert rad < 1.0
    return dc, e04, e045, rad


# ------------------------------------------------------------------------------------------------
# Output

def cpp_bool(b):
    return "true" if b else "false"


def cpp_section(s):
    (p1, p2), pc, (z1, z2), zc, g = s
    return "{ %s, %s, %s, %s, %s, %s, %s, false, false }" % (p1, p2, cpp_bool(pc), z1, z2, cpp_bool(zc), g)


def write_cpp(path, lists, firs, notes):
    lines = [
        "// Generated by tools/design_compensation.py; edit the script, not this file.",
        "//",
        "// Antialiasing compensation for (factor, stages) in the order (2, 1), (2, 2), (2, 3), (4, 1), ..., (8, 3).",
    ]
    lines += ["// " + n for n in notes]
    lines += [
        "",
        '#include "dsp/CompensationFilters.h"',
        "",
        "namespace plkv",
        "{",
        "",
        "// Digital sections: poles p1, p2, poles complex, zeros z1, z2, zeros complex, gain, split flags.",
        "const std::array<ZpkSectionList<6>, numAdaaCompensationSets> adaaCompensationSections { {",
    ]
    for key, sections in zip(KEYS, lists):
        lines.append("    // %dx, %d stage%s" % (key[0], key[1], "" if key[1] == 1 else "s"))
        lines.append("    { { {")
        padded = sections + [(("0", "0"), False, ("0", "0"), False, "1")] * (6 - len(sections))
        for s in padded:
            lines.append("        ZpkSection " + cpp_section(s) + ",")
        lines.append("    } }, %d }," % len(sections))
    lines += ["} };", "",
              "// Stored halves of the symmetric FIRs: outermost tap first, centre tap last.",
              "const std::array<CompensationFir, numAdaaCompensationSets> adaaCompensationFir { {"]
    for key, taps in zip(KEYS, firs):
        lines.append("    // %dx, %d stage%s: %d taps" % (key[0], key[1], "" if key[1] == 1 else "s", 2 * len(taps) - 1))
        vals = ["%.9gf" % np.float32(t) for t in taps] + ["0.0f"] * (25 - len(taps))
        lines.append("    { %d, { {" % len(taps))
        for i in range(0, len(vals), 5):
            lines.append("        " + ", ".join(vals[i:i + 5]) + ",")
        lines.append("    } } },")
    lines += ["} };", "", "} // namespace plkv", ""]
    with open(path, "w") as fh:
        fh.write("\n".join(lines))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "src", "dsp", "CompensationTables.cpp")

    lists, firs, notes = [], [], []
    for key in KEYS:
        factor, stages = key
        if key == (2, 1):
            sections = ESTABLISHED_LIST_2X1
        else:
            zeros, poles, gain = fit_list(factor, stages)
            sections = build_sections(zeros, poles, gain)
        dc, e04, e045, rad = check_list(sections, factor, stages)
        lists.append(sections)
        at = section_list_response(sections, np.array([0.45, 0.5]))
        print("IIR %dx S=%d: %d sections, |dc-1| %.1e, err %.4f dB (0.4) %.4f dB (0.45), "
              "%.2f / %.2f dB at 0.45 / 0.5 (target %.2f / %.2f), max radius %.4f"
              % (factor, stages, len(sections), abs(dc - 1), e04, e045, *(20 * np.log10(np.abs(at))),
                 *(20 * np.log10(target(np.array([0.45, 0.5]), factor, stages))), rad))

        taps, repaired = design_fir(factor, stages)
        dc, e04, e045 = check_fir(taps, factor, stages)
        firs.append(taps)
        if repaired:
            notes.append("The %dx, %d-stage FIR has its free taps adjusted to meet the accuracy bounds." % key)
        print("FIR %dx S=%d: %d taps%s, |dc-1| %.1e, err %.4f dB (0.4) %.4f dB (0.45)"
              % (factor, stages, 2 * len(taps) - 1, " (repaired)" if repaired else "", abs(dc - 1), e04, e045))

    write_cpp(out, lists, firs, notes)
    print("wrote", out)


if __name__ == "__main__":
    main()
