#!/usr/bin/python3
"""Independent model of the residual kernels.

The inverse side follows the standard's scaling and transform equations for
flat scaling lists; the forward side (core transforms, multipliers, rounding
offsets, dead zone) follows the encoder's own definition. For each kernel the
model draws random cases inside the kernels' 16-bit contract and writes them
with their expected results to OUTDIR/<kernel>.bin as little-endian int32
records; residual_model_test.cpp runs the generic kernels on the same inputs.

Usage: residual_model.py OUTDIR [SEED]
"""
import os
import sys

import numpy as np

OUT = sys.argv[1]
rng = np.random.default_rng(int(sys.argv[2]) if len(sys.argv) > 2 else 20261231)

# normAdjust class values v by qp % 6: 4x4 (even-even, odd-odd, mixed) and
# 8x8 (the six position classes).
V4 = [(10, 16, 13), (11, 18, 14), (13, 20, 16), (14, 23, 18), (16, 25, 20), (18, 29, 23)]
V8 = [(20, 18, 32, 19, 25, 24), (22, 19, 35, 21, 28, 26), (26, 23, 42, 24, 33, 31),
      (28, 25, 45, 26, 35, 33), (32, 28, 51, 30, 40, 38), (36, 32, 58, 34, 46, 43)]
# Forward multipliers by qp % 6 over the same classes.
MF4 = [(13107, 5243, 8066), (11916, 4660, 7490), (10082, 4194, 6554),
       (9362, 3647, 5825), (8192, 3355, 5243), (7282, 2893, 4559)]
MF8 = [(13107, 11428, 20972, 12222, 16777, 15481), (11916, 10826, 19174, 11058, 14980, 14290),
       (10082, 8943, 15978, 9675, 12710, 11985), (9362, 8228, 14913, 8931, 11984, 11259),
       (8192, 7346, 13159, 7740, 10486, 9777), (7282, 6428, 11570, 6830, 9118, 8640)]


def class4(i, j):
    return 0 if i % 2 == 0 and j % 2 == 0 else 1 if i % 2 == 1 and j % 2 == 1 else 2


def class8(i, j):
    if i % 4 == 0 and j % 4 == 0:
        return 0
    if i % 2 == 1 and j % 2 == 1:
        return 1
    if i % 4 == 2 and j % 4 == 2:
        return 2
    if (i % 4 == 0 and j % 2 == 1) or (i % 2 == 1 and j % 4 == 0):
        return 3
    if (i % 4 == 0 and j % 4 == 2) or (i % 4 == 2 and j % 4 == 0):
        return 4
    return 5


def level_scale4(qp, i, j):
    return 16 * V4[qp % 6][class4(i, j)]


def level_scale8(qp, i, j):
    return 16 * V8[qp % 6][class8(i, j)]


def zigzag(n):
    """Frame zig-zag scan: anti-diagonals, alternating direction."""
    order = []
    for s in range(2 * n - 1):
        rows = range(max(0, s - n + 1), min(s, n - 1) + 1)
        for i in (rows if s % 2 else reversed(rows)):
            order.append(i * n + (s - i))
    return order


ZZ4, ZZ8 = zigzag(4), zigzag(8)


def wrap16(v):
    return ((int(v) + 32768) & 0xFFFF) - 32768


def clip1(v):
    return np.clip(v, 0, 255)


LIMIT = 32700  # 16-bit values with room for the rounding term folded into coefficient 0


def inside(*arrays):
    return all(np.all(np.abs(a) <= LIMIT) for a in arrays)


# --- inverse side ---------------------------------------------------------

