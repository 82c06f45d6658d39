#!/usr/bin/python3
"""Paints the log of the recording vector surface (vector_recorder.h) with cairo.

Usage: vector_replay.py LOG WIDTH HEIGHT OUT.ppm
Writes the page as RGB over white. Forms: SetForm and SetFormMask begin a
group that EndForm closes; ExecForm paints a group at an opacity, through
its mask (the alpha of the mask form) when SetFormMask or UpdateFormMask gave
one. Forms of kind 9 hold a visual's content in its own units; FormFill and
FormStroke paint it as a pattern. Text is not drawn.
"""
import math
import sys

import cairo
import numpy


def matrix(v):
    # (m11, m12, m21, m22, dx, dy): x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy
    return cairo.Matrix(v[0], v[1], v[2], v[3], v[4], v[5])


class Paint:
    def __init__(self, pattern, alpha=1.0):
        self.pattern = pattern
        self.alpha = alpha


def solid(a, r, g, b):
    return Paint(cairo.SolidPattern(r, g, b, 1.0), a)


def extend_of(spread):
    return {0: cairo.EXTEND_PAD, 1: cairo.EXTEND_REPEAT, 2: cairo.EXTEND_REFLECT}.get(spread, cairo.EXTEND_PAD)


def gradient(args, radial):
    spread, _alphas, n = int(args[0]), int(args[1]), int(args[2])
    stops = [args[3 + 5 * i:8 + 5 * i] for i in range(n)]
    rest = args[3 + 5 * n:]
    m = matrix(rest[:6])
    geo = rest[6:]
    if radial:
        cx, cy, ox, oy, rx, ry = geo
        if rx == 0 or ry == 0:
            return Paint(cairo.SolidPattern(0, 0, 0, 0))
        p = cairo.RadialGradient((ox - cx) / rx, (oy - cy) / ry, 0, 0, 0, 1)
        local = cairo.Matrix(rx, 0, 0, ry, cx, cy)
    else:
        p = cairo.LinearGradient(geo[0], geo[1], geo[2], geo[3])
        local = cairo.Matrix()
    for off, a, c1, c2, c3 in stops:
        p.add_color_stop_rgba(off, c1, c2, c3, a)
    p.set_extend(extend_of(spread))
    full = local.multiply(m)
    try:
        full.invert()
    except cairo.Error:
        return Paint(cairo.SolidPattern(0, 0, 0, 0))
    p.set_matrix(full)
    return Paint(p)


def tiled(source, mode, vb, vp, m, units, opacity):
    """A pattern of source (pixels of units per viewbox unit) covering the
    viewbox vb, placed on the viewport vp and mapped by m."""
    x0, y0 = int(math.floor(vb[0] * units + 1e-3)), int(math.floor(vb[1] * units + 1e-3))
    w = max(1, int(round(vb[2] * units)))
    h = max(1, int(round(vb[3] * units)))
    flip_x = mode in (2, 4)
    flip_y = mode in (3, 4)
    tw, th = w * (2 if flip_x else 1), h * (2 if flip_y else 1)
    tile = cairo.ImageSurface(cairo.FORMAT_ARGB32, tw, th)
    c = cairo.Context(tile)
    for fx in ([0, 1] if flip_x else [0]):
        for fy in ([0, 1] if flip_y else [0]):
            c.save()
            c.translate(fx * w + (w if fx else 0), fy * h + (h if fy else 0))
            c.scale(-1 if fx else 1, -1 if fy else 1)
            c.set_source_surface(source, -x0, -y0)
            c.rectangle(0, 0, w, h)
            c.fill()
            c.restore()
    p = cairo.SurfacePattern(tile)
    p.set_extend(cairo.EXTEND_NONE if mode == 0 else cairo.EXTEND_REPEAT)
    p.set_filter(cairo.FILTER_BILINEAR)
    # tile pixel -> viewbox unit -> viewport -> device
    sx, sy = vp[2] / vb[2], vp[3] / vb[3]
    local = cairo.Matrix(sx / units, 0, 0, sy / units, vp[0], vp[1])
    full = local.multiply(matrix(m))
    try:
        full.invert()
    except cairo.Error:
        return Paint(cairo.SolidPattern(0, 0, 0, 0))
    p.set_matrix(full)
    return Paint(p, opacity)


