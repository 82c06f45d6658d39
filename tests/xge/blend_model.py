#!/usr/bin/python3
"""Independent model of the surfaces' pixel arithmetic.

Writes the expected results of every formula over its input grid to OUTDIR as
raw little-endian arrays; blend_test.cpp computes the same grids with the
engine and compares. The grids are shared by the index rules below.
"""
import sys

import numpy as np

Q = 0x7FFF


def q15(v):
    return (v << 7) | np.where(v > 128, 127, 0)


def mul255(x, y):
    t = x * y + 128
    return (t + (t >> 8)) >> 8


def raw_q15(a, d, c, p):
    """Q15 colour (alpha a, channel c) over a memory-surface pixel (alpha d, channel p)."""
    k = q15(d) * (Q - a) // Q
    s = np.maximum(a + k, 1)
    alpha = np.where(d == 0, a >> 7, (a + k) >> 7)
    chan = np.where(d == 0, c >> 7, ((k * q15(p) // Q + a * c // Q) * Q // s) >> 7)
    alpha = np.where(a == 0, d, alpha)
    chan = np.where(a == 0, p, chan)
    return alpha, chan


def raw_bytes(a, d, s, p):
    """8-bit source pixel (alpha a, channel s) over a memory-surface pixel (alpha d, channel p)."""
    m = a + d - mul255(d, a)
    chan = (mul255(s, a) + mul255(mul255(d, 255 - a), p)) * 255 // np.maximum(m, 1)
    alpha = np.where(d == 0, a, m)
    chan = np.where(d == 0, s, chan)
    alpha = np.where(a == 0, d, alpha)
    chan = np.where(a == 0, p, chan)
    return alpha, chan


def page8(p, a, v):
    return ((q15(p) * (Q - a) + a * v) // Q) >> 7


def page16(p, a, v):
    return (((p // 2) * (Q - a) + a * v) // Q) << 1


def page_bytes(p, a, s):
    return mul255(a, s) + mul255(255 - a, p)


def coverage_alpha(a, c):
    r = np.where(a == Q, q15(c), a * c // 255)
    r = np.where(c == 255, a, r)
    return np.where(c == 0, 0, r)


def alpha_scale(d, a):
    return np.where(d == 255, a >> 7, (d * a // 255) >> 7)


def main(out):
    i64 = np.int64
    # Q15 alpha x destination alpha, every pair, in blocks of alpha rows;
    # channels from the index.
    names = ("raw_q15", "alpha_scale", "coverage", "page8", "page16")
    files = {n: open(f"{out}/{n}.bin", "wb") for n in names}
    for first in range(0, Q + 1, 4096):
        a, d = np.meshgrid(np.arange(first, first + 4096, dtype=i64), np.arange(256, dtype=i64), indexing="ij")
        p = (a * 7 + d * 13) & 255
        c = (a * 31 + d * 101) & Q
        al, ch = raw_q15(a, d, c, p)
        np.stack([al, ch], axis=-1).astype(np.uint8).tofile(files["raw_q15"])
        alpha_scale(d, a).astype(np.uint8).tofile(files["alpha_scale"])
        # Q15 alpha x 8-bit coverage.
        coverage_alpha(a, d).astype(np.int16).tofile(files["coverage"])
        # Page blends: Q15 alpha x destination sample.
        v = (a * 17 + d * 29) & Q
        page8(d, a, v).astype(np.uint8).tofile(files["page8"])
        p16 = (d * 257) ^ ((a * 40503) & 0xFFFF)
        page16(p16, a, v).astype(np.uint16).tofile(files["page16"])
    for f in files.values():
        f.close()

    # 8-bit source alpha x destination alpha x source channel, every triple,
    # one source alpha at a time so that the grids stay small.
    d, s = np.meshgrid(np.arange(256, dtype=i64), np.arange(256, dtype=i64), indexing="ij")
    with open(f"{out}/raw_bytes_alpha.bin", "wb") as f_alpha, open(f"{out}/raw_bytes.bin", "wb") as f_chan, \
            open(f"{out}/page_bytes.bin", "wb") as f_page:
        for a in range(256):
            p = (a * 3 + d * 5 + s * 7) & 255
            al, ch = raw_bytes(np.full_like(d, a), d, s, p)
            al[:, 0].astype(np.uint8).tofile(f_alpha)
            ch.astype(np.uint8).tofile(f_chan)
            # Page byte blend: destination x alpha x source, every triple.
            page_bytes(np.full_like(d, a), d, s).astype(np.uint8).tofile(f_page)


if __name__ == "__main__":
    main(sys.argv[1])
