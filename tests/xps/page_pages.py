#!/usr/bin/python3
"""Writes one-page XPS packages of visual-brush and resource markup for the
page peer tests (NAME.xps for each page below).

Usage: page_pages.py OUTDIR
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xge"))
import scenes  # noqa: E402

# Visual content for viewports placed and sized in multiples of 16 units,
# whole pixels at 96 and 150 dpi: where a tile's pitch is fractional, tiles
# stretched to whole pixels and the peer's sub-pixel lattice part by up to
# half a pixel at every edge (about 22 dB on these pages). The filled areas
# keep to whole pixels too: along a partly covered edge row the engine's
# tiled fill takes pixel centres where the peer paints the row whole.
CONTENT = ('<Canvas><Path Data="M 0,0 L 20,0 20,20 0,20 Z" Fill="#FFF0E0C0"/>'
           '<Path Data="M 2,2 L 12,2 12,18 2,18 Z" Fill="#FFD02020"/>'
           '<Path Data="M 10,10 L 18,4 18,16 Z" Fill="#FF2040D0"/></Canvas>')


def visual(mode, viewport, content=CONTENT, viewbox="0,0,20,20", transform=None, attrs=""):
    t = ' Transform="%s"' % transform if transform else ""
    return ('<VisualBrush ViewboxUnits="Absolute" ViewportUnits="Absolute" Viewbox="%s" Viewport="%s" TileMode="%s"%s%s>'
            '<VisualBrush.Visual>%s</VisualBrush.Visual></VisualBrush>' % (viewbox, viewport, mode, t, attrs, content))


def filled(data, brush):
    return '<Path Data="%s"><Path.Fill>%s</Path.Fill></Path>' % (data, brush)


def rect(x, y, w, h):
    return "M %g,%g L %g,%g %g,%g %g,%g Z" % (x, y, x + w, y, x + w, y + h, x, y + h)


MODES = ["None", "Tile", "FlipX", "FlipY", "FlipXY"]

REFERENCE = ('<Canvas><Canvas.Resources><ResourceDictionary>%s'
             '<VisualBrush x:Key="B" ViewboxUnits="Absolute" ViewportUnits="Absolute" Viewbox="0,0,20,20" '
             'Viewport="32,32,32,32" TileMode="FlipXY" Visual="{StaticResource V}"/>'
             '</ResourceDictionary></Canvas.Resources>'
             '<Path Data="%s" Fill="{StaticResource B}"/></Canvas>'
             % (CONTENT.replace("<Canvas>", '<Canvas x:Key="V">', 1), rect(16, 16, 288, 208)))

NESTED = filled(rect(16, 16, 288, 208), visual(
    "Tile", "16,16,80,80", viewbox="0,0,40,40",
    content='<Canvas><Path Data="M 0,0 L 40,0 40,40 0,40 Z" Fill="#FFFFFFFF"/>'
            '<Path Data="%s">%s</Path></Canvas>' % (rect(8, 8, 24, 24), "<Path.Fill>%s</Path.Fill>" % visual(
                "FlipXY", "8,8,16,16"))))

PAGES = {
    "visual_modes": "<Canvas>%s</Canvas>" % "".join(
        filled(rect(16 + 96 * (i % 3), 16 + 112 * (i // 3), 80, 96),
               visual(mode, "%d,%d,32,32" % (32 + 96 * (i % 3), 32 + 112 * (i // 3))))
        for i, mode in enumerate(MODES)),
    "visual_reference": REFERENCE,
    "visual_nested": NESTED,
    "visual_stroke_mask": '<Canvas><Path Data="M 30,40 C 120,-20 200,260 290,120" StrokeThickness="16">'
                          '<Path.Stroke>%s</Path.Stroke></Path>'
                          '<Path Data="%s" Fill="#FF20A040"><Path.OpacityMask>%s</Path.OpacityMask></Path></Canvas>'
                          % (visual("Tile", "0,0,32,32"), rect(16, 144, 288, 80),
                             visual("Tile", "16,144,32,32", content='<Canvas><Path Data="M 0,0 L 10,0 10,10 0,10 Z" '
                                    'Fill="#C0000000"/><Path Data="M 10,10 L 20,10 20,20 10,20 Z" Fill="#60000000"/>'
                                    '</Canvas>')),
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, body in PAGES.items():
        scenes.write_xps(os.path.join(out, name + ".xps"), body, markup=lambda b: b)


if __name__ == "__main__":
    main()
