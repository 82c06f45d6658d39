#!/usr/bin/python3
"""Float bilinear reference for the resampler tests.

  resample_model.py CASEFILE

CASEFILE: a text line "w h dw dh m11 m12 m21 m22 dx dy ox oy", then the
source (h x w x 3 bytes, R, G, B) and the result (dh x dw x 4 bytes, A, R, G,
B). Each result pixel (X, Y) shows the destination point (X + 0.5 + ox,
Y + 0.5 + oy); the reference samples the source there through the inverse
transform. Prints the PSNR in dB over the pixels whose source point lies at
least one pixel inside the image.
"""
import sys

import numpy as np


def main():
    data = open(sys.argv[1], "rb").read()
    line, rest = data.split(b"\n", 1)
    f = [float(v) for v in line.split()]
    w, h, dw, dh = (int(v) for v in f[:4])
    m11, m12, m21, m22, dx, dy, ox, oy = f[4:]
    src = np.frombuffer(rest[:w * h * 3], np.uint8).reshape(h, w, 3).astype(float)
    out = np.frombuffer(rest[w * h * 3:w * h * 3 + dw * dh * 4], np.uint8).reshape(dh, dw, 4).astype(float)
    Y, X = np.mgrid[0:dh, 0:dw]
    px, py = X + 0.5 + ox - dx, Y + 0.5 + oy - dy
    det = m11 * m22 - m21 * m12
    sx = (m22 * px - m21 * py) / det - 0.5
    sy = (-m12 * px + m11 * py) / det - 0.5
    inside = (sx >= 1) & (sx <= w - 2) & (sy >= 1) & (sy <= h - 2)
    x0 = np.clip(np.floor(sx).astype(int), 0, w - 2)
    y0 = np.clip(np.floor(sy).astype(int), 0, h - 2)
    fx, fy = (sx - x0)[..., None], (sy - y0)[..., None]
    ref = (src[y0, x0] * (1 - fx) * (1 - fy) + src[y0, x0 + 1] * fx * (1 - fy) +
           src[y0 + 1, x0] * (1 - fx) * fy + src[y0 + 1, x0 + 1] * fx * fy)
    diff = (out[..., 1:] - ref)[inside]
    if diff.size == 0:
        print("0 empty")
        return
    mse = float(np.mean(diff * diff))
    print("%.3f %d" % (99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse), int(inside.sum())))


if __name__ == "__main__":
    main()
