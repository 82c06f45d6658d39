#!/usr/bin/python3
"""Picture-level deblocking of 8-bit 4:2:0 frames with P and I macroblocks,
written from the standard's clause 8.7, as an oracle for the row drivers.

Input (little-endian): header of int32 W, H (macroblocks), then tables
alpha[52], beta[52] (uint8), tc0[52][3] (uint8); then per macroblock in raster
order: int32 intra, transform8x8, qpY, qpCb, qpCr, slice, idc, offsetA,
offsetB; uint8 nonZero[16] (4x4 blocks raster, 8x8 ones replicated); int32
refPic[16] (picture identity, -1 intra); int16 mv[16][2]; then the luma plane
(16W x 16H) and the Cb and Cr planes (8W x 8H each). Output: the three planes.
"""
import sys

import numpy as np


def main(src, dst):
    raw = open(src, "rb").read()
    pos = 0

    def take(dtype, count):
        nonlocal pos
        a = np.frombuffer(raw, dtype=dtype, count=count, offset=pos)
        pos += a.nbytes
        return a

    W, H = (int(v) for v in take("<i4", 2))
    alpha = take("u1", 52).astype(int)
    beta = take("u1", 52).astype(int)
    tc0tab = take("u1", 52 * 3).reshape(52, 3).astype(int)
    mbs = []
    for _ in range(W * H):
        f = take("<i4", 9)
        mbs.append(dict(intra=f[0], t8=f[1], qp=(f[2], f[3], f[4]), slice=f[5], idc=f[6], oa=f[7], ob=f[8],
                        nz=take("u1", 16).reshape(4, 4).astype(int),
                        ref=take("<i4", 16).reshape(4, 4).astype(int),
                        mv=take("<i2", 32).reshape(4, 4, 2).astype(int)))
    planes = [take("u1", 256 * W * H).reshape(16 * H, 16 * W).astype(int),
              take("u1", 64 * W * H).reshape(8 * H, 8 * W).astype(int),
              take("u1", 64 * W * H).reshape(8 * H, 8 * W).astype(int)]

    def mb_at(x, y):
        return mbs[y * W + x]

    def bs_of(q, qx, qy, p, px, py, mb_edge):
        """Strength between luma 4x4 blocks (px, py) of p and (qx, qy) of q."""
        if q["intra"] or p["intra"]:
            return 4 if mb_edge else 3
        if q["nz"][qy, qx] or p["nz"][py, px]:
            return 2
        if q["ref"][qy, qx] != p["ref"][py, px]:
            return 1
        d = np.abs(q["mv"][qy, qx] - p["mv"][py, px])
        return 1 if d[0] >= 4 or d[1] >= 4 else 0

    def filt(plane, chroma, lines, bs, qpav, offs):
        """Filters one edge: lines is a list of (p3..p0, q0..q3 coordinate lists)."""
        ia = min(max(qpav + offs[0], 0), 51)
        ib = min(max(qpav + offs[1], 0), 51)
        a, b = alpha[ia], beta[ib]
        for li, coords in enumerate(lines):
            s = bs[li]
            if s == 0:
                continue
            v = [plane[c] for c in coords]
            p3, p2, p1, p0, q0, q1, q2, q3 = v
            if not (abs(p0 - q0) < a and abs(p1 - p0) < b and abs(q1 - q0) < b):
                continue
            out = list(v)
            if s < 4:
                t0 = tc0tab[ia][s - 1]
                ap = abs(p2 - p0) < b
                aq = abs(q2 - q0) < b
                tc = t0 + 1 if chroma else t0 + ap + aq
                delta = min(max((((q0 - p0) << 2) + (p1 - q1) + 4) >> 3, -tc), tc)
                out[3] = min(max(p0 + delta, 0), 255)
                out[4] = min(max(q0 - delta, 0), 255)
                if not chroma and ap:
                    out[2] = p1 + min(max((p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1, -t0), t0)
                if not chroma and aq:
                    out[5] = q1 + min(max((q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1, -t0), t0)
            else:
                small = abs(p0 - q0) < ((a >> 2) + 2)
                if not chroma and abs(p2 - p0) < b and small:
                    out[3] = (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3
                    out[2] = (p2 + p1 + p0 + q0 + 2) >> 2
                    out[1] = (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3
                else:
                    out[3] = (2 * p1 + p0 + q1 + 2) >> 2
                if not chroma and abs(q2 - q0) < b and small:
                    out[4] = (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3
                    out[5] = (p0 + q0 + q1 + q2 + 2) >> 2
                    out[6] = (2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3
                else:
                    out[4] = (2 * q1 + q0 + p1 + 2) >> 2
            for c, val in zip(coords, out):
                plane[c] = val

    for y in range(H):
        for x in range(W):
            q = mb_at(x, y)
            if q["idc"] == 1:
                continue
            offs = (q["oa"], q["ob"])
            left = mb_at(x - 1, y) if x > 0 else None
            top = mb_at(x, y - 1) if y > 0 else None
            use_left = left is not None and (q["idc"] == 0 or left["slice"] == q["slice"])
            use_top = top is not None and (q["idc"] == 0 or top["slice"] == q["slice"])
            for direction in (0, 1):  # vertical edges, then horizontal
                for e in range(4):
                    if e == 0 and not (use_left if direction == 0 else use_top):
                        continue
                    if q["t8"] and e in (1, 3):
                        continue
                    # bS per 4x4 segment k along the edge.
                    bs = []
                    for k in range(4):
                        qx, qy = (e, k) if direction == 0 else (k, e)
                        if e == 0:
                            p = left if direction == 0 else top
                            px, py = (3, k) if direction == 0 else (k, 3)
                        else:
                            p = q
                            px, py = (e - 1, k) if direction == 0 else (k, e - 1)
                        bs.append(bs_of(q, qx, qy, p, px, py, e == 0))
                    pmb = (left if direction == 0 else top) if e == 0 else q
                    for plane_idx in range(3):
                        chroma = plane_idx > 0
                        if chroma and e not in (0, 2):
                            continue
                        size = 8 if chroma else 16
                        pos0 = (e * 4) // (2 if chroma else 1)
                        qpav = (q["qp"][plane_idx] + pmb["qp"][plane_idx] + 1) >> 1
                        lines = []
                        line_bs = []
                        for l in range(size):
                            if direction == 0:
                                row, col = size * y + l, size * x + pos0
                                coords = [(row, col + i) for i in range(-4, 4)]
                            else:
                                row, col = size * y + pos0, size * x + l
                                coords = [(row + i, col) for i in range(-4, 4)]
                            lines.append(coords)
                            line_bs.append(bs[l // (2 if chroma else 4)])
                        filt(planes[plane_idx], chroma, lines, line_bs, qpav, offs)

    with open(dst, "wb") as out:
        for p in planes:
            out.write(p.astype(np.uint8).tobytes())


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
