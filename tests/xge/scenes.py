#!/usr/bin/python3
"""Writes each test scene twice: as a line-based scene for the engine's scene
driver and as a one-page XPS package with the same Canvas and Path markup.

Usage: scenes.py OUTDIR   (writes NAME.scene and NAME.xps for every scene)

A scene is a tree of elements. canvas(children, transform, clip, opacity,
mask) and path(data, fill, stroke, ...) mirror the markup attributes; data is
a list of ops (M x y, L x y, C x1 y1 x2 y2 x y, Q x1 y1 x y,
A x y rx ry rotation large sweep, Z) and a fill rule.
"""
import math
import os
import sys
import zipfile

PAGE_W, PAGE_H = 320, 240  # 1/96 inch


def canvas(*children, transform=None, clip=None, opacity=None, mask=None):
    return {"kind": "canvas", "children": children, "transform": transform, "clip": clip,
            "opacity": opacity, "mask": mask}


def path(data, rule="nonzero", fill=None, stroke=None, width=1, join="miter", start="flat", end="flat",
         dashcap="flat", miter=10, dash=None, offset=0, transform=None, clip=None, opacity=None, mask=None):
    return {"kind": "path", "data": data, "rule": rule, "fill": fill, "stroke": stroke, "width": width,
            "join": join, "start": start, "end": end, "dashcap": dashcap, "miter": miter, "dash": dash,
            "offset": offset, "transform": transform, "clip": clip, "opacity": opacity, "mask": mask}


def num(v):
    s = ("%.6f" % v).rstrip("0").rstrip(".")
    return s if s not in ("", "-0") else "0"


def ops_text(ops):
    return " ".join(" ".join([o[0]] + [num(v) for v in o[1:]]) for o in ops)


def geometry(ops, rule):
    """Abbreviated path syntax of the markup."""
    out = ["F1" if rule == "nonzero" else "F0"]
    for o in ops:
        k, v = o[0], [num(x) for x in o[1:]]
        if k in "ML":
            out.append("%s %s,%s" % (k, v[0], v[1]))
        elif k == "C":
            out.append("C %s,%s %s,%s %s,%s" % tuple(v))
        elif k == "Q":
            out.append("Q %s,%s %s,%s" % tuple(v))
        elif k == "A":  # x y rx ry rotation large sweep
            out.append("A %s,%s %s %s %s %s,%s" % (v[2], v[3], v[4], v[5], v[6], v[0], v[1]))
        elif k == "Z":
            out.append("Z")
    return " ".join(out)


def matrix(m):
    return ",".join(num(x) for x in m)


CAPS = {"flat": "Flat", "square": "Square", "round": "Round", "triangle": "Triangle"}
JOINS = {"miter": "Miter", "bevel": "Bevel", "round": "Round"}


def scene_lines(e, out):
    if e["kind"] == "canvas":
        out.append("canvas")
    else:
        out.append("path")
    if e["transform"]:
        out.append("transform " + " ".join(num(x) for x in e["transform"]))
    if e["clip"]:
        ops, rule = e["clip"]
        out.append("clip %s %s" % (rule, ops_text(ops)))
    if e["opacity"] is not None:
        out.append("opacity " + num(e["opacity"]))
    if e["mask"]:
        out.append("mask " + e["mask"])
    if e["kind"] == "canvas":
        for c in e["children"]:
            scene_lines(c, out)
        out.append("endcanvas")
        return
    if e["fill"]:
        out.append("fill " + e["fill"])
    if e["stroke"]:
        line = "stroke %s width=%s join=%s start=%s end=%s dashcap=%s miter=%s" % (
            e["stroke"], num(e["width"]), e["join"], e["start"], e["end"], e["dashcap"], num(e["miter"]))
        if e["dash"]:
            line += " dash=%s offset=%s" % (",".join(num(d) for d in e["dash"]), num(e["offset"]))
        out.append(line)
    out.append("data %s %s" % (e["rule"], ops_text(e["data"])))
    out.append("endpath")


