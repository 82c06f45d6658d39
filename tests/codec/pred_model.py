#!/usr/bin/env python3
"""Model test of the generic prediction kernels.

Draws random cases, has pred_model_driver run the kernels on them and
compares every output sample with a numpy model of the H.264 prediction
processes: intra 4x4, 8x8 (with reference filtering), 16x16 and chroma under
every neighbour mask; luma six-tap interpolation at all 16 positions;
bilinear chroma at all 64 positions; the half-sample planes; explicit
weighted prediction. Usage: pred_model.py DRIVER [SEED]
"""
import subprocess
import sys

import numpy as np

TOP, LEFT, CORNER, TOPRIGHT = 1, 2, 32, 64


def clip1(v):
    return np.clip(v, 0, 255)


# --- intra ---------------------------------------------------------------

def intra16(region, mode, mask):
    """region: 17 x 33, row 0 = row -1, column 0 = column -1."""
    top = region[0, 1:17].astype(np.int64)
    left = region[1:17, 0].astype(np.int64)
    corner = int(region[0, 0])
    if mode == 0:
        return np.tile(top, (16, 1))
    if mode == 1:
        return np.tile(left[:, None], (1, 16))
    if mode == 2:
        if mask & TOP and mask & LEFT:
            dc = (top.sum() + left.sum() + 16) >> 5
        elif mask & LEFT:
            dc = (left.sum() + 8) >> 4
        elif mask & TOP:
            dc = (top.sum() + 8) >> 4
        else:
            dc = 128
        return np.full((16, 16), dc)
    t = np.concatenate(([corner], top))   # t[i] = p[i - 1, -1]
    l = np.concatenate(([corner], left))
    k = np.arange(8)
    H = ((k + 1) * (t[9 + k] - t[7 - k])).sum()
    V = ((k + 1) * (l[9 + k] - l[7 - k])).sum()
    a = 16 * (left[15] + top[15])
    b = (5 * H + 32) >> 6
    c = (5 * V + 32) >> 6
    y, x = np.mgrid[0:16, 0:16]
    return clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5)


def chroma(region, mode, mask):
    top = region[0, 1:9].astype(np.int64)
    left = region[1:9, 0].astype(np.int64)
    corner = int(region[0, 0])
    if mode == 2:
        return np.tile(top, (8, 1))
    if mode == 1:
        return np.tile(left[:, None], (1, 8))
    if mode == 0:
        out = np.full((8, 8), 128)
        has_t, has_l = bool(mask & TOP), bool(mask & LEFT)
        for qy in range(2):
            for qx in range(2):
                st = top[4 * qx:4 * qx + 4].sum()
                sl = left[4 * qy:4 * qy + 4].sum()
                # The standard: corner quarters use both when both exist; the
                # other two prefer the row above (upper right) or the left
                # column (lower left).
                if (qx, qy) in ((0, 0), (1, 1)):
                    if has_t and has_l:
                        v = (st + sl + 4) >> 3
                    elif has_t:
                        v = (st + 2) >> 2
                    elif has_l:
                        v = (sl + 2) >> 2
                    else:
                        v = 128
                elif (qx, qy) == (1, 0):
                    v = (st + 2) >> 2 if has_t else ((sl + 2) >> 2 if has_l else 128)
                else:
                    v = (sl + 2) >> 2 if has_l else ((st + 2) >> 2 if has_t else 128)
                out[4 * qy:4 * qy + 4, 4 * qx:4 * qx + 4] = v
        return out
    t = np.concatenate(([corner], top))
    l = np.concatenate(([corner], left))
    k = np.arange(4)
    H = ((k + 1) * (t[5 + k] - t[3 - k])).sum()
    V = ((k + 1) * (l[5 + k] - l[3 - k])).sum()
    a = 16 * (left[7] + top[7])
    b = (34 * H + 32) >> 6
    c = (34 * V + 32) >> 6
    y, x = np.mgrid[0:8, 0:8]
    return clip1((a + b * (x - 3) + c * (y - 3) + 16) >> 5)


