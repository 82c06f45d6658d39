#!/usr/bin/python3
"""Renders a path with cairo into an 8-bit coverage image.

Usage: cairo_peer.py request.json out.raw
The request holds width, height, ops ([["M", x, y], ["L", x, y],
["C", x1, y1, x2, y2, x3, y3], ["Z"]]) and either "fill": "nonzero" |
"evenodd" or "stroke": {width, join, cap, miter, dash, offset, matrix}.
Stroke coordinates are in user space under matrix (xx, yx, xy, yy, x0, y0).
The output is width × height bytes, rows top first.
"""
import json
import sys

import cairo
import numpy


def main():
    req = json.load(open(sys.argv[1]))
    w, h = req["width"], req["height"]
    surface = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_GRAY)
    stroke = req.get("stroke")
    if stroke:
        ctx.set_matrix(cairo.Matrix(*stroke["matrix"]))
    for op in req["ops"]:
        if op[0] == "M":
            ctx.move_to(op[1], op[2])
        elif op[0] == "L":
            ctx.line_to(op[1], op[2])
        elif op[0] == "C":
            ctx.curve_to(*op[1:7])
        elif op[0] == "Z":
            ctx.close_path()
    ctx.set_source_rgba(0, 0, 0, 1)
    if stroke:
        ctx.set_line_width(stroke["width"])
        ctx.set_line_join({"miter": cairo.LINE_JOIN_MITER, "bevel": cairo.LINE_JOIN_BEVEL,
                           "round": cairo.LINE_JOIN_ROUND}[stroke["join"]])
        ctx.set_line_cap({"flat": cairo.LINE_CAP_BUTT, "square": cairo.LINE_CAP_SQUARE,
                          "round": cairo.LINE_CAP_ROUND}[stroke["cap"]])
        ctx.set_miter_limit(stroke["miter"])
        if stroke.get("dash"):
            ctx.set_dash(stroke["dash"], stroke.get("offset", 0))
        ctx.stroke()
    else:
        ctx.set_fill_rule(cairo.FILL_RULE_WINDING if req["fill"] == "nonzero" else cairo.FILL_RULE_EVEN_ODD)
        ctx.fill()
    surface.flush()
    data = numpy.frombuffer(surface.get_data(), dtype=numpy.uint8).reshape(h, surface.get_stride())
    open(sys.argv[2], "wb").write(numpy.ascontiguousarray(data[:, :w]).tobytes())


if __name__ == "__main__":
    main()
