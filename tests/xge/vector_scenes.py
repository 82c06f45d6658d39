#!/usr/bin/python3
"""Scenes for the vector route: strokes that go out as outlines (triangle
caps, unequal caps, dots, dashes with their caps) and native ones, and linear
gradient fills with opaque and translucent stops and as masks, each as a
scene for the driver and as its XPS twin.

Usage: vector_scenes.py OUTDIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenes as base  # noqa: E402

RED, GREEN, BLUE = "#FFD02020", "#FF20A040", "#FF2040D0"


def strokes():
    p = base.path
    zig = [("M", 20, 40), ("L", 80, 20), ("L", 120, 70), ("L", 170, 25)]
    return base.canvas(
        p(zig, stroke=BLUE, width=9, join="miter", start="triangle", end="triangle", dashcap="triangle"),
        p([("M", 200, 30), ("L", 300, 40), ("L", 260, 90)], stroke=RED, width=11, join="round", start="round"),
        p([("M", 30, 110), ("C", 80, 60, 140, 160, 190, 110)], stroke=GREEN, width=8, start="round"),
        p([("M", 20, 170), ("L", 300, 190)], stroke=BLUE, width=6, dash=[2, 1.5], offset=0.5,
          dashcap="square", start="square", end="square"),
        p([("M", 20, 215), ("L", 150, 215), ("L", 150, 232)], stroke=GREEN, width=5, dash=[3, 1],
          dashcap="triangle", join="bevel"),
        p([("M", 180, 210), ("L", 300, 230)], stroke=RED, width=4, dash=[1, 2], start="round", end="round",
          dashcap="round"),
        transform=None)


def gradient_line(g):
    return "linear %s %s %s %s %s %s" % tuple([base.num(v) for v in g[0:4]] + list(g[4:6]))


def gradient_markup(g):
    return ('<LinearGradientBrush MappingMode="Absolute" StartPoint="%s,%s" EndPoint="%s,%s">'
            '<LinearGradientBrush.GradientStops><GradientStop Color="%s" Offset="0"/>'
            '<GradientStop Color="%s" Offset="1"/></LinearGradientBrush.GradientStops></LinearGradientBrush>' % (
                base.num(g[0]), base.num(g[1]), base.num(g[2]), base.num(g[3]), g[4], g[5]))


def write_gradients(outdir):
    rect = base.rect
    paths = [
        (rect(10, 10, 140, 100), (10, 0, 150, 0, "#FFD02020", "#FF2040D0"), None),
        (rect(170, 10, 140, 100), (170, 10, 310, 110, "#FF20A040", "#30D02020"), None),
        (rect(10, 130, 300, 100), "#FF2040D0", (10, 0, 310, 0, "#FF000000", "#00000000")),
    ]
    lines = ["page %d %d" % (base.PAGE_W, base.PAGE_H), "canvas"]
    body = []
    for data, fill, mask in paths:
        lines.append("path")
        inner = ""
        if mask:
            lines.append("mask " + gradient_line(mask))
            inner += "<Path.OpacityMask>%s</Path.OpacityMask>" % gradient_markup(mask)
        if isinstance(fill, str):
            lines.append("fill " + fill)
            inner += '<Path.Fill><SolidColorBrush Color="%s"/></Path.Fill>' % fill
        else:
            lines.append("fill " + gradient_line(fill))
            inner += "<Path.Fill>%s</Path.Fill>" % gradient_markup(fill)
        lines.append("data nonzero " + base.ops_text(data))
        lines.append("endpath")
        body.append('  <Path Data="%s">%s</Path>' % (base.geometry(data, "nonzero"), inner))
    lines.append("endcanvas")
    open(os.path.join(outdir, "vector_gradients.scene"), "w").write("\n".join(lines) + "\n")
    base.write_xps(os.path.join(outdir, "vector_gradients.xps"), None,
                   markup=lambda _: "<Canvas>\n%s\n</Canvas>" % "\n".join(body))


def main():
    outdir = os.path.abspath(sys.argv[1])
    os.makedirs(outdir, exist_ok=True)
    base.write_scene(os.path.join(outdir, "vector_strokes.scene"), strokes())
    base.write_xps(os.path.join(outdir, "vector_strokes.xps"), strokes())
    write_gradients(outdir)


if __name__ == "__main__":
    main()