def directional(n, P, mode, has_t, has_l):
    """The nine n x n modes; P(x, y) gives p[x, y] for the row above (y = -1)
    and the column to the left (x = -1)."""
    out = np.zeros((n, n), dtype=np.int64)
    for y in range(n):
        for x in range(n):
            if mode == 0:
                v = P(x, -1)
            elif mode == 1:
                v = P(-1, y)
            elif mode == 2:
                st = sum(P(i, -1) for i in range(n)) if has_t else 0
                sl = sum(P(-1, i) for i in range(n)) if has_l else 0
                s = 2 if n == 4 else 3
                if has_t and has_l:
                    v = (st + sl + n) >> (s + 1)
                elif has_l:
                    v = (sl + n // 2) >> s
                elif has_t:
                    v = (st + n // 2) >> s
                else:
                    v = 128
            elif mode == 3:
                if x == n - 1 and y == n - 1:
                    v = (P(2 * n - 2, -1) + 3 * P(2 * n - 1, -1) + 2) >> 2
                else:
                    v = (P(x + y, -1) + 2 * P(x + y + 1, -1) + P(x + y + 2, -1) + 2) >> 2
            elif mode == 4:
                if x > y:
                    v = (P(x - y - 2, -1) + 2 * P(x - y - 1, -1) + P(x - y, -1) + 2) >> 2
                elif x < y:
                    v = (P(-1, y - x - 2) + 2 * P(-1, y - x - 1) + P(-1, y - x) + 2) >> 2
                else:
                    v = (P(0, -1) + 2 * P(-1, -1) + P(-1, 0) + 2) >> 2
            elif mode == 5:
                z = 2 * x - y
                if z >= 0 and z % 2 == 0:
                    v = (P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 1) >> 1
                elif z >= 0:
                    v = (P(x - (y >> 1) - 2, -1) + 2 * P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 2) >> 2
                elif z == -1:
                    v = (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2
                else:
                    v = (P(-1, y - 2 * x - 1) + 2 * P(-1, y - 2 * x - 2) + P(-1, y - 2 * x - 3) + 2) >> 2
            elif mode == 6:
                z = 2 * y - x
                if z >= 0 and z % 2 == 0:
                    v = (P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 1) >> 1
                elif z >= 0:
                    v = (P(-1, y - (x >> 1) - 2) + 2 * P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 2) >> 2
                elif z == -1:
                    v = (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2
                else:
                    v = (P(x - 2 * y - 1, -1) + 2 * P(x - 2 * y - 2, -1) + P(x - 2 * y - 3, -1) + 2) >> 2
            elif mode == 7:
                i = x + (y >> 1)
                if y % 2 == 0:
                    v = (P(i, -1) + P(i + 1, -1) + 1) >> 1
                else:
                    v = (P(i, -1) + 2 * P(i + 1, -1) + P(i + 2, -1) + 2) >> 2
            else:
                z = x + 2 * y
                i = y + (x >> 1)
                if z > 2 * n - 3:
                    v = P(-1, n - 1)
                elif z == 2 * n - 3:
                    v = (P(-1, n - 2) + 3 * P(-1, n - 1) + 2) >> 2
                elif z % 2 == 0:
                    v = (P(-1, i) + P(-1, i + 1) + 1) >> 1
                else:
                    v = (P(-1, i) + 2 * P(-1, i + 1) + P(-1, i + 2) + 2) >> 2
            out[y, x] = v
    return out


NEEDS = {0: TOP, 1: LEFT, 2: 0, 3: TOP, 4: TOP | LEFT | CORNER, 5: TOP | LEFT | CORNER,
         6: TOP | LEFT | CORNER, 7: TOP, 8: LEFT}


def raw_neighbours(region, n, mask):
    top = [int(v) for v in region[0, 1:1 + 2 * n]]
    if not mask & TOPRIGHT:
        top[n:] = [top[n - 1]] * n
    left = [int(v) for v in region[1:1 + n, 0]]
    return top, left, int(region[0, 0])


def intra4(region, mode, mask):
    top, left, corner = raw_neighbours(region, 4, mask)
    P = lambda x, y: corner if (x < 0 and y < 0) else (top[x] if y < 0 else left[y])
    return directional(4, P, mode, bool(mask & TOP), bool(mask & LEFT))


def intra8(region, mode, mask):
    p, l, c = raw_neighbours(region, 8, mask)
    has_c = bool(mask & CORNER)
    ft = [0] * 16
    ft[0] = (c + 2 * p[0] + p[1] + 2) >> 2 if has_c else (3 * p[0] + p[1] + 2) >> 2
    for x in range(1, 15):
        ft[x] = (p[x - 1] + 2 * p[x] + p[x + 1] + 2) >> 2
    ft[15] = (p[14] + 3 * p[15] + 2) >> 2
    fl = [0] * 8
    fl[0] = (c + 2 * l[0] + l[1] + 2) >> 2 if has_c else (3 * l[0] + l[1] + 2) >> 2
    for y in range(1, 7):
        fl[y] = (l[y - 1] + 2 * l[y] + l[y + 1] + 2) >> 2
    fl[7] = (l[6] + 3 * l[7] + 2) >> 2
    fc = (p[0] + 2 * c + l[0] + 2) >> 2
    P = lambda x, y: fc if (x < 0 and y < 0) else (ft[x] if y < 0 else fl[y])
    return directional(8, P, mode, bool(mask & TOP), bool(mask & LEFT))


# --- inter ---------------------------------------------------------------

def tap(a, axis):
    """Six-tap sums along axis: out[i] = T(a[i .. i + 5])."""
    n = a.shape[axis] - 5
    s = lambda k: np.take(a, np.arange(k, k + n), axis=axis).astype(np.int64)
    return s(0) - 5 * s(1) + 20 * s(2) + 20 * s(3) - 5 * s(4) + s(5)


def half(s):
    return clip1((s + 16) >> 5)


def centre(s):
    return clip1((s + 512) >> 10)


def luma(region, w, h, xf, yf):
    """region: (h + 5) x (w + 5), the block's sample (0, 0) at [2, 2]."""
    r = region.astype(np.int64)
    G = r[2:2 + h + 1, 2:2 + w + 1]                     # G and the samples right/below
    b = half(tap(r[2:2 + h + 1, :], 1))                 # b at rows 0..h, columns 0..w-1 (+1 col dropped)
    hh = half(tap(r[:, 2:2 + w + 1], 0))                # h at rows 0..h-1, columns 0..w
    b1 = tap(r, 1)                                      # rows -2..h+2, columns 0..w-1
    j = centre(tap(b1, 0))                              # rows 0..h-1
    avg = lambda p, q: (p + q + 1) >> 1
    G0, Gr, Gd = G[:h, :w], G[:h, 1:w + 1], G[1:h + 1, :w]
    b0, s = b[:h, :w], b[1:h + 1, :w]
    h0, m = hh[:h, :w], hh[:h, 1:w + 1]
    table = {
        (0, 0): G0, (1, 0): avg(G0, b0), (2, 0): b0, (3, 0): avg(Gr, b0),
        (0, 1): avg(G0, h0), (1, 1): avg(b0, h0), (2, 1): avg(b0, j), (3, 1): avg(b0, m),
        (0, 2): h0, (1, 2): avg(h0, j), (2, 2): j, (3, 2): avg(j, m),
        (0, 3): avg(Gd, h0), (1, 3): avg(h0, s), (2, 3): avg(j, s), (3, 3): avg(m, s),
    }
    return table[(xf, yf)]


def chroma_mc(src, w, h, xf, yf):
    s = src.astype(np.int64)
    A, B, C, D = (8 - xf) * (8 - yf), xf * (8 - yf), (8 - xf) * yf, xf * yf
    return (A * s[:h, :w] + B * s[:h, 1:w + 1] + C * s[1:h + 1, :w] + D * s[1:h + 1, 1:w + 1] + 32) >> 6


def halfpel_planes(p0, w, h):
    """p0: rows -6..h+6, columns -8..w+15; the guaranteed region of P1, P2, P3
    (rows -4..h+3, columns -4..w+3)."""
    r = p0.astype(np.int64)
    rows = slice(2, 2 + h + 8)                         # rows -4..h+3
    b = half(tap(r[rows, 2:2 + w + 13], 1))            # columns -4..w+3
    v = tap(r[:, :], 0)                                # rows -4..h+4 (index 0 = row -4), all columns
    hh = half(v[:h + 8, 4:4 + w + 8])
    j = centre(tap(v[:h + 8, 2:2 + w + 13], 1))        # v over columns -6..w+6
    return b, hh, j


def weighted(block, logwd, weight, offset):
    p = block.astype(np.int64)
    if logwd >= 1:
        v = ((p * weight + (1 << (logwd - 1))) >> logwd) + offset
    else:
        v = p * weight + offset
    return clip1(v)


# --- driver --------------------------------------------------------------

def main():
    driver = sys.argv[1]
    rng = np.random.default_rng(int(sys.argv[2]) if len(sys.argv) > 2 else 2026)
    requests, expected, names = [], [], []

    def sample(shape):
        kind = rng.integers(4)
        if kind == 0:
            return rng.integers(0, 256, shape, dtype=np.uint8)
        if kind == 1:
            return (rng.integers(0, 2, shape) * 255).astype(np.uint8)
        if kind == 2:
            return np.clip(rng.integers(0, 256) + rng.integers(-3, 4, shape), 0, 255).astype(np.uint8)
        return np.full(shape, rng.integers(0, 256), dtype=np.uint8)

    def add(record, want, name):
        requests.append(bytes(record))
        expected.append(np.asarray(want, dtype=np.uint8).tobytes())
        names.append(name)

    models = {0: (intra16, 4), 1: (intra4, 9), 2: (intra8, 9), 3: (chroma, 4)}
    needs16 = {0: TOP, 1: LEFT, 2: 0, 3: TOP | LEFT | CORNER}
    needsc = {0: 0, 1: LEFT, 2: TOP, 3: TOP | LEFT | CORNER}
    for kind, (model, modes) in models.items():
        for mask_bits in range(16):
            mask = (TOP if mask_bits & 1 else 0) | (LEFT if mask_bits & 2 else 0) | \
                   (CORNER if mask_bits & 4 else 0) | (TOPRIGHT if mask_bits & 8 else 0)
            for mode in range(modes):
                need = (needs16 if kind == 0 else needsc if kind == 3 else NEEDS)[mode]
                if need & ~mask:
                    continue
                for _ in range(6):
                    region = sample((17, 33))
                    add([1, kind, mode, mask] + list(region.tobytes()), model(region, mode, mask),
                        f"intra kind {kind} mode {mode} mask {mask}")
    for wi, w in enumerate((4, 8, 16)):
        for yf in range(4):
            for xf in range(4):
                for h in (4, 8, 16):
                    region = sample((h + 5, w + 5))
                    add([2, wi, xf, yf, h] + list(region.tobytes()), luma(region, w, h, xf, yf),
                        f"luma {w}x{h} ({xf},{yf})")
    for wi, w in enumerate((2, 4, 8)):
        for yf in range(8):
            for xf in range(8):
                h = int(rng.choice((2, 4, 8)))
                cb, cr = sample((h + 1, w + 1)), sample((h + 1, w + 1))
                want = np.concatenate((chroma_mc(cb, w, h, xf, yf).ravel(), chroma_mc(cr, w, h, xf, yf).ravel()))
                add([3, wi, xf, yf, h] + list(cb.tobytes()) + list(cr.tobytes()), want, f"chroma {w}x{h} ({xf},{yf})")
    for w, h in ((16, 16), (64, 48), (32, 16)):
        p0 = sample((h + 13, w + 24))
        b, hh, j = halfpel_planes(p0, w, h)
        want = np.concatenate((b.ravel(), hh.ravel(), j.ravel()))
        add([4] + list(np.array([w, h], dtype='<u2').tobytes()) + list(p0.tobytes()), want, f"planes {w}x{h}")
    for wi, w in enumerate((2, 4, 8, 16)):
        for logwd in range(8):
            # 1 << logWD is 128 for logWD 7: the identity weight, one past the coded range.
            for weight in (-128, -1, 0, 1, 1 << logwd, 127, int(rng.integers(-128, 128))):
                for offset in (-128, 0, 127, int(rng.integers(-128, 128))):
                    h = int(rng.choice((2, 4, 8, 16)))
                    block = sample((h, w))
                    add([5, wi, h, logwd, weight & 255, (weight >> 8) & 255, offset & 255] + list(block.tobytes()),
                        weighted(block, logwd, weight, offset), f"weighted w{w} logWD {logwd} {weight} {offset}")

    run = subprocess.run([driver], input=b"".join(requests), capture_output=True, check=False)
    if run.returncode != 0:
        print(run.stderr.decode(), file=sys.stderr)
        print("0 passed, 1 failed")
        return 1
    out, at, failed = run.stdout, 0, 0
    for want, name in zip(expected, names):
        got = out[at:at + len(want)]
        at += len(want)
        if got != want:
            failed += 1
            if failed <= 10:
                g = np.frombuffer(got, dtype=np.uint8)
                e = np.frombuffer(want, dtype=np.uint8)
                i = int(np.argmax(g != e)) if len(g) == len(e) else -1
                print(f"FAIL {name}: first difference at {i}: {g[i] if i >= 0 else 'short'} vs {e[i] if i >= 0 else ''}")
    if at != len(out):
        failed += 1
        print(f"FAIL driver wrote {len(out)} bytes, expected {at}")
    print(f"{len(expected) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