def markup(e, ind="  "):
    attrs = []
    if e["transform"]:
        attrs.append('RenderTransform="%s"' % matrix(e["transform"]))
    if e["clip"]:
        attrs.append('Clip="%s"' % geometry(*e["clip"]))
    if e["opacity"] is not None:
        attrs.append('Opacity="%s"' % num(e["opacity"]))
    tag = "Canvas" if e["kind"] == "canvas" else "Path"
    if tag == "Path":
        attrs.append('Data="%s"' % geometry(e["data"], e["rule"]))
        if e["fill"]:
            attrs.append('Fill="%s"' % e["fill"])
        if e["stroke"]:
            attrs += ['Stroke="%s"' % e["stroke"], 'StrokeThickness="%s"' % num(e["width"]),
                      'StrokeLineJoin="%s"' % JOINS[e["join"]], 'StrokeStartLineCap="%s"' % CAPS[e["start"]],
                      'StrokeEndLineCap="%s"' % CAPS[e["end"]], 'StrokeDashCap="%s"' % CAPS[e["dashcap"]],
                      'StrokeMiterLimit="%s"' % num(e["miter"])]
            if e["dash"]:
                attrs += ['StrokeDashArray="%s"' % " ".join(num(d) for d in e["dash"]),
                          'StrokeDashOffset="%s"' % num(e["offset"])]
    body = []
    if e["mask"]:
        body.append('%s  <%s.OpacityMask><SolidColorBrush Color="%s"/></%s.OpacityMask>' % (ind, tag, e["mask"], tag))
    if tag == "Canvas":
        body += [markup(c, ind + "  ") for c in e["children"]]
    head = "%s<%s %s" % (ind, tag, " ".join(attrs))
    if not body:
        return head + "/>"
    return head + ">\n" + "\n".join(body) + "\n%s</%s>" % (ind, tag)


