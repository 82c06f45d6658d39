#!/usr/bin/python3
"""Paints a gradient over the whole page with cairo, RGB over white.

Usage: gradient_peer.py request.json out.raw
The request holds width, height, kind ("linear" | "radial"), spread ("pad" |
"reflect" | "repeat"), stops ([[offset, r, g, b], ...], 0..1), matrix (the
brush transform xx, yx, xy, yy, x0, y0) and the geometry: start and end
points for a linear gradient, centre, radii and origin for a radial one.
Pixel centres sit at whole coordinates, as the engine samples them. The
output is width x height x 3 bytes, rows top first.
"""
import json
import sys

import cairo
import numpy


def main():
    req = json.load(open(sys.argv[1]))
    w, h = req["width"], req["height"]
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, w, h)
    ctx = cairo.Context(surface)
    ctx.set_source_rgb(1, 1, 1)
    ctx.paint()
    if req["kind"] == "linear":
        (sx, sy), (ex, ey) = req["start"], req["end"]
        pat = cairo.LinearGradient(sx, sy, ex, ey)
        shape = cairo.Matrix()
    else:
        (cx, cy), (rx, ry), (ox, oy) = req["centre"], req["radii"], req["origin"]
        # A unit circle about the centre, stretched to the radii.
        pat = cairo.RadialGradient((ox - cx) / rx, (oy - cy) / ry, 0, 0, 0, 1)
        shape = cairo.Matrix(rx, 0, 0, ry, cx, cy)
    for o, r, g, b in req["stops"]:
        pat.add_color_stop_rgb(o, r, g, b)
    pat.set_extend({"pad": cairo.EXTEND_PAD, "reflect": cairo.EXTEND_REFLECT,
                    "repeat": cairo.EXTEND_REPEAT}[req["spread"]])
    # Pattern space to device: shape, then the brush transform, then half a
    # pixel so that pixel centres land on whole numbers.
    m = shape.multiply(cairo.Matrix(*req["matrix"])).multiply(cairo.Matrix(1, 0, 0, 1, 0.5, 0.5))
    m.invert()
    pat.set_matrix(m)
    ctx.set_source(pat)
    ctx.paint()
    surface.flush()
    data = numpy.frombuffer(surface.get_data(), dtype=numpy.uint8).reshape(h, surface.get_stride() // 4, 4)
    rgb = data[:, :w, 2::-1]  # BGRx in memory
    open(sys.argv[2], "wb").write(numpy.ascontiguousarray(rgb).tobytes())


if __name__ == "__main__":
    main()