class Replay:
    def __init__(self, width, height, dpi_scale=1.0):
        self.w, self.h = width, height
        self.forms = {}      # id -> (surface, mask id or None)
        self.visuals = {}    # id -> (lines, args)
        self.masks = {}      # open group id -> mask id
        self.stack = []      # open groups: (id, surface, context)
        self.clips = []      # (ops, even_odd)
        self.saved = []      # (clip count, paint state)
        self.page = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
        self.base = cairo.Context(self.page)
        self.base_matrix = cairo.Matrix()
        self.path = []
        self.state = self.fresh_state()

    @staticmethod
    def fresh_state():
        return {"fill": Paint(cairo.SolidPattern(0, 0, 0, 1)), "stroke": Paint(cairo.SolidPattern(0, 0, 0, 1)),
                "width": 1.0, "dash": None, "cap": cairo.LINE_CAP_BUTT, "join": cairo.LINE_JOIN_MITER,
                "miter": 10.0}

    def ctx(self):
        return self.stack[-1][2] if self.stack else self.base

    def new_context(self, surface):
        c = cairo.Context(surface)
        c.set_matrix(self.base_matrix)
        self.apply_clips(c)
        return c

    def apply_clips(self, c):
        c.reset_clip()
        for ops, eo in self.clips:
            c.new_path()
            self.trace(c, ops)
            c.set_fill_rule(cairo.FILL_RULE_EVEN_ODD if eo else cairo.FILL_RULE_WINDING)
            c.clip()

    @staticmethod
    def trace(c, ops):
        for op in ops:
            if op[0] == "M":
                c.move_to(*op[1:])
            elif op[0] == "L":
                c.line_to(*op[1:])
            elif op[0] == "C":
                c.curve_to(*op[1:])
            else:
                c.close_path()

    def draw(self, paint, action):
        c = self.ctx()
        if paint.alpha < 1.0:
            c.push_group()
        c.set_source(paint.pattern)
        action(c)
        if paint.alpha < 1.0:
            c.pop_group_to_source()
            c.paint_with_alpha(max(0.0, paint.alpha))

    def fill(self, eo):
        ops = self.path
        self.path = []

        def act(c):
            c.new_path()
            self.trace(c, ops)
            c.set_fill_rule(cairo.FILL_RULE_EVEN_ODD if eo else cairo.FILL_RULE_WINDING)
            c.fill()
        self.draw(self.state["fill"], act)
        return ops

    def stroke(self, ops):
        st = self.state

        def act(c):
            c.new_path()
            self.trace(c, ops)
            c.set_line_width(st["width"])
            c.set_line_cap(st["cap"])
            c.set_line_join(st["join"])
            c.set_miter_limit(max(1.0, st["miter"]))
            if st["dash"] and sum(st["dash"][0]) > 0 and min(st["dash"][0]) >= 0:
                c.set_dash(st["dash"][0], st["dash"][1])
            else:
                c.set_dash([])
            c.stroke()
        self.draw(st["stroke"], act)

    def run(self, lines):
        i = 0
        while i < len(lines):
            t = lines[i].split()
            i += 1
            if not t:
                continue
            op, a = t[0], t[1:]
            num = lambda k: float(a[k])
            if op == "MoveTo":
                self.path.append(("M", num(0), num(1)))
            elif op == "LineTo":
                self.path.append(("L", num(0), num(1)))
            elif op == "CurveTo":
                self.path.append(("C",) + tuple(float(v) for v in a[:6]))
            elif op == "ClosePath":
                self.path.append(("Z",))
            elif op in ("Fill", "PatternFill"):
                self.fill(int(a[0]))
            elif op == "Stroke":
                ops = self.path
                self.path = []
                self.stroke(ops)
            elif op == "FillAndStroke":
                ops = self.fill(int(a[0]))
                self.stroke(ops)
            elif op == "SetPageToPath":
                w, h = self.w, self.h
                self.path = [("M", -w, -h), ("L", 2 * w, -h), ("L", 2 * w, 2 * h), ("L", -w, 2 * h), ("Z",)]
            elif op == "SetColorFill":
                self.state["fill"] = solid(*[float(v) for v in a])
            elif op == "SetColorStroke":
                self.state["stroke"] = solid(*[float(v) for v in a])
            elif op == "SetLineWidth":
                self.state["width"] = num(0)
            elif op == "SetStrokeDash":
                n = int(a[0])
                vals = [float(v) for v in a[1:1 + n]]
                offset, scale = float(a[1 + n]), float(a[2 + n])
                k = 4.0 / 3.0 * scale
                self.state["dash"] = ([v * k for v in vals], offset * k) if n else None
            elif op == "SetStrokeCaps":
                self.state["cap"] = {0: cairo.LINE_CAP_BUTT, 1: cairo.LINE_CAP_ROUND,
                                     2: cairo.LINE_CAP_SQUARE}.get(int(a[0]), cairo.LINE_CAP_BUTT)
            elif op == "SetJoin":
                self.state["join"] = {0: cairo.LINE_JOIN_MITER, 1: cairo.LINE_JOIN_ROUND,
                                      2: cairo.LINE_JOIN_BEVEL}.get(int(a[0]), cairo.LINE_JOIN_MITER)
            elif op == "SetMiterLimit":
                self.state["miter"] = num(0)
            elif op == "SaveGState":
                self.saved.append((len(self.clips), dict(self.state)))
            elif op == "RestoreGState":
                if self.saved:
                    n, st = self.saved.pop()
                    self.clips = self.clips[:n]
                    self.state = st
                    for _, _, c in self.stack:
                        self.apply_clips(c)
                    self.apply_clips(self.base)
            elif op == "ClipToPath":
                self.clips.append((self.path, int(a[0])))
                self.path = []
                for _, _, c in self.stack:
                    self.apply_clips(c)
                self.apply_clips(self.base)
            elif op == "SetForm":
                kind, fid = int(a[0]), int(a[1])
                if kind == 9:
                    # Collect the visual's lines up to its EndForm.
                    depth, body = 1, []
                    while i < len(lines) and depth:
                        s = lines[i].split()
                        i += 1
                        if s and s[0] in ("SetForm", "SetFormMask"):
                            depth += 1
                        if s and s[0] == "EndForm":
                            depth -= 1
                            if not depth:
                                break
                        body.append(lines[i - 1])
                    self.visuals[fid] = body
                else:
                    self.begin(fid, None)
            elif op == "SetFormMask":
                self.begin(int(a[2]), int(a[0]) or None)
            elif op == "UpdateFormMask":
                if self.stack:
                    self.masks[self.stack[-1][0]] = int(a[0]) or None
            elif op == "EndForm":
                if self.stack:
                    fid, surface, _ = self.stack.pop()
                    self.forms[fid] = (surface, self.masks.get(fid))
            elif op == "ExecForm":
                self.exec_form(int(float(a[0])), float(a[1]))
            elif op in ("LinearGradientFill", "RadialGradientFill"):
                self.state["fill"] = gradient([float(v) for v in a], op.startswith("Radial"))
            elif op in ("LinearGradientStroke", "RadialGradientStroke"):
                self.state["stroke"] = gradient([float(v) for v in a], op.startswith("Radial"))
            elif op in ("ImageFill", "ImageStroke"):
                self.state["fill" if op == "ImageFill" else "stroke"] = self.image(a)
            elif op in ("FormFill", "FormStroke"):
                self.state["fill" if op == "FormFill" else "stroke"] = self.visual(a)

    def begin(self, fid, mask):
        surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, self.w, self.h)
        self.masks[fid] = mask
        self.stack.append((fid, surface, self.new_context(surface)))

    def exec_form(self, fid, opacity):
        if fid not in self.forms:
            return
        surface, mask = self.forms[fid]
        c = self.ctx()
        c.save()
        c.identity_matrix()
        if mask and mask in self.forms:
            c.push_group()
            c.set_source_surface(surface, 0, 0)
            c.mask_surface(self.forms[mask][0], 0, 0)
            c.pop_group_to_source()
            c.paint_with_alpha(opacity)
        else:
            c.set_source_surface(surface, 0, 0)
            c.paint_with_alpha(opacity)
        c.restore()

    def image(self, a):
        path, w, h, mode, resx = a[0], int(a[1]), int(a[2]), int(a[3]), float(a[4])
        vals = [float(v) for v in a[6:]]
        vb, vp, m, opacity = vals[0:4], vals[4:8], vals[8:14], vals[14]
        if path == "-" or vb[2] <= 0 or vb[3] <= 0 or vp[2] <= 0 or vp[3] <= 0:
            return Paint(cairo.SolidPattern(0, 0, 0, 0))
        rgba = numpy.fromfile(path, dtype=numpy.uint8).reshape(h, w, 4).astype(numpy.uint32)
        alpha = rgba[:, :, 3]
        argb = (alpha << 24) | ((rgba[:, :, 0] * alpha // 255) << 16) | ((rgba[:, :, 1] * alpha // 255) << 8) | \
            (rgba[:, :, 2] * alpha // 255)
        data = numpy.ascontiguousarray(argb.astype(numpy.uint32))
        source = cairo.ImageSurface.create_for_data(memoryview(data), cairo.FORMAT_ARGB32, w, h, w * 4)
        self._keep = getattr(self, "_keep", []) + [data, source]
        return tiled(source, mode, vb, vp, m, resx / 96.0 if resx > 0 else 1.0, opacity)

    def visual(self, a):
        content, mode = int(a[0]), int(a[1])
        vals = [float(v) for v in a[2:]]
        vb, vp, m, opacity = vals[0:4], vals[4:8], vals[8:14], vals[14]
        if content not in self.visuals or vb[2] <= 0 or vb[3] <= 0 or vp[2] <= 0 or vp[3] <= 0:
            return Paint(cairo.SolidPattern(0, 0, 0, 0))
        # Drawn at about the device size of one viewport.
        dev = math.sqrt(abs(m[0] * m[3] - m[1] * m[2])) * max(vp[2] / vb[2], vp[3] / vb[3])
        units = max(1.0, min(16.0, dev)) * 2
        w, h = int(math.ceil((vb[0] + vb[2]) * units)) + 2, int(math.ceil((vb[1] + vb[3]) * units)) + 2
        inner = Replay(max(1, w), max(1, h))
        inner.base_matrix = cairo.Matrix(units, 0, 0, units, 0, 0)
        inner.base.set_matrix(inner.base_matrix)
        inner.run(self.visuals[content])
        self._keep = getattr(self, "_keep", []) + [inner.page]
        return tiled(inner.page, mode, vb, vp, m, units, opacity)


def main():
    lines = open(sys.argv[1]).read().splitlines()
    w, h = int(sys.argv[2]), int(sys.argv[3])
    r = Replay(w, h)
    r.run(lines)
    r.page.flush()
    data = numpy.frombuffer(r.page.get_data(), dtype=numpy.uint8).reshape(h, r.page.get_stride())[:, :w * 4]
    px = data.reshape(h, w, 4).astype(numpy.float64)
    a = px[:, :, 3:4] / 255.0
    rgb = px[:, :, [2, 1, 0]] + 255.0 * (1.0 - a)  # premultiplied BGRA over white
    out = numpy.clip(numpy.rint(rgb), 0, 255).astype(numpy.uint8)
    with open(sys.argv[4], "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(out.tobytes())


if __name__ == "__main__":
    main()