def scale4(c, qp):
    """Clause 8.5.12.1 for every position (flat weights)."""
    d = np.zeros(16, dtype=np.int64)
    for k in range(16):
        ls = level_scale4(qp, k // 4, k % 4)
        if qp >= 24:
            d[k] = (int(c[k]) * ls) << (qp // 6 - 4)
        else:
            d[k] = (int(c[k]) * ls + (1 << (3 - qp // 6))) >> (4 - qp // 6)
    return d


def scale8(c, qp):
    """Clause 8.5.13.1."""
    d = np.zeros(64, dtype=np.int64)
    for k in range(64):
        ls = level_scale8(qp, k // 8, k % 8)
        if qp >= 36:
            d[k] = (int(c[k]) * ls) << (qp // 6 - 6)
        else:
            d[k] = (int(c[k]) * ls + (1 << (5 - qp // 6))) >> (6 - qp // 6)
    return d


def idct4_1d(x):
    e0, e1 = x[0] + x[2], x[0] - x[2]
    e2, e3 = (x[1] >> 1) - x[3], x[1] + (x[3] >> 1)
    return np.array([e0 + e3, e1 + e2, e1 - e2, e0 - e3]), [e0, e1, e2, e3]


def idct8_1d(d):
    e0 = d[0] + d[4]
    e1 = -d[3] + d[5] - d[7] - (d[7] >> 1)
    e2 = d[0] - d[4]
    e3 = d[1] + d[7] - d[3] - (d[3] >> 1)
    e4 = (d[2] >> 1) - d[6]
    e5 = -d[1] + d[7] + d[5] + (d[5] >> 1)
    e6 = d[2] + (d[6] >> 1)
    e7 = d[3] + d[5] + d[1] + (d[1] >> 1)
    g0, g1, g2, g3 = e0 + e6, e1 + (e7 >> 2), e2 + e4, e3 + (e5 >> 2)
    g4, g5, g6, g7 = e2 - e4, (e3 >> 2) - e5, e0 - e6, e7 - (e1 >> 2)
    out = np.array([g0 + g7, g2 + g5, g4 + g3, g6 + g1, g6 - g1, g4 - g3, g2 - g5, g0 - g7])
    return out, [e0, e1, e2, e3, e4, e5, e6, e7, g0, g1, g2, g3, g4, g5, g6, g7]


def inverse(d, n):
    """Clauses 8.5.12.2 / 8.5.13.2: residual (h + 32) >> 6, and whether every
    intermediate value stayed inside the 16-bit contract."""
    one_d = idct4_1d if n == 4 else idct8_1d
    b = d.reshape(n, n).astype(np.int64)
    f = np.zeros_like(b)
    h = np.zeros_like(b)
    ok = inside(b)
    for i in range(n):
        f[i, :], mid = one_d(b[i, :])
        ok = ok and inside(np.array(mid))
    for j in range(n):
        h[:, j], mid = one_d(f[:, j])
        ok = ok and inside(np.array(mid))
    ok = ok and inside(f, h)
    return ((h + 32) >> 6).reshape(-1), ok


def random_levels(n, dense, sparse):
    c = np.zeros(n, dtype=np.int64)
    if rng.integers(2):
        c[:] = rng.integers(-dense, dense + 1, n)
    else:
        for _ in range(rng.integers(1, 5)):
            c[rng.integers(n)] = rng.integers(-sparse, sparse + 1)
    return c


def random_pred(n):
    mode = rng.integers(3)  # full range, dark, bright: the clipping edges
    if mode == 0:
        return rng.integers(0, 256, n)
    if mode == 1:
        return rng.integers(0, 8, n)
    return rng.integers(248, 256, n)


def hadamard4(c):
    h = np.array([[1, 1, 1, 1], [1, 1, -1, -1], [1, -1, -1, 1], [1, -1, 1, -1]])
    return (h @ c.reshape(4, 4) @ h).reshape(-1)


def write(name, records):
    np.asarray(records, dtype="<i4").reshape(-1).tofile(os.path.join(OUT, name + ".bin"))


def dequant4x4_cases(count):
    """Slot 77: qp, hasAc, dcGiven, dcIn, levels[16], pred[16] -> out[16]."""
    recs = []
    while len(recs) < count:
        qp = int(rng.integers(52))
        c = random_levels(16, 40, 2000)
        has_ac = int(rng.integers(2))
        dc_given = int(rng.integers(2))
        dc_in = int(rng.integers(-4000, 4001)) if dc_given else 0
        d = scale4(c, qp)
        if dc_given:
            d[0] = dc_in
        if not has_ac:
            d[1:] = 0  # only coefficient 0 is read; the AC levels stay as garbage
        r, ok = inverse(d, 4)
        if not ok:
            continue
        pred = random_pred(16)
        recs.append([qp, has_ac, dc_given, dc_in, *c, *pred, *clip1(pred + r)])
    write("dequant4x4", recs)


def dequant8x8_cases(count):
    """Slot 79: qp, hasAc, levels[64], pred[64] -> out[64]."""
    recs = []
    while len(recs) < count:
        qp = int(rng.integers(52))
        c = random_levels(64, 20, 1500)
        has_ac = int(rng.integers(2))
        d = scale8(c, qp)
        if not has_ac:
            d[1:] = 0
        r, ok = inverse(d, 8)
        if not ok:
            continue
        pred = random_pred(64)
        recs.append([qp, has_ac, *c, *pred, *clip1(pred + r)])
    write("dequant8x8", recs)


def inverse_add_cases(count):
    """Slots 82 to 85: n, dcOnly, coef[64] (scaled), pred[64] -> out[64]."""
    recs = []
    while len(recs) < count:
        n = 4 if rng.integers(2) else 8
        dc_only = int(rng.integers(2))
        d = random_levels(n * n, 300, 20000)
        if dc_only:
            d[1:] = 0
        r, ok = inverse(d, n)
        if not ok:
            continue
        pred = random_pred(n * n)
        pad = [0] * (64 - n * n)
        recs.append([n, dc_only, *d, *pad, *pred, *pad, *clip1(pred + r), *pad])
    write("inverse_add", recs)


def luma_dc_inverse_cases(count, hostile):
    """Slot 81 (clause 8.5.10): qp, c[16] -> dcY[16]. Hostile cases hold any
    16-bit levels; their results are the 16-bit truncation of the exact value."""
    recs = []
    while len(recs) < count:
        qp = int(rng.integers(52))
        c = rng.integers(-32768, 32768, 16) if hostile else random_levels(16, 60, 3000)
        f = hadamard4(c)
        ls = level_scale4(qp, 0, 0)
        if qp >= 36:
            dc = [(int(v) * ls) << (qp // 6 - 6) for v in f]
        else:
            dc = [(int(v) * ls + (1 << (5 - qp // 6))) >> (6 - qp // 6) for v in f]
        if not hostile and not inside(f, np.array(dc)):
            continue
        recs.append([qp, *c, *[wrap16(v) for v in dc]])
    write("luma_dc_inverse_hostile" if hostile else "luma_dc_inverse", recs)


def chroma_dc_inverse_cases(count, hostile):
    """Clause 8.5.11 for 4:2:0: qp, c[4] -> dcC[4]."""
    recs = []
    while len(recs) < count:
        qp = int(rng.integers(52))
        c = rng.integers(-32768, 32768, 4) if hostile else rng.integers(-400, 401, 4)
        cm = c.reshape(2, 2)
        h = np.array([[1, 1], [1, -1]])
        f = (h @ cm @ h).reshape(-1)
        dc = [((int(v) * level_scale4(qp, 0, 0)) << (qp // 6)) >> 5 for v in f]
        if not hostile and not inside(np.array(dc)):
            continue
        recs.append([qp, *c, *[wrap16(v) for v in dc]])
    write("chroma_dc_inverse_hostile" if hostile else "chroma_dc_inverse", recs)


# --- forward side ---------------------------------------------------------

def round4(q, sel, p):
    frac = 1 / 3 if sel == 1 or p == 0 else 1 / 6
    return int(float(2 ** (15 + q)) * frac)


def round8(q, sel, p):
    if sel == 1 or p == 0:
        frac = 1 / 3
    elif p in (1, 8, 9):
        frac = 1 / 4
    else:
        frac = 1 / 6
    return int(float(2 ** (16 + q)) * frac)


def quant(w, mf, f, qbits):
    level = (abs(int(w)) * mf + f) >> qbits
    return -level if w < 0 else level


def last_pos(levels, scan):
    pos = [i for i, r in enumerate(scan) if levels[r] != 0]
    return pos[-1] if pos else -1


def fdct4_1d(x):
    s03, d03, s12, d12 = x[0] + x[3], x[0] - x[3], x[1] + x[2], x[1] - x[2]
    return np.array([s03 + s12, 2 * d03 + d12, s03 - s12, d03 - 2 * d12])


def fdct8_1d(x):
    a0, a1, a2, a3 = x[0] + x[7], x[1] + x[6], x[2] + x[5], x[3] + x[4]
    a4, a5, a6, a7 = x[0] - x[7], x[1] - x[6], x[2] - x[5], x[3] - x[4]
    b0, b1, b2, b3 = a0 + a3, a1 + a2, a0 - a3, a1 - a2
    b4 = a5 + a6 + (a4 + (a4 >> 1))
    b5 = a4 - a7 - (a6 + (a6 >> 1))
    b6 = a4 + a7 - (a5 + (a5 >> 1))
    b7 = a5 - a6 + (a7 + (a7 >> 1))
    return np.array([b0 + b1, b4 + (b7 >> 2), b2 + (b3 >> 1), b5 + (b6 >> 2),
                     b0 - b1, b6 - (b5 >> 2), (b2 >> 1) - b3, (b4 >> 2) - b7])


def forward(res, n):
    one_d = fdct4_1d if n == 4 else fdct8_1d
    b = res.reshape(n, n).astype(np.int64)
    t = np.array([one_d(b[i, :]) for i in range(n)])
    return np.array([one_d(t[:, j]) for j in range(n)]).T.reshape(-1)


def random_block(n):
    """cur and pred: unrelated, close (small residuals) or equal."""
    pred = rng.integers(0, 256, n * n)
    mode = rng.integers(4)
    if mode == 0:
        cur = rng.integers(0, 256, n * n)
    elif mode == 3:
        cur = pred.copy()
    else:
        spread = 3 if mode == 1 else 24
        cur = np.clip(pred + rng.integers(-spread, spread + 1, n * n), 0, 255)
    return cur, pred


def forward4x4_levels(cur, pred, qp, sel, with_dc):
    w = forward(cur - pred, 4)
    dc = int(w[0]) if with_dc else 0
    if with_dc:
        w[0] = 0
    q = qp // 6
    lv = [quant(w[p], MF4[qp % 6][class4(p // 4, p % 4)], round4(q, sel, p), 15 + q) for p in range(16)]
    return lv, dc


def forward4x4_cases(count):
    """Slot 75: qp, sel, withDc, cur[16], pred[16] -> levels[16], dc, last."""
    recs = []
    for _ in range(count):
        qp, sel, with_dc = int(rng.integers(52)), int(rng.integers(2)), int(rng.integers(2))
        cur, pred = random_block(4)
        lv, dc = forward4x4_levels(cur, pred, qp, sel, with_dc)
        recs.append([qp, sel, with_dc, *cur, *pred, *lv, dc, last_pos(lv, ZZ4)])
    write("forward4x4", recs)


def forward_quad_cases(count):
    """Slot 76: qp, sel, withDc, cur[64], pred[64] (8x8 areas) -> levels[64],
    last[4], dc[4] (top pair, then bottom pair)."""
    recs = []
    for _ in range(count):
        qp, sel, with_dc = int(rng.integers(52)), int(rng.integers(2)), int(rng.integers(2))
        cur, pred = random_block(8)
        cm, pm = cur.reshape(8, 8), pred.reshape(8, 8)
        levels, lasts, dcs = [], [], []
        for k in range(4):
            y, x = 4 * (k >> 1), 4 * (k & 1)
            lv, dc = forward4x4_levels(cm[y:y + 4, x:x + 4].reshape(-1), pm[y:y + 4, x:x + 4].reshape(-1),
                                       qp, sel, with_dc)
            levels += lv
            lasts.append(last_pos(lv, ZZ4))
            dcs.append(dc)
        recs.append([qp, sel, with_dc, *cur, *pred, *levels, *lasts, *dcs])
    write("forward_quad", recs)


def forward8x8_cases(count):
    """Slot 78: qp, sel, cur[64], pred[64] -> levels[64], last."""
    recs = []
    for _ in range(count):
        qp, sel = int(rng.integers(52)), int(rng.integers(2))
        cur, pred = random_block(8)
        w = forward(cur - pred, 8)
        q = qp // 6
        lv = [quant(w[p], MF8[qp % 6][class8(p // 8, p % 8)], round8(q, sel, p), 16 + q) for p in range(64)]
        recs.append([qp, sel, *cur, *pred, *lv, last_pos(lv, ZZ8)])
    write("forward8x8", recs)


def luma_dc_forward_cases(count):
    """Slot 80: qp, dc[16] -> levels[16], last."""
    recs = []
    hm = np.array([[1, 1, 1, 1], [1, 1, -1, -1], [1, -1, -1, 1], [1, -1, 1, -1]])
    for _ in range(count):
        qp = int(rng.integers(52))
        scale = 4080 if rng.integers(2) else 200
        c = rng.integers(-scale, scale + 1, 16)
        rows = (c.reshape(4, 4) @ hm.T) >> 1  # each row transformed, then halved
        f = (hm @ rows).reshape(-1)
        qbits = 16 + qp // 6
        lv = [quant(v, MF4[qp % 6][0], (1 << qbits) // 3, qbits) for v in f]
        recs.append([qp, *c, *lv, last_pos(lv, ZZ4)])
    write("luma_dc_forward", recs)


def chroma_dc_forward_cases(count):
    """Chroma DC quantisation: qp (at most 39), intra, dc[4] -> levels[4], result."""
    recs = []
    for _ in range(count):
        qp, intra = int(rng.integers(40)), int(rng.integers(2))
        scale = 4080 if rng.integers(2) else 100
        c = rng.integers(-scale, scale + 1, 4)
        f = (np.array([[1, 1], [1, -1]]) @ c.reshape(2, 2) @ np.array([[1, 1], [1, -1]])).reshape(-1)
        shift = 16 + qp // 6
        r = (1 << (15 + qp // 6 + intra)) // 3
        lv = [quant(v, MF4[qp % 6][0], r, shift) for v in f]
        nz = [i for i in range(4) if lv[i] != 0]
        recs.append([qp, intra, *c, *lv, nz[-1] if nz else -1])
    write("chroma_dc_forward", recs)


def rounding_tables():
    t4 = [round4(d, s, p) for d in range(9) for s in range(2) for p in range(16)]
    t8 = [round8(d, s, p) for d in range(9) for s in range(2) for p in range(64)]
    write("rounding", t4 + t8)


dequant4x4_cases(1500)
dequant8x8_cases(800)
inverse_add_cases(1000)
luma_dc_inverse_cases(800, False)
luma_dc_inverse_cases(300, True)
chroma_dc_inverse_cases(800, False)
chroma_dc_inverse_cases(300, True)
forward4x4_cases(1500)
forward_quad_cases(400)
forward8x8_cases(800)
luma_dc_forward_cases(800)
chroma_dc_forward_cases(1000)
rounding_tables()
