#!/usr/bin/python3
"""Compares two renderings of a text page: PSNR after a Gaussian blur of one
device pixel on both (PIL's GaussianBlur(1)), and the ratio of their total ink
(255 - value, summed over the channels).

Usage: text_compare.py OURS.ppm PEER.ppm   prints "PSNR INK_RATIO"
"""
import math
import sys

import numpy
from PIL import Image, ImageFilter


def main(a, b):
    ours, peer = Image.open(a).convert("RGB"), Image.open(b).convert("RGB")
    w, h = min(ours.width, peer.width), min(ours.height, peer.height)
    ours, peer = ours.crop((0, 0, w, h)), peer.crop((0, 0, w, h))
    ink = [float((255 - numpy.asarray(i, dtype=numpy.float64)).sum()) for i in (ours, peer)]
    bo, bp = (numpy.asarray(i.filter(ImageFilter.GaussianBlur(1)), dtype=numpy.float64) for i in (ours, peer))
    mse = float(((bo - bp) ** 2).mean())
    psnr = 99.0 if mse == 0 else 10 * math.log10(255.0 * 255.0 / mse)
    ratio = ink[0] / ink[1] if ink[1] else (1.0 if ink[0] == 0 else 99.0)
    print("%.3f %.5f" % (psnr, ratio))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
