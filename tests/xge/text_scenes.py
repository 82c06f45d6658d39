#!/usr/bin/python3
"""Glyph scenes, each written as a line-based scene for the engine's scene
driver and as a one-page XPS package holding its fonts as parts.

Usage: text_scenes.py OUTDIR   (writes NAME.scene and NAME.xps for every scene,
                                and the fonts the scenes name)

A run is glyphs(font, em, x, y, text, indices, fill, ...); fonts are DejaVu
Sans and Serif as a plain part, as an obfuscated part named by a GUID and as a
subset of the characters the scenes use.
"""
import os
import subprocess
import sys

import scenes as base

DEJAVU = "/usr/share/fonts/truetype/dejavu/"
GUID_SANS = "1A2B3C4D-5E6F-4A0B-9C1D-2E3F4A5B6C7D"
GUID_SERIF = "7D6C5B4A-3F2E-4D1C-8B0A-F6E5D4C3B2A1"
STYLES = {0: None, 1: "BoldSimulation", 2: "ItalicSimulation", 3: "BoldItalicSimulation"}
FACE_RTL, FACE_SIDEWAYS = 1, 2


def fonts():
    """Font keys to (part name in the package, file name in OUTDIR)."""
    return {
        "sans": ("/Resources/DejaVuSans.ttf", "DejaVuSans.ttf"),
        "serif": ("/Resources/DejaVuSerif.ttf", "DejaVuSerif.ttf"),
        "sans-obf": ("/Resources/%s.odttf" % GUID_SANS, GUID_SANS + ".odttf"),
        "serif-obf": ("/Resources/%s.odttf" % GUID_SERIF, GUID_SERIF + ".odttf"),
        "sans-sub": ("/Resources/DejaVuSans-subset.ttf", "DejaVuSans-subset.ttf"),
        "serif-sub": ("/Resources/DejaVuSerif-subset.ttf", "DejaVuSerif-subset.ttf"),
    }


def glyphs(font, em, x, y, text=None, indices=None, fill="#FF000000", style=0, bidi=0, sideways=False,
           transform=None, opacity=None, mask=None, clip=None):
    return {"kind": "glyphs", "font": font, "em": em, "x": x, "y": y, "text": text, "indices": indices,
            "fill": fill, "style": style, "bidi": bidi, "sideways": sideways, "transform": transform,
            "opacity": opacity, "mask": mask, "clip": clip}


def linear(x0, y0, x1, y1, c0, c1):
    return ("linear", x0, y0, x1, y1, c0, c1)


IMAGE = "stripes.png"  # 48 x 48, made by make_fixtures


def image(mode, viewbox, viewport):
    return ("image", mode, viewbox, viewport)


def brush_line(b, folder):
    if isinstance(b, tuple) and b[0] == "image":
        _, mode, vb, vp = b
        return "image %s %s %s %s 1 0 0 1 0 0" % (os.path.join(folder, IMAGE), mode, " ".join(base.num(v) for v in vb),
                                                  " ".join(base.num(v) for v in vp))
    if isinstance(b, tuple):
        return "linear %s %s %s %s %s %s" % tuple(base.num(v) if not isinstance(v, str) else v for v in b[1:])
    return b


def brush_markup(b):
    if isinstance(b, tuple) and b[0] == "image":
        _, mode, vb, vp = b
        return ('<ImageBrush ImageSource="/Resources/%s" Viewbox="%s" ViewboxUnits="Absolute" Viewport="%s" '
                'ViewportUnits="Absolute" TileMode="%s"/>'
                % (IMAGE, ",".join(base.num(v) for v in vb), ",".join(base.num(v) for v in vp), mode))
    if isinstance(b, tuple):
        _, x0, y0, x1, y1, c0, c1 = b
        return ('<LinearGradientBrush MappingMode="Absolute" StartPoint="%s,%s" EndPoint="%s,%s">'
                '<LinearGradientBrush.GradientStops><GradientStop Color="%s" Offset="0"/>'
                '<GradientStop Color="%s" Offset="1"/></LinearGradientBrush.GradientStops></LinearGradientBrush>'
                % (base.num(x0), base.num(y0), base.num(x1), base.num(y1), c0, c1))
    return '<SolidColorBrush Color="%s"/>' % b


