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


FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
GUID = "6A2D04C1-93B7-4E58-A1F0-2C8D5B9E3F17"


def glyph_page(out):
    """Glyph runs whose fonts are parts of the package: plain with Indices
    and face "#0", obfuscated, and a subset; FontUri relative and absolute."""
    from fontTools.ttLib import TTFont
    cmap = TTFont(FONT).getBestCmap()
    order = TTFont(FONT).getGlyphOrder()
    ids = {c: order.index(cmap[ord(c)]) for c in "Wide"}
    indices = ";".join("%d,%d" % (ids[c], 80 + 10 * i) for i, c in enumerate("Wide"))
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xge"))
    import font_fixtures
    font_fixtures.obfuscate(FONT, out, GUID)
    sub = os.path.join(out, "sub.ttf")
    import subprocess
    subprocess.run([sys.executable, "-m", "fontTools.subset", FONT, "--text=Subset runs", "--retain-gids",
                    "--output-file=" + sub], check=True)
    body = ('<Glyphs Fill="#FF101010" FontUri="../../../Resources/DejaVuSans.ttf#0" FontRenderingEmSize="30" '
            'OriginX="16" OriginY="48" UnicodeString="Wide" Indices="%s"/>'
            '<Glyphs Fill="#FFD02020" FontUri="/Resources/%s.odttf" FontRenderingEmSize="24" OriginX="16" '
            'OriginY="112" UnicodeString="Obfuscated face"/>'
            '<Glyphs Fill="#FF2040D0" FontUri="/Resources/Sub.ttf" FontRenderingEmSize="24" OriginX="16" '
            'OriginY="176" UnicodeString="Subset runs"/>' % (indices, GUID))
    parts = {"Resources/DejaVuSans.ttf": open(FONT, "rb").read(),
             "Resources/%s.odttf" % GUID: open(os.path.join(out, GUID + ".odttf"), "rb").read(),
             "Resources/Sub.ttf": open(sub, "rb").read()}
    scenes.write_xps(os.path.join(out, "pkg_glyphs.xps"), body, markup=lambda b: b, parts=parts,
                     types={"ttf": "application/vnd.ms-opentype", "odttf": "application/vnd.ms-package.obfuscated-opentype"})


