#!/usr/bin/python3
"""Reference for the gradient brushes, in numpy floating point.

  gradient_model.py CASEFILE

CASEFILE: a line "kind spread interp w h m11 m12 m21 m22 dx dy opacity n",
a geometry line (linear: sx sy ex ey; radial: cx cy rx ry ox oy), n lines
"offset alpha red green blue" (Q15), then the painted surface (h x w x 4
bytes, A R G B). kind 1 is linear, 2 radial; spread 0 pad, 1 reflect, 2
repeat; interp 2 is scRGB. Prints the number of pixels further than one
8-bit step from the model, the largest difference and the PSNR in dB.
"""
import math
import sys

import numpy as np


def stop_table(stops, opacity):
    """Normalises the stops to records at 0..1 with opacity in alpha."""
    recs = []

    def add(o, c):
        c = np.array(c, dtype=np.float64)
        c = np.trunc(c)
        c[0] = math.trunc(c[0] * opacity / 32767)
        recs.append((o, c))

    def line(a, b, wa):
        return np.trunc(np.array(a[1]) * wa + np.array(b[1]) * (1 - wa))

    below = [s for s in stops if s[0] < 0]
    below = below[-1] if below else None
    above = [s for s in stops if s[0] > 1]
    above = above[0] if above else None
    inside = [s for s in stops if 0 <= s[0] <= 1]
    if not stops:
        return []
    if not inside:
        if below and above:
            span = above[0] - below[0]
            add(0.0, line(below, above, above[0] / span))
            add(1.0, line(below, above, (above[0] - 1) / span))
        else:
            c = (above or below)[1]
            add(0.0, c)
            add(1.0, c)
        return recs
    first = inside[0]
    if first[0] != 0:
        # Stops below 0 that come after the first in-range stop cannot
        # exist: the list is sorted.
        if below:
            add(0.0, line(below, first, first[0] / (first[0] - below[0])))
        else:
            add(0.0, first[1])
    for s in inside:
        add(s[0], s[1])
    last = inside[-1]
    if not any(s[0] == 1.0 for s in stops):
        if above:
            add(1.0, line(last, above, (above[0] - 1) / (above[0] - last[0])))
        else:
            add(1.0, last[1])
    return recs


def spread_fn(u, spread):
    if spread == 0:
        return np.where(u < 0, 0, 0x10000)
    if spread == 1:
        return np.where(u & 0x10000, 0x10000 - (u & 0xFFFF), u & 0xFFFF)
    return u & 0xFFFF


def srgb(v):
    v = np.asarray(v, dtype=np.float64)
    e = np.where(v < 0.0031308, 12.92 * v, 1.055 * np.power(np.maximum(v, 0), 1 / 2.4) - 0.055)
    return np.clip(e, 0, 1)