def scene_lines(e, out, folder):
    if e["kind"] != "glyphs":
        if e["kind"] == "canvas":
            out.append("canvas")
            if e["transform"]:
                out.append("transform " + " ".join(base.num(v) for v in e["transform"]))
            for c in e["children"]:
                scene_lines(c, out, folder)
            out.append("endcanvas")
        return
    out.append("glyphs")
    if e["transform"]:
        out.append("transform " + " ".join(base.num(v) for v in e["transform"]))
    if e["clip"]:
        ops, rule = e["clip"]
        out.append("clip %s %s" % (rule, base.ops_text(ops)))
    if e["opacity"] is not None:
        out.append("opacity " + base.num(e["opacity"]))
    if e["mask"]:
        out.append("mask " + brush_line(e["mask"], folder))
    out.append("fill " + brush_line(e["fill"], folder))
    flags = (FACE_RTL if e["bidi"] % 2 else 0) | (FACE_SIDEWAYS if e["sideways"] else 0)
    uri = os.path.join(folder, fonts()[e["font"]][1])
    out.append("font %s %s %d %d" % (uri, base.num(e["em"]), e["style"], flags))
    text = e["text"].encode("utf-8").hex() if e["text"] is not None else "-"
    out.append("text %s %s %s %s" % (base.num(e["x"]), base.num(e["y"]), text, e["indices"] or "-"))
    out.append("endglyphs")


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;")


def markup(e, ind="  "):
    if e["kind"] == "canvas":
        attrs = ' RenderTransform="%s"' % base.matrix(e["transform"]) if e["transform"] else ""
        return "%s<Canvas%s>\n%s\n%s</Canvas>" % (ind, attrs, "\n".join(markup(c, ind + "  ") for c in e["children"]),
                                                ind)
    a = ['FontUri="%s"' % fonts()[e["font"]][0], 'FontRenderingEmSize="%s"' % base.num(e["em"]),
         'OriginX="%s"' % base.num(e["x"]), 'OriginY="%s"' % base.num(e["y"])]
    if e["text"] is not None:
        a.append('UnicodeString="%s"' % esc(e["text"]))
    if e["indices"]:
        a.append('Indices="%s"' % e["indices"])
    if STYLES[e["style"]]:
        a.append('StyleSimulations="%s"' % STYLES[e["style"]])
    if e["bidi"]:
        a.append('BidiLevel="%d"' % e["bidi"])
    if e["sideways"]:
        a.append('IsSideways="true"')
    if e["transform"]:
        a.append('RenderTransform="%s"' % base.matrix(e["transform"]))
    if e["clip"]:
        a.append('Clip="%s"' % base.geometry(*e["clip"]))
    if e["opacity"] is not None:
        a.append('Opacity="%s"' % base.num(e["opacity"]))
    body = []
    if isinstance(e["fill"], tuple):
        body.append("<Glyphs.Fill>%s</Glyphs.Fill>" % brush_markup(e["fill"]))
    else:
        a.append('Fill="%s"' % e["fill"])
    if e["mask"]:
        body.append("<Glyphs.OpacityMask>%s</Glyphs.OpacityMask>" % brush_markup(e["mask"]))
    head = "%s<Glyphs %s" % (ind, " ".join(a))
    return head + "/>" if not body else head + ">" + "".join(body) + "</Glyphs>"


SUBSET_TEXT = "The quick brown fox jumps over the lazy dog 0123456789 ,.!?"