def write_package(filename, documents, parts=None, types=None):
    """documents: lists of FixedPage part texts, one list per FixedDocument; parts: more package parts (name to
    bytes); types: their extensions' content types."""
    extra = "".join('<Default Extension="%s" ContentType="%s"/>' % kv for kv in (types or {}).items())
    files = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/>'
            '<Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/>'
            '<Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/>' + extra + '</Types>',
        "_rels/.rels":
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Type="http://schemas.microsoft.com/xps/2005/06/fixedrepresentation" '
            'Target="/FixedDocSeq.fdseq" Id="R0"/></Relationships>',
        "FixedDocSeq.fdseq":
            '<FixedDocumentSequence xmlns="http://schemas.microsoft.com/xps/2005/06">' +
            "".join('<DocumentReference Source="/Documents/%d/FixedDoc.fdoc"/>' % (d + 1)
                    for d in range(len(documents))) + '</FixedDocumentSequence>',
    }
    for d, pages in enumerate(documents):
        files["Documents/%d/FixedDoc.fdoc" % (d + 1)] = (
            '<FixedDocument xmlns="http://schemas.microsoft.com/xps/2005/06">' +
            "".join('<PageContent Source="/Documents/%d/Pages/%d.fpage"/>' % (d + 1, i + 1) for i in range(len(pages))) +
            '</FixedDocument>')
        for i, text in enumerate(pages):
            files["Documents/%d/Pages/%d.fpage" % (d + 1, i + 1)] = text
    with zipfile.ZipFile(filename, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in files.items():
            z.writestr(name, text)
        for name, data in (parts or {}).items():
            z.writestr(name, data)


def write_xps(filename, root, markup=markup, parts=None, types=None, size=(PAGE_W, PAGE_H), pages=1):
    """parts: more package parts (name to bytes); types: their extensions' content types; pages: copies
    of the page."""
    page = ('<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="%d" Height="%d" xml:lang="en">\n'
            '%s\n</FixedPage>\n' % (size[0], size[1], markup(root)))
    write_package(filename, [[page] * pages], parts, types)


def write_scene(filename, root):
    out = ["page %d %d" % (PAGE_W, PAGE_H)]
    scene_lines(root, out)
    open(filename, "w").write("\n".join(out) + "\n")


def rect(x, y, w, h):
    return [("M", x, y), ("L", x + w, y), ("L", x + w, y + h), ("L", x, y + h), ("Z",)]


def star(cx, cy, r, n=5, step=2):
    pts = [(cx + r * math.cos(2 * math.pi * i * step / n - math.pi / 2),
            cy + r * math.sin(2 * math.pi * i * step / n - math.pi / 2)) for i in range(n)]
    return [("M",) + pts[0]] + [("L",) + p for p in pts[1:]] + [("Z",)]


def zigzag(x, y):
    return [("M", x, y), ("L", x + 60, y), ("L", x + 60, y + 40), ("L", x + 20, y + 20), ("L", x + 40, y + 70)]


RED, GREEN, BLUE, BLACK, ORANGE = "#FFD02020", "#FF20A040", "#FF2040D0", "#FF101010", "#FFF09010"


def scenes():
    s = {}
    s["nested_canvases"] = canvas(
        path(rect(10, 10, 80, 50), fill=RED),
        canvas(path(rect(0, 0, 60, 40), fill=GREEN),
               canvas(path(star(30, 30, 28), fill=BLUE, rule="evenodd"), transform=(0.8, 0.3, -0.3, 0.8, 40, 10)),
               transform=(1.2, 0, 0, 1.2, 110, 20)),
        canvas(path([("M", 0, 0), ("C", 40, -30, 80, 30, 120, 0), ("L", 120, 40), ("Q", 60, 90, 0, 40), ("Z",)],
                    fill=ORANGE), transform=(1, 0, 0.3, 1, 40, 140)))
    s["clips_three_deep"] = canvas(
        canvas(canvas(path(rect(0, 0, 320, 240), fill=BLUE),
                      clip=([("M", 150, 25), ("L", 290, 215), ("L", 150, 215), ("Z",)], "nonzero")),
               clip=(rect(50, 20, 200, 150) + rect(100, 60, 60, 60), "evenodd")),
        clip=(rect(30, 30, 260, 180), "nonzero"))
    s["fill_rules"] = canvas(
        path(star(80, 120, 70, 7, 3), fill=RED, rule="evenodd"),
        path(star(240, 120, 70, 7, 3), fill=GREEN, rule="nonzero"),
        path(rect(130, 20, 60, 60) + rect(145, 35, 30, 30), fill=BLUE, rule="evenodd"))
    # Stroke widths of at least 4 device pixels at 300 dpi.
    s["stroke_miter"] = canvas(*[
        path(zigzag(20 + 100 * i, 40), stroke=BLACK, width=6, join="miter", start=c, end=c)
        for i, c in enumerate(["flat", "square", "round"])])
    s["stroke_bevel"] = canvas(*[
        path(zigzag(20 + 100 * i, 40), stroke=BLUE, width=6, join="bevel", start=c, end=c)
        for i, c in enumerate(["flat", "square", "round"])])
    s["stroke_round"] = canvas(*[
        path(zigzag(20 + 100 * i, 40), stroke=RED, width=6, join="round", start=c, end=c)
        for i, c in enumerate(["flat", "square", "round"])],
        path([("M", 20, 180), ("L", 300, 200)], stroke=GREEN, width=5, dash=[2, 1.5], offset=0.5,
             start="round", end="round", dashcap="round"))
    s["arcs"] = canvas(
        path([("M", 20, 60), ("A", 100, 60, 40, 40, 0, 0, 1)], stroke=BLACK, width=4),
        path([("M", 150, 60), ("A", 190, 20, 40, 40, 0, 0, 1)], stroke=RED, width=4),
        path([("M", 230, 60), ("A", 270, 20, 40, 40, 0, 0, 0)], stroke=BLUE, width=4),
        path([("M", 20, 200), ("A", 120, 200, 10, 10, 0, 0, 1), ("Z",)], fill=GREEN),
        path([("M", 160, 150), ("A", 280, 190, 60, 25, 30, 1, 0), ("Z",)], fill=ORANGE, stroke=BLACK, width=3))
    # 90.5 and 91.5 degree arcs of radius 60 around (160, 130).
    def arc_deg(deg):
        a = math.radians(deg)
        return [("M", 160 + 60, 130), ("A", 160 + 60 * math.cos(a), 130 - 60 * math.sin(a), 60, 60, 0, 0, 0)]
    s["arc_degrees"] = canvas(
        path(arc_deg(90.5), stroke=RED, width=4),
        path([("M", 40, 200)] + arc_deg(91.5)[1:], stroke=BLUE, width=4, transform=(1, 0, 0, 1, -80, 60)))
    s["canvas_opacity"] = canvas(
        path(rect(20, 20, 200, 120), fill=BLUE),
        # Children that do not overlap: the peer composes canvas opacity per
        # element, the engine as a group; the two agree only without overlap.
        canvas(path(rect(60, 60, 120, 120), fill=RED), path(star(250, 140, 60), fill=GREEN), opacity=0.5))
    s["path_opacity"] = canvas(
        path(rect(40, 40, 240, 60), fill=GREEN),
        # A thin stroke: the peer applies the opacity to fill and stroke apart,
        # which differs from the group only where they overlap.
        path(rect(80, 20, 160, 180), fill=RED, stroke=BLUE, width=1.3, join="round", opacity=0.5),
        path(star(60, 170, 50), fill=BLUE, opacity=0.4))
    s["opacity_mask"] = canvas(
        path(rect(20, 20, 280, 200), fill=ORANGE),
        canvas(path(rect(40, 40, 120, 80), fill=BLUE), path(star(220, 150, 60), fill=GREEN), mask="#80000000"),
        path(rect(100, 100, 180, 100), fill=RED, mask="#60FFFFFF"))
    s["mixed"] = canvas(
        canvas(path([("M", 10, 10), ("C", 100, -20, 200, 120, 300, 30), ("L", 300, 100), ("Z",)], fill=BLUE),
               path([("M", 20, 150), ("Q", 160, 60, 300, 150)], stroke=RED, width=6, join="round",
                    start="round", end="square"),
               clip=(rect(0, 0, 320, 200), "nonzero"), transform=(0.9, 0.1, -0.1, 0.9, 20, 10)),
        path(rect(100, 180, 120, 40), fill=GREEN, stroke=BLACK, width=4, opacity=0.7))
    # Regressions: a singular RenderTransform hides its element only; an
    # Opacity 0 canvas hides everything under it; content outside the clip.
    s["singular_transform"] = canvas(
        path(rect(20, 20, 80, 80), fill=RED),
        path(rect(120, 20, 80, 80), fill=GREEN, transform=(0, 0, 0, 5, 1, 1)),
        canvas(path(rect(0, 0, 50, 50), fill=BLUE), transform=(2, 2, 2, 2, 0, 0)),
        path(rect(220, 20, 80, 80), fill=BLUE))
    s["opacity_zero"] = canvas(
        path(rect(20, 20, 100, 100), fill=GREEN),
        canvas(path(rect(60, 60, 200, 100), fill=RED), canvas(path(star(200, 150, 60), fill=BLUE)), opacity=0))
    s["outside_clip"] = canvas(
        canvas(path(rect(200, 150, 100, 60), fill=RED), path(rect(20, 20, 80, 60), fill=GREEN, opacity=0.5),
               clip=(rect(10, 10, 150, 100), "nonzero"), opacity=0.8),
        path(rect(150, 20, 50, 50), fill=BLUE, clip=(rect(0, 150, 50, 50), "nonzero")))
    return s


PEER_SCENES = ["nested_canvases", "clips_three_deep", "fill_rules", "stroke_miter", "stroke_bevel", "stroke_round",
               "arcs", "arc_degrees", "canvas_opacity", "path_opacity", "opacity_mask", "mixed"]


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, root in scenes().items():
        write_scene(os.path.join(outdir, name + ".scene"), root)
        write_xps(os.path.join(outdir, name + ".xps"), root)


if __name__ == "__main__":
    main()
