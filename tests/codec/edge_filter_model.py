#!/usr/bin/python3
"""Independent model of the deblocking kernels of one macroblock.

Follows the standard's edge filters (bS below 4 and the strong bS 4 filter)
line by line, in the order of the macroblock kernels: vertical edges left to
right, then horizontal edges top to bottom, each edge reading what the
previous ones wrote. It also models the per-segment clipping values and the
boundary strengths of P macroblocks. Random cases and their expected results
go to OUTDIR/<kernel>.bin as little-endian int32 records, which
edge_filter_model_test.cpp replays through the generic kernels.

Usage: edge_filter_model.py OUTDIR [SEED]
"""
import os
import sys

import numpy as np

OUT = sys.argv[1]
rng = np.random.default_rng(int(sys.argv[2]) if len(sys.argv) > 2 else 20261231)
M = 4  # margin of samples left of and above the block


def clip3(lo, hi, v):
    return lo if v < lo else hi if v > hi else v


def filter_line(a, idx, d, bs, alpha, beta, tc0, chroma):
    """Filters the line of samples through flat index idx (q0) across an edge
    with sample distance d, in place. Values are read before any is written."""
    p = [int(a[idx - (i + 1) * d]) for i in range(4 if not chroma else 2)]
    q = [int(a[idx + i * d]) for i in range(4 if not chroma else 2)]
    if bs == 0:
        return
    if not (abs(p[0] - q[0]) < alpha and abs(p[1] - p[0]) < beta and abs(q[1] - q[0]) < beta):
        return
    if bs < 4:
        if chroma:
            tc = tc0 + 1
        else:
            ap, aq = abs(p[2] - p[0]) < beta, abs(q[2] - q[0]) < beta
            tc = tc0 + ap + aq
        delta = clip3(-tc, tc, (((q[0] - p[0]) << 2) + (p[1] - q[1]) + 4) >> 3)
        new = {-1: clip3(0, 255, p[0] + delta), 0: clip3(0, 255, q[0] - delta)}
        if not chroma:
            if ap:
                new[-2] = p[1] + clip3(-tc0, tc0, (p[2] + ((p[0] + q[0] + 1) >> 1) - (p[1] << 1)) >> 1)
            if aq:
                new[1] = q[1] + clip3(-tc0, tc0, (q[2] + ((p[0] + q[0] + 1) >> 1) - (q[1] << 1)) >> 1)
    elif chroma:
        new = {-1: (2 * p[1] + p[0] + q[1] + 2) >> 2, 0: (2 * q[1] + q[0] + p[1] + 2) >> 2}
    else:
        small = abs(p[0] - q[0]) < (alpha >> 2) + 2
        new = {}
        if abs(p[2] - p[0]) < beta and small:
            new[-1] = (p[2] + 2 * p[1] + 2 * p[0] + 2 * q[0] + q[1] + 4) >> 3
            new[-2] = (p[2] + p[1] + p[0] + q[0] + 2) >> 2
            new[-3] = (2 * p[3] + 3 * p[2] + p[1] + p[0] + q[0] + 4) >> 3
        else:
            new[-1] = (2 * p[1] + p[0] + q[1] + 2) >> 2
        if abs(q[2] - q[0]) < beta and small:
            new[0] = (p[1] + 2 * p[0] + 2 * q[0] + 2 * q[1] + q[2] + 4) >> 3
            new[1] = (p[0] + q[0] + q[1] + q[2] + 2) >> 2
            new[2] = (2 * q[3] + 3 * q[2] + q[1] + q[0] + p[0] + 4) >> 3
        else:
            new[0] = (2 * q[1] + q[0] + p[1] + 2) >> 2
    for k, v in new.items():  # k: -1 is p0, -2 p1, ..., 0 q0, 1 q1
        a[idx + k * d] = v


def filter_edge(a, stride, vertical, pos, lines, bs4, tc4, alpha, beta, mb_edge, chroma):
    """One edge at column (vertical) or row pos; bs4/tc4 per segment."""
    if not any(bs4):
        return
    strong = mb_edge and bs4[0] == 4
    per = lines // 4
    for line in range(lines):
        if vertical:
            idx, d = (M + line) * stride + M + pos, 1
        else:
            idx, d = (M + pos) * stride + M + line, stride
        seg = line // per
        filter_line(a, idx, d, 4 if strong else bs4[seg], alpha, beta, tc4[seg], chroma)


def luma_tc0(bs, cur, left, top):
    return [left[b & 3] if i < 4 else top[b & 3] if 16 <= i < 20 else cur[b] for i, b in enumerate(bs)]


def chroma_tc0(bs, cur, left, top):
    return ([left[b & 3] for b in bs[0:4]] + [cur[b] for b in bs[8:12]] +
            [top[b & 3] for b in bs[16:20]] + [cur[b] for b in bs[24:28]])


