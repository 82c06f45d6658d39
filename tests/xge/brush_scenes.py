#!/usr/bin/python3
"""Writes the image-brush scenes twice, as scene lines for the scene driver
and as one-page XPS packages whose images are package parts, plus the images
themselves: a PNG with alpha made here, a JPEG from cjpeg and a TIFF from
tiffcp.

Usage: brush_scenes.py OUTDIR
"""
import math
import os
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenes as base  # noqa: E402

W, H = 64, 48


def pixel(x, y, w=W, h=H):
    """A smooth picture, so that resamplers that differ in their filter agree."""
    r = int(40 + 200 * x / (w - 1))
    g = int(30 + 190 * y / (h - 1))
    b = int(128 + 100 * math.sin(x / 9.0) * math.cos(y / 7.0))
    return r, g, b


def png(path, w=W, h=H):
    rows = b""
    for y in range(h):
        rows += b"\0" + b"".join(bytes(pixel(x, y, w, h) + (int(255 - 150 * y / (h - 1)),)) for x in range(w))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    open(path, "wb").write(data)


def ppm(path):
    open(path, "wb").write(b"P6 %d %d 255\n" % (W, H) +
                           b"".join(bytes(pixel(x, y)) for y in range(H) for x in range(W)))


def raw_tiff(path):
    """An uncompressed RGB TIFF, for tiffcp to rewrite."""
    strip = b"".join(bytes(pixel(x, y)) for y in range(H) for x in range(W))
    entries = [(256, 3, 1, W), (257, 3, 1, H), (258, 3, 3, 8 + 12 * 8 + 6 + 4), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, 0), (277, 3, 1, 3), (278, 3, 1, H), (279, 4, 1, len(strip))]
    ifd_at = 8
    bits_at = ifd_at + 2 + 12 * len(entries) + 4
    strip_at = bits_at + 6
    out = b"II*\0" + struct.pack("<I", ifd_at) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 258:
            value = bits_at
        if tag == 273:
            value = strip_at
        if kind == 3 and count == 1:
            out += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, count, value)
    out += struct.pack("<I", 0) + struct.pack("<HHH", 8, 8, 8) + strip
    open(path, "wb").write(out)


def make_images(outdir):
    png(os.path.join(outdir, "img.png"))
    png(os.path.join(outdir, "img32.png"), 32, 32)
    ppm(os.path.join(outdir, "img.ppm"))
    with open(os.path.join(outdir, "img.jpg"), "wb") as f:
        subprocess.run(["cjpeg", "-quality", "95", os.path.join(outdir, "img.ppm")], stdout=f, check=True)
    raw_tiff(os.path.join(outdir, "raw.tif"))
    subprocess.run(["tiffcp", "-c", "lzw", os.path.join(outdir, "raw.tif"), os.path.join(outdir, "img.tif")],
                   check=True)


def image(name, viewbox, viewport, mode="None", transform=None):
    return {"image": name, "viewbox": viewbox, "viewport": viewport, "mode": mode, "transform": transform}


def visual(content, viewbox, viewport, mode="None", transform=None):
    return {"visual": content, "viewbox": viewbox, "viewport": viewport, "mode": mode, "transform": transform}


def bpath(data, fill, mask=None):
    return {"kind": "path", "data": data, "fill": fill, "mask": mask}


def brush_line(b, outdir):
    if isinstance(b, str):
        return b
    m = b["transform"] or (1, 0, 0, 1, 0, 0)
    geometry = " ".join(base.num(v) for v in tuple(b["viewbox"]) + tuple(b["viewport"]) + tuple(m))
    if "visual" in b:
        lines = []
        for c in b["visual"]:
            base.scene_lines(c, lines)
        return "visual %s %s ; %s" % (b["mode"], geometry, " ; ".join(lines))
    return "image %s %s %s" % (os.path.join(outdir, b["image"]), b["mode"],
                               " ".join(base.num(v) for v in tuple(b["viewbox"]) + tuple(b["viewport"]) + tuple(m)))


def brush_markup(b):
    if isinstance(b, str):
        return '<SolidColorBrush Color="%s"/>' % b
    t = ' Transform="%s"' % base.matrix(b["transform"]) if b["transform"] else ""
    if "visual" in b:
        return ('<VisualBrush Viewbox="%s" ViewboxUnits="Absolute" Viewport="%s" ViewportUnits="Absolute" '
                'TileMode="%s"%s><VisualBrush.Visual><Canvas>%s</Canvas></VisualBrush.Visual></VisualBrush>' % (
                    base.matrix(b["viewbox"]), base.matrix(b["viewport"]), b["mode"], t,
                    "".join(base.markup(c, "") for c in b["visual"])))
    return ('<ImageBrush ImageSource="/Resources/%s" Viewbox="%s" ViewboxUnits="Absolute" Viewport="%s" '
            'ViewportUnits="Absolute" TileMode="%s"%s/>' % (b["image"], base.matrix(b["viewbox"]),
                                                             base.matrix(b["viewport"]), b["mode"], t))