def make_fixtures(folder):
    import font_fixtures
    import shutil
    from PIL import Image
    # Four stripes and an alpha ramp: fills and masks show where the tile lies.
    img = Image.new("RGBA", (48, 48))
    colours = [(208, 32, 32), (32, 160, 64), (32, 64, 208), (240, 144, 16)]
    for y in range(48):
        for x in range(48):
            img.putpixel((x, y), colours[x // 12] + (255 - 3 * y,))
    img.save(os.path.join(folder, IMAGE))
    shutil.copy(DEJAVU + "DejaVuSans.ttf", os.path.join(folder, "DejaVuSans.ttf"))
    shutil.copy(DEJAVU + "DejaVuSerif.ttf", os.path.join(folder, "DejaVuSerif.ttf"))
    font_fixtures.obfuscate(DEJAVU + "DejaVuSans.ttf", folder, GUID_SANS)
    font_fixtures.obfuscate(DEJAVU + "DejaVuSerif.ttf", folder, GUID_SERIF)
    from fontTools import subset
    for src, dst in (("DejaVuSans.ttf", "DejaVuSans-subset.ttf"), ("DejaVuSerif.ttf", "DejaVuSerif-subset.ttf")):
        opts = subset.Options()
        opts.layout_features = []
        font = subset.load_font(DEJAVU + src, opts)
        sub = subset.Subsetter(opts)
        sub.populate(text=SUBSET_TEXT)
        sub.subset(font)
        subset.save_font(font, os.path.join(folder, dst), opts)


def dense_lines():
    words = SUBSET_TEXT.split()
    lines = []
    for i in range(18):
        lines.append(" ".join(words[(i + j) % len(words)] for j in range(9)))
    return lines


def text_scenes():
    s = {}
    G = base.canvas
    s["text_sizes"] = G(
        glyphs("sans", 12, 10, 24, "Hello, world at twelve"),
        glyphs("serif", 48, 10, 90, "Quor 48"),
        # Em 0.5 under a 40x transform: drawn at size 8 with the transform scaled by 1/16.
        glyphs("sans-obf", 0.5, 0.25, 3.5, "Tiny em", transform=(40, 0, 0, 40, 0, 0)),
        glyphs("serif-sub", 16, 10, 220, "The lazy dog jumps 0123"))
    s["text_huge"] = G(glyphs("serif", 1500, -300, 900, "g"))
    s["text_italic"] = G(
        glyphs("serif-obf", 22, 10, 40, "Italic simulation", style=2),
        glyphs("sans", 22, 10, 100, "Sans italic quick fox", style=2))
    # Bold simulation widens advances by its own strength: short runs keep the
    # drift against the font's advances small.
    s["text_bold"] = G(*[
        glyphs(font, em, 10 + 75 * (i % 4), 40 + 60 * (i // 4), word, style=style)
        for i, (font, em, word, style) in enumerate([
            ("serif", 28, "Bold", 1), ("sans-obf", 28, "fox", 1), ("sans-sub", 24, "dog", 1), ("serif", 36, "Qu", 1),
            ("serif-obf", 28, "Ita", 3), ("sans", 28, "lic", 3), ("sans-sub", 24, "jump", 3), ("serif", 36, "Ow", 3),
            ("sans", 18, "zip", 1), ("serif-sub", 18, "over", 1), ("sans", 40, "Am", 1), ("serif", 40, "Ry", 3)])])
    s["text_indices"] = G(
        # (2:1) ligature for "fi", explicit advances, u and v offsets, a cluster (1:2)
        # of base and combining accent.
        glyphs("sans", 28, 10, 50, "office", "79;;(2:1)5042;72,80;72,,,-20;72"),
        glyphs("sans", 28, 10, 110, "spaced", ",80;,80;,80;,80,10;,80,-10,20;,80"),
        glyphs("serif", 28, 10, 170, "ea", "72;(1:2)68;690,0,-30,0"))

    s["text_bidi"] = G(
        glyphs("sans", 28, 300, 60, "abcdef", bidi=1),
        glyphs("sans", 28, 300, 130, "\u05e9\u05dc\u05d5\u05dd", bidi=1),
        glyphs("serif", 20, 10, 200, "left to right", bidi=2))
    s["text_sideways"] = G(
        glyphs("sans-sub", 24, 20, 60, "quick fox", sideways=True),
        glyphs("serif", 18, 20, 150, "sideways 42", sideways=True))
    s["text_opacity"] = G(
        glyphs("sans", 30, 10, 40, "Half opaque", opacity=0.5),
        # Negative advances overlap the glyphs: through a sub-surface.
        glyphs("serif", 30, 10, 90, "OOOO", ",-30;,-30;,-30;", opacity=0.5, fill="#FF2040D0"),
        glyphs("sans", 30, 10, 140, "Gradient fill", fill=linear(10, 0, 230, 0, "#FFD02020", "#FF2040D0")),
        glyphs("sans", 30, 10, 190, "Solid mask", fill="#FF20A040", mask="#80000000"),
        glyphs("serif", 26, 180, 230, "#8 alpha", fill="#80D02020"))
    s["text_image"] = G(
        glyphs("sans", 40, 10, 50, "Image fill", fill=image("Tile", (0, 0, 48, 48), (10, 0, 60, 60))),
        glyphs("serif", 36, 10, 110, "OOOOO", ",-20;,-20;,-20;,-20;", opacity=0.5,
               fill=image("None", (0, 0, 48, 48), (10, 70, 240, 60))),
        glyphs("sans", 40, 10, 170, "Image mask", fill="#FF2040D0", mask=image("None", (0, 0, 48, 48), (10, 130, 160, 48))),
        glyphs("serif", 30, 10, 225, "Tiled mask", fill="#FF101010", mask=image("Tile", (0, 0, 48, 48), (0, 190, 30, 30))))
    s["text_dense"] = G(*[glyphs("serif-sub", 12, 6, 14 + 13 * i, line) for i, line in enumerate(dense_lines())])
    return s


# Scenes whose peer comparison follows the bold rule (27 dB, ink within 10 %).
BOLD_SCENES = ["text_bold"]


# Benchmark pages: 2,000 glyphs of 12 pt (16 px) serif text on a page of
# 816 x 1056, with a black and with a gradient fill.
BENCH_SIZE = (816, 1056)


def bench_scenes():
    words = (SUBSET_TEXT + " ").split()
    lines, line, glyph_count = [], "", 0
    i = 0
    while glyph_count + len(line) < 2000:
        w = words[i % len(words)]
        i += 1
        if len(line) + len(w) + 1 > 84:
            lines.append(line)
            glyph_count += len(line)
            line = ""
        line = (line + " " + w) if line else w
    lines.append(line[:2000 - glyph_count])
    out = {}
    for name, fill in (("bench_text", "#FF000000"), ("bench_text_gradient", linear(0, 0, 816, 0, "#FFD02020", "#FF2040D0"))):
        out[name] = base.canvas(*[glyphs("serif", 16, 20, 30 + 20 * k, t, fill=fill) for k, t in enumerate(lines)])
    return out


def write_xps(filename, root, folder, size=(base.PAGE_W, base.PAGE_H), pages=1):
    parts = {"Resources/" + IMAGE: open(os.path.join(folder, IMAGE), "rb").read()}
    for key, (part, name) in fonts().items():
        parts[part.lstrip("/")] = open(os.path.join(folder, name), "rb").read()
    base.write_xps(filename, root, markup=markup, parts=parts,
                   types={"ttf": "application/vnd.ms-opentype", "png": "image/png",
                          "odttf": "application/vnd.ms-package.obfuscated-opentype"}, size=size, pages=pages)


def main():
    outdir = os.path.abspath(sys.argv[1])
    os.makedirs(outdir, exist_ok=True)
    make_fixtures(outdir)
    for name, root in text_scenes().items():
        out = ["page %d %d" % (base.PAGE_W, base.PAGE_H)]
        scene_lines(root, out, outdir)
        open(os.path.join(outdir, name + ".scene"), "w").write("\n".join(out) + "\n")
        write_xps(os.path.join(outdir, name + ".xps"), root, outdir)
    for name, root in bench_scenes().items():
        out = ["page %d %d" % BENCH_SIZE]
        scene_lines(root, out, outdir)
        open(os.path.join(outdir, name + ".scene"), "w").write("\n".join(out) + "\n")
        write_xps(os.path.join(outdir, name + ".xps"), root, outdir, size=BENCH_SIZE, pages=20)


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    main()