def image_page(out):
    """An image fill and an image mask of two stored parts, one found
    through a remote dictionary next to it."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xge"))
    import brush_scenes
    brush_scenes.png(os.path.join(out, "a.png"))
    brush_scenes.png(os.path.join(out, "b.png"), 32, 32)
    dictionary = ('<ResourceDictionary xmlns="http://schemas.microsoft.com/xps/2005/06" '
                  'xmlns:x="http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key">'
                  '<ImageBrush x:Key="M" ImageSource="b.png" ViewboxUnits="Absolute" ViewportUnits="Absolute" '
                  'Viewbox="0,0,32,32" Viewport="16,16,64,64" TileMode="Tile"/></ResourceDictionary>')
    body = ('<FixedPage.Resources><ResourceDictionary Source="../Resources/masks.dict"/></FixedPage.Resources>'
            '<Path Data="%s" OpacityMask="{StaticResource M}"><Path.Fill><ImageBrush ImageSource="../Resources/a.png" '
            'ViewboxUnits="Absolute" ViewportUnits="Absolute" Viewbox="0,0,64,48" Viewport="16,16,128,96" '
            'TileMode="FlipXY"/></Path.Fill></Path>' % rect(16, 16, 288, 208))
    parts = {"Documents/1/Resources/a.png": open(os.path.join(out, "a.png"), "rb").read(),
             "Documents/1/Resources/Masks/b.png": open(os.path.join(out, "b.png"), "rb").read(),
             "Documents/1/Resources/masks.dict": dictionary.replace('"b.png"', '"Masks/b.png"').encode()}
    import zipfile
    path = os.path.join(out, "pkg_images.xps")
    scenes.write_xps(path, body, markup=lambda b: b, parts={},
                     types={"png": "image/png", "dict": "application/vnd.ms-package.xps-resourcedictionary+xml"})
    # Images stored, as gs and most producers write them.
    with zipfile.ZipFile(path, "a", zipfile.ZIP_STORED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


def gs_image_pdf(out):
    """A PDF with an image drawn three times its size, that gs xpswrite
    writes as a TIFF part with a ColorConvertedBitmap profile."""
    import math
    import cairo
    img = cairo.ImageSurface(cairo.FORMAT_RGB24, 64, 48)
    c = cairo.Context(img)
    for y in range(48):
        for x in range(64):
            c.set_source_rgb(x / 63, y / 47, 0.5 + 0.4 * math.sin(x / 9))
            c.rectangle(x, y, 1, 1)
            c.fill()
    s = cairo.PDFSurface(os.path.join(out, "gs_image.pdf"), 288, 216)
    c = cairo.Context(s)
    c.set_source_rgb(0.2, 0.3, 0.8)
    c.rectangle(12, 12, 96, 60)
    c.fill()
    c.translate(48, 48)
    c.scale(3, 3)
    c.set_source_surface(img, 0, 0)
    c.paint()
    c.show_page()
    s.finish()


ADOBE = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"
HERE = os.path.dirname(os.path.abspath(__file__))
PRESS = os.path.join(HERE, "..", "..", "tools", "gen", "icc", "SWOP.icc")
SRGB = os.path.join(HERE, "..", "..", "tools", "gen", "icc", "sRGB.icc")
INKS = [(0, 100, 100, 0), (100, 0, 0, 0), (60, 10, 90, 5), (0, 0, 0, 80), (20, 70, 0, 10), (5, 5, 40, 0)]


def colour_pages(out):
    """Colour-managed pages and their twins for a peer without colour
    management: ContextColor fills in the press profile beside the sRGB
    colours transicc makes of them, and JPEG and TIFF images tagged with an
    RGB profile beside the untagged images jpgicc and tificc make of them."""
    import subprocess
    sys.path.insert(0, os.path.join(HERE, "..", "xge"))
    import brush_scenes
    brush_scenes.make_images(out)
    rgb = []
    for ink in INKS:
        r = subprocess.run(["transicc", "-i", PRESS, "-o", SRGB, "-n"], input="%d %d %d %d\n" % ink,
                           capture_output=True, text=True, check=True)
        rgb.append([max(0, min(255, round(float(v)))) for v in r.stdout.split()[-3:]])
    def fills(colour):
        return "".join('<Path Data="%s" Fill="%s"/>' % (rect(16 + 96 * (i % 3), 16 + 96 * (i // 3), 80, 80), colour(i))
                       for i in range(len(INKS)))
    ours = fills(lambda i: "ContextColor /Resources/press.icc 1,%g,%g,%g,%g" % tuple(v / 100 for v in INKS[i]))
    twin = fills(lambda i: "#FF%02X%02X%02X" % tuple(rgb[i]))
    scenes.write_xps(os.path.join(out, "cc_ours.xps"), ours, markup=lambda b: b,
                     parts={"Resources/press.icc": open(PRESS, "rb").read()}, types={"icc": "application/vnd.ms-color.iccprofile"})
    scenes.write_xps(os.path.join(out, "cc_twin.xps"), twin, markup=lambda b: b)
    j, t = os.path.join(out, "img.jpg"), os.path.join(out, "img.tif")
    # Tagged: the sRGB picture converted into the RGB profile, which is embedded.
    subprocess.run(["jpgicc", "-o" + ADOBE, "-e", j, os.path.join(out, "tagged.jpg")], check=True)
    subprocess.run(["tificc", "-o" + ADOBE, "-e", t, os.path.join(out, "tagged.tif")], check=True)
    # Twins: the tagged images converted back into untagged sRGB.
    subprocess.run(["jpgicc", "-o" + SRGB, os.path.join(out, "tagged.jpg"), os.path.join(out, "twin.jpg")], check=True)
    subprocess.run(["tificc", "-i" + ADOBE, "-o" + SRGB, os.path.join(out, "tagged.tif"), os.path.join(out, "twin.tif")],
                   check=True)
    def images(jpg, tif):
        return ('<Path Data="%s"><Path.Fill><ImageBrush ImageSource="/Resources/%s" ViewboxUnits="Absolute" '
                'ViewportUnits="Absolute" Viewbox="0,0,64,48" Viewport="16,16,128,96" TileMode="None"/></Path.Fill></Path>'
                '<Path Data="%s"><Path.Fill><ImageBrush ImageSource="/Resources/%s" ViewboxUnits="Absolute" '
                'ViewportUnits="Absolute" Viewbox="0,0,64,48" Viewport="160,112,128,96" TileMode="None"/></Path.Fill></Path>'
                % (rect(16, 16, 128, 96), jpg, rect(160, 112, 128, 96), tif))
    for name, jpg, tif in (("tagged", "tagged.jpg", "tagged.tif"), ("untagged", "twin.jpg", "twin.tif")):
        scenes.write_xps(os.path.join(out, name + ".xps"), images(jpg, tif), markup=lambda b: b,
                         parts={"Resources/" + jpg: open(os.path.join(out, jpg), "rb").read(),
                                "Resources/" + tif: open(os.path.join(out, tif), "rb").read()},
                         types={"jpg": "image/jpeg", "tif": "image/tiff"})


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, body in PAGES.items():
        scenes.write_xps(os.path.join(out, name + ".xps"), body, markup=lambda b: b)
    glyph_page(out)
    image_page(out)
    gs_image_pdf(out)
    colour_pages(out)


if __name__ == "__main__":
    main()