def write(outdir, name, paths, size=(base.PAGE_W, base.PAGE_H)):
    lines = ["page %d %d" % size, "canvas"]
    body = []
    for p in paths:
        lines.append("path")
        if p["mask"]:
            lines.append("mask " + brush_line(p["mask"], outdir))
        lines.append("fill " + brush_line(p["fill"], outdir))
        lines.append("data nonzero " + base.ops_text(p["data"]))
        lines.append("endpath")
        inner = "<Path.Fill>%s</Path.Fill>" % brush_markup(p["fill"])
        if p["mask"]:
            inner += "<Path.OpacityMask>%s</Path.OpacityMask>" % brush_markup(p["mask"])
        body.append('  <Path Data="%s">%s</Path>' % (base.geometry(p["data"], "nonzero"), inner))
    lines.append("endcanvas")
    open(os.path.join(outdir, name + ".scene"), "w").write("\n".join(lines) + "\n")
    parts = {"Resources/" + n: open(os.path.join(outdir, n), "rb").read()
             for n in ("img.png", "img32.png", "img.jpg", "img.tif")}
    base.write_xps(os.path.join(outdir, name + ".xps"), None, markup=lambda _: "<Canvas>\n%s\n</Canvas>" % "\n".join(body),
                   parts=parts, types={"png": "image/png", "jpg": "image/jpeg", "tif": "image/tiff"}, size=size)


def scenes():
    rect = base.rect
    s = {}
    # Every tile mode over a 100 x 100 area, 40 x 30 tiles.
    s["image_modes"] = [
        bpath(rect(10 + 102 * (i % 3), 10 + 110 * (i // 3), 100, 100),
              image("img.png", (0, 0, W, H), (10 + 102 * (i % 3) + 5, 10 + 110 * (i // 3) + 3, 40, 30), mode))
        for i, mode in enumerate(["None", "Tile", "FlipX", "FlipY", "FlipXY"])]
    c, s30 = math.cos(math.radians(30)), math.sin(math.radians(30))
    s["image_rotated"] = [
        bpath(rect(10, 10, 140, 220), image("img.jpg", (0, 0, W, H), (0, 0, 80, 60), "Tile", (c, s30, -s30, c, 40, 10))),
        bpath(rect(170, 10, 140, 220), image("img.tif", (0, 0, W, H), (20, 40, 96, 72), "None", (c, s30, -s30, c, 220, 0)))]
    s["image_viewbox"] = [
        # A viewbox twice the image, tiled: the image fills the top-left quarter of each tile.
        bpath(rect(10, 10, 140, 140), image("img.tif", (0, 0, 2 * W, 2 * H), (10, 10, 64, 48), "Tile")),
        # A viewbox partly off the image.
        bpath(rect(170, 10, 140, 140), image("img.png", (-16, -12, W, H), (180, 20, 96, 72), "None")),
        bpath(rect(10, 160, 300, 70), image("img.jpg", (32, 0, W, H), (10, 160, 48, 36), "FlipX"))]
    s["image_mask"] = [
        bpath(rect(10, 10, 140, 140), "#FF2040D0", mask=image("img.png", (0, 0, W, H), (10, 10, 128, 96), "None")),
        bpath(rect(170, 10, 140, 200), "#FFD02020", mask=image("img.png", (0, 0, W, H), (170, 10, 32, 24), "Tile"))]
    # Visual brushes: a square and a star drawn into the tile.
    content = [base.path(rect(0, 0, 12, 20), fill=base.RED), base.path(base.star(14, 10, 8), fill=base.BLUE)]
    s["visual_modes"] = [
        bpath(rect(10 + 102 * (i % 3), 10 + 110 * (i // 3), 100, 100),
              visual(content, (0, 0, 20, 20), (10 + 102 * (i % 3) + 5, 10 + 110 * (i // 3) + 3, 30, 30), mode))
        for i, mode in enumerate(["None", "Tile", "FlipX", "FlipY", "FlipXY"])]
    s["visual_mask"] = [
        bpath(rect(10, 10, 140, 140), "#FF20A040",
              mask=visual([base.path(rect(0, 0, 10, 10), fill="#C0000000"), base.path(rect(10, 10, 10, 10), fill="#60000000")],
                          (0, 0, 20, 20), (10, 10, 40, 40), "Tile")),
        bpath(rect(170, 10, 140, 140), visual(content, (0, 0, 20, 20), (180, 20, 60, 60), "Tile", (c, s30, -s30, c, 0, 0)))]
    return s


LETTER = (816, 1056)


def bench_scenes():
    """Whole pages for the benchmarks: a page tiled with a 32-pixel image, a
    page-sized rotated image, a page of visual-brush tiles."""
    c, s = math.cos(math.radians(15)), math.sin(math.radians(15))
    page = base.rect(0, 0, LETTER[0], LETTER[1])
    return {
        "bench_tiled": [bpath(page, image("img32.png", (0, 0, 32, 32), (0, 0, 32, 32), "Tile"))],
        "bench_rotated": [bpath(page, image("img.jpg", (0, 0, W, H), (0, 0, 816, 612), "None",
                                            (c, s, -s, c, 150, 100)))],
        "bench_visual": [bpath(page, visual([base.path(base.rect(0, 0, 12, 20), fill=base.RED),
                                             base.path(base.star(14, 10, 8), fill=base.BLUE)],
                                            (0, 0, 20, 20), (0, 0, 48, 48), "FlipXY"))],
    }


def main():
    outdir = os.path.abspath(sys.argv[1])
    os.makedirs(outdir, exist_ok=True)
    make_images(outdir)
    for name, paths in scenes().items():
        write(outdir, name, paths)
    for name, paths in bench_scenes().items():
        write(outdir, name, paths, LETTER)


if __name__ == "__main__":
    main()
