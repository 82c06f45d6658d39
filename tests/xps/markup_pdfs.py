#!/usr/bin/python3
"""Writes PDFs of paths only (strokes of at least 1 pt, curves, even-odd and
non-zero fills) for the markup peer tests; gs xpswrite turns them into XPS.

Usage: markup_pdfs.py OUTDIR [shading]
  (writes strokes.pdf, curves.pdf, fills.pdf; with "shading" also shading.pdf,
  one smooth shading that gs writes as one Path per pixel run)
"""
import math
import os
import sys

import cairo

W, H = 288, 216  # points


def page(path, draw, w=W, h=H):
    s = cairo.PDFSurface(path, w, h)
    c = cairo.Context(s)
    draw(c)
    c.show_page()
    s.finish()


def strokes(c):
    caps = [cairo.LINE_CAP_BUTT, cairo.LINE_CAP_ROUND, cairo.LINE_CAP_SQUARE]
    joins = [cairo.LINE_JOIN_MITER, cairo.LINE_JOIN_ROUND, cairo.LINE_JOIN_BEVEL]
    for i in range(3):
        c.set_source_rgb(0.1 + 0.3 * i, 0.2, 0.7 - 0.2 * i)
        c.set_line_width(2 + 3 * i)
        c.set_line_cap(caps[i])
        c.set_line_join(joins[i])
        x = 20 + 90 * i
        c.move_to(x, 30)
        c.line_to(x + 60, 40)
        c.line_to(x + 20, 90)
        c.line_to(x + 70, 110)
        c.stroke()
    c.set_source_rgb(0, 0, 0)
    c.set_line_width(1)
    for k in range(8):
        c.move_to(20, 130 + 8 * k)
        c.line_to(268, 140 + 6 * k)
    c.stroke()
    c.set_line_width(3)
    c.set_dash([9, 5])
    c.set_source_rgb(0.8, 0.1, 0.1)
    c.rectangle(30, 150, 220, 50)
    c.stroke()


def curves(c):
    c.set_source_rgb(0.1, 0.5, 0.2)
    c.move_to(20, 180)
    c.curve_to(60, 20, 140, 20, 180, 180)
    c.close_path()
    c.fill()
    c.set_source_rgb(0.2, 0.2, 0.8)
    c.set_line_width(4)
    c.arc(220, 70, 45, 0, 2 * math.pi)
    c.stroke()
    c.set_source_rgb(0.9, 0.5, 0.1)
    c.set_line_width(1.5)
    c.move_to(10, 200)
    for i in range(1, 12):
        c.curve_to(10 + 25 * i - 15, 150, 10 + 25 * i - 8, 210, 10 + 25 * i, 190)
    c.stroke()


def fills(c):
    def star(cx, cy, r, n, step):
        for i in range(n):
            a = 2 * math.pi * i * step / n - math.pi / 2
            (c.move_to if i == 0 else c.line_to)(cx + r * math.cos(a), cy + r * math.sin(a))
        c.close_path()
    c.set_source_rgb(0.8, 0.1, 0.2)
    c.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    star(70, 100, 60, 7, 3)
    c.fill()
    c.set_source_rgb(0.1, 0.6, 0.3)
    c.set_fill_rule(cairo.FILL_RULE_WINDING)
    star(200, 100, 60, 7, 3)
    c.fill()
    c.set_source_rgb(0.2, 0.3, 0.9)
    c.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    c.rectangle(110, 160, 80, 40)
    c.rectangle(125, 170, 50, 20)
    c.fill()


def shading(c):
    g = cairo.LinearGradient(0, 0, 2.75 * W, 2.75 * H)
    g.add_color_stop_rgb(0, 0.9, 0.2, 0.1)
    g.add_color_stop_rgb(0.5, 0.1, 0.8, 0.3)
    g.add_color_stop_rgb(1, 0.1, 0.2, 0.9)
    c.set_source(g)
    c.paint()


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, draw in (("strokes", strokes), ("curves", curves), ("fills", fills)):
        page(os.path.join(out, name + ".pdf"), draw)
    if len(sys.argv) > 2 and sys.argv[2] == "shading":
        page(os.path.join(out, "shading.pdf"), shading, 2.75 * W, 2.75 * H)


if __name__ == "__main__":
    main()