def random_thresholds():
    alpha = [0 if rng.random() < 0.1 else int(rng.integers(1, 256)) for _ in range(3)]
    beta = [0 if rng.random() < 0.1 else int(rng.integers(1, 19)) for _ in range(3)]
    rows = [[255] + sorted(int(v) for v in rng.integers(0, 26, 3)) for _ in range(3)]
    return alpha, beta, rows


def random_strengths():
    bs = []
    for direction in range(2):
        for e in range(4):
            if e == 0 and rng.random() < 0.3:
                bs += [4] * 4
            elif rng.random() < 0.2:
                bs += [0] * 4
            else:
                bs += [int(v) for v in rng.integers(0, 4, 4)]
    return bs


def random_area(n):
    """Smooth samples with noise and steps, now and then at the clipping ends."""
    size = M + n
    base = int(rng.choice([int(rng.integers(0, 256)), 2, 253]))
    noise = int(rng.choice([1, 3, 8, 30]))
    a = base + rng.integers(-noise, noise + 1, size * size)
    step = int(rng.integers(-40, 41)) if rng.random() < 0.5 else 0
    a = a.reshape(size, size)
    a[:, M + n // 2:] += step
    return np.clip(a, 0, 255).reshape(-1)


def write(name, records):
    np.asarray(records, dtype="<i4").reshape(-1).tofile(os.path.join(OUT, name + ".bin"))


def luma_cases(count):
    """Slots 88 and 86: alpha[3], beta[3], rows[3][4] (cur, left, top), bS[32],
    area[20 * 20] -> tc0[32], area[20 * 20]."""
    recs = []
    size = M + 16
    for _ in range(count):
        alpha, beta, rows = random_thresholds()
        bs = random_strengths()
        area = random_area(16)
        tc0 = luma_tc0(bs, *rows)
        a = [int(v) for v in area]
        for e in range(4):
            t = 0 if e == 0 else 2
            filter_edge(a, size, True, 4 * e, 16, bs[4 * e:4 * e + 4], tc0[4 * e:4 * e + 4], alpha[t], beta[t],
                        e == 0, False)
        for e in range(4):
            t = 1 if e == 0 else 2
            s = 16 + 4 * e
            filter_edge(a, size, False, 4 * e, 16, bs[s:s + 4], tc0[s:s + 4], alpha[t], beta[t], e == 0, False)
        recs.append([*alpha, *beta, *sum(rows, []), *bs, *area, *tc0, *a])
    write("luma_mb", recs)


def chroma_cases(count):
    """Slots 89 and 87: as luma over an 8x8 block: area[12 * 12], tc0[16]."""
    recs = []
    size = M + 8
    for _ in range(count):
        alpha, beta, rows = random_thresholds()
        bs = random_strengths()
        area = random_area(8)
        tc0 = chroma_tc0(bs, *rows)
        a = [int(v) for v in area]
        filter_edge(a, size, True, 0, 8, bs[0:4], tc0[0:4], alpha[0], beta[0], True, True)
        filter_edge(a, size, True, 4, 8, bs[8:12], tc0[4:8], alpha[2], beta[2], False, True)
        filter_edge(a, size, False, 0, 8, bs[16:20], tc0[8:12], alpha[1], beta[1], True, True)
        filter_edge(a, size, False, 4, 8, bs[24:28], tc0[12:16], alpha[2], beta[2], False, True)
        recs.append([*alpha, *beta, *sum(rows, []), *bs, *area, *tc0, *a])
    write("chroma_mb", recs)


def strength_cases(count):
    """Slot 90: grids over blocks (x, y), x and y -1..3, stored row-major from
    (-1, -1): nonZero[25], refIdx[25], mv[25][2] -> bS[32], any."""
    recs = []
    for _ in range(count):
        nz = (rng.random(25) < rng.choice([0.0, 0.1, 0.4])).astype(int) * rng.integers(1, 17, 25)
        ref = rng.integers(0, 2, 25) if rng.random() < 0.5 else np.zeros(25, dtype=int)
        mv = rng.integers(-6, 7, (25, 2)) + rng.integers(-200, 200, 2)
        if rng.random() < 0.4:
            mv[:] = mv[12]  # one motion, with a few blocks off by 3, 4 or -4
            for b in rng.integers(0, 25, 3):
                mv[b, rng.integers(2)] += rng.choice([3, 4, -4, -3])

        def at(x, y):
            return (y + 1) * 5 + (x + 1)

        bs = []
        for direction in range(2):
            for e in range(4):
                for k in range(4):
                    q = at(e, k) if direction == 0 else at(k, e)
                    p = at(e - 1, k) if direction == 0 else at(k, e - 1)
                    if nz[q] or nz[p]:
                        bs.append(2)
                    elif ref[q] != ref[p] or abs(mv[q, 0] - mv[p, 0]) >= 4 or abs(mv[q, 1] - mv[p, 1]) >= 4:
                        bs.append(1)
                    else:
                        bs.append(0)
        recs.append([*nz, *ref, *mv.reshape(-1), *bs, int(any(bs))])
    write("strengths", recs)


luma_cases(1500)
chroma_cases(1500)
strength_cases(1500)