def colours(u, recs, scrgb):
    """Colour (Q15, 4 values) at each spread-applied parameter u."""
    fx = np.array([math.floor(o * 65536 + 0.5) for o, _ in recs])
    cols = np.array([c for _, c in recs])
    ok = fx <= 0xFFFF
    # Last record at or before u among those below 1.0.
    idx = np.searchsorted(fx[ok], u, side="right") - 1
    idx = np.clip(idx, 0, ok.sum() - 1)
    s, t = fx[idx], fx[idx + 1]
    d = np.maximum(1, (t - s) >> 2)
    w = np.maximum(0, (u - s) >> 2) * (0x10000 // d)
    cs, ct = cols[idx], cols[idx + 1]
    out = cs + np.floor((ct - cs) * w[..., None] / 65536.0)
    if scrgb:
        table = np.round(32767 * srgb(np.arange(1025) / 1024.0))
        ch = np.clip(out[..., 1:], 0, 32767).astype(np.int64) >> 5
        out[..., 1:] = table[ch]
    return out.astype(np.int64)


def linear_u(geom, m, w, h):
    sx, sy, ex, ey = geom[:4]
    m11, m12, m21, m22, dx, dy = m
    S = np.array([sx * m11 + sy * m21 + dx, sx * m12 + sy * m22 + dy])
    E = np.array([ex * m11 + ey * m21 + dx, ex * m12 + ey * m22 + dy])
    a, b = ey - sy, -(ex - sx)
    v = np.array([a * m11 + b * m21, a * m12 + b * m22])
    if v @ v == 0:
        return np.full((h, w), 0x10000), np.zeros((h, w), bool)
    g = (E - S) - ((E - S) @ v) / (v @ v) * v
    if g @ g == 0:
        return np.full((h, w), 0x10000), np.zeros((h, w), bool)
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    t = ((x - S[0]) * g[0] + (y - S[1]) * g[1]) / (g @ g)
    u = np.floor(t * 65536 + 0.5).astype(np.int64)
    return u, (u < 0) | (u > 0x10000)


def radial_u(geom, m, w, h, spread):
    cx, cy, rx, ry, ox, oy = geom
    m11, m12, m21, m22, dx, dy = m
    L = np.array([[m11, m12], [m21, m22]])
    C = np.array([cx, cy]) @ L + [dx, dy]
    O = np.array([ox, oy]) @ L + [dx, dy]
    N = L.T @ np.diag([rx * rx, ry * ry]) @ L
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    if abs(np.linalg.det(N)) < 1e-12:
        return np.full((h, w), 0x10000), np.zeros((h, w), bool)
    M = np.linalg.inv(N)
    f = O - C
    q = f @ M @ f
    px, py = x - O[0], y - O[1]
    A = M[0, 0] * px * px + (M[0, 1] + M[1, 0]) * px * py + M[1, 1] * py * py
    B = 2 * (px * (f @ M[:, 0]) + py * (f @ M[:, 1]))
    outside = ((ox - cx) / rx) ** 2 + ((oy - cy) / ry) ** 2 > 1
    D = B * B - 4 * (q - 1) * A
    default = 0.0 if spread == 1 else 1.0
    with np.errstate(all="ignore"):
        root = 2 * A / (np.sqrt(np.maximum(D, 0)) - B)
    solve = ~((B > 0) & outside)
    t = np.where(solve & (D > 0), root, default)
    t = np.where(np.isfinite(t), t, 1e9)
    u = np.floor(np.clip(t, -1e6, 1e6) * 65536 + 0.5).astype(np.int64)
    apply = (u < 0) | (u > 0x10000)
    zero = solve & (A == 0)
    u = np.where(zero, 0, u)
    apply &= ~zero
    if q < 0:
        u[:] = 0x10000
        apply[:] = False
    return u, apply


def main():
    data = open(sys.argv[1], "rb").read()
    head, geom, rest = data.split(b"\n", 2)
    f = head.split()
    kind, spread, interp, w, h = (int(v) for v in f[:5])
    m = [float(v) for v in f[5:11]]
    opacity, n = int(f[11]), int(f[12])
    geom = [float(v) for v in geom.split()]
    lines = rest.split(b"\n", n)
    stops = [(float(l.split()[0]), [int(v) for v in l.split()[1:]]) for l in lines[:n]]
    got = np.frombuffer(lines[n], dtype=np.uint8).reshape(h, w, 4).astype(np.int64)
    recs = stop_table(stops, opacity)
    if kind == 1:
        u, apply = linear_u(geom, m, w, h)
    else:
        u, apply = radial_u(geom, m, w, h, spread)
    u = np.where(apply, spread_fn(u, spread), u)
    want = colours(u, recs, interp == 2) >> 7
    if kind == 2 and spread != 2:
        # Pixels at odd distance from the run start repeat their left neighbour.
        want[:, 1::2] = want[:, 0:-1:2][:, : want[:, 1::2].shape[1]]
    diff = np.abs(want - got)
    mse = np.mean(diff.astype(np.float64) ** 2)
    psnr = 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)
    print(int((diff.max(axis=2) > 1).sum()), int(diff.max()), "%.2f" % psnr)


if __name__ == "__main__":
    main()
