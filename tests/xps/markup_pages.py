#!/usr/bin/python3
"""Writes one-page XPS packages of brush-element markup for the markup peer
tests (NAME.xps for each page below).

Usage: markup_pages.py OUTDIR
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xge"))
import scenes  # noqa: E402


def stops(*pairs):
    return "".join('<GradientStop Color="%s" Offset="%s"/>' % p for p in pairs)


def linear(start, end, spread, body, transform=None):
    t = ('<LinearGradientBrush.Transform><MatrixTransform Matrix="%s"/></LinearGradientBrush.Transform>' % transform
         if transform else "")
    return ('<LinearGradientBrush MappingMode="Absolute" StartPoint="%s" EndPoint="%s" SpreadMethod="%s">%s'
            '<LinearGradientBrush.GradientStops>%s</LinearGradientBrush.GradientStops></LinearGradientBrush>'
            % (start, end, spread, t, body))


def radial(center, origin, rx, ry, spread, body):
    return ('<RadialGradientBrush MappingMode="Absolute" Center="%s" GradientOrigin="%s" RadiusX="%s" RadiusY="%s" '
            'SpreadMethod="%s"><RadialGradientBrush.GradientStops>%s</RadialGradientBrush.GradientStops>'
            '</RadialGradientBrush>' % (center, origin, rx, ry, spread, body))


def filled(data, brush):
    return '<Path Data="%s"><Path.Fill>%s</Path.Fill></Path>' % (data, brush)


RECT = "M 20,20 L 300,20 300,220 20,220 Z"
TWO = stops(("#FFD02020", 0), ("#FF2040D0", 1))
THREE = stops(("#FFF09010", 0), ("#FF20A040", 0.5), ("#FF101010", 1))

PAGES = {
    "linear_pad": filled(RECT, linear("60,40", "260,200", "Pad", TWO)),
    "linear_reflect": filled(RECT, linear("120,100", "180,140", "Reflect", THREE)),
    "linear_transform": filled(RECT, linear("0,0", "100,0", "Pad", THREE, "0.7,0.7,-0.7,0.7,100,60")),
    "radial_centre": filled(RECT, radial("160,120", "160,120", 120, 80, "Pad", THREE)),
    "radial_inside": filled(RECT, radial("160,120", "200,130", 120, 90, "Pad", TWO)),
    "radial_reflect": filled(RECT, radial("160,120", "160,120", 40, 40, "Reflect", TWO)),
    "gradient_stroke": '<Path Data="M 40,40 C 120,-20 200,260 280,120" StrokeThickness="12"><Path.Stroke>%s'
                       '</Path.Stroke></Path>' % linear("40,0", "280,0", "Pad", THREE),
    "solid_opacity": '<Canvas>%s<Path Data="M 100,60 L 300,60 300,200 100,200 Z"><Path.Fill><SolidColorBrush '
                     'Color="#FF2040D0" Opacity="0.5"/></Path.Fill></Path></Canvas>' % filled(
                         "M 20,20 L 200,20 200,160 20,160 Z", '<SolidColorBrush Color="#FFD02020"/>'),
}


FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

GLYPHS = ('<Glyphs Fill="#FF101010" FontUri="/Resources/DejaVuSans.ttf" FontRenderingEmSize="24" OriginX="20" '
          'OriginY="50" UnicodeString="Markup glyphs, 24 px"/>'
          '<Glyphs Fill="#FFD02020" FontUri="/Resources/DejaVuSans.ttf" FontRenderingEmSize="40" OriginX="20" '
          'OriginY="110" UnicodeString="Wide" Indices=";,90;,80;,70"/>'
          '<Glyphs FontUri="/Resources/DejaVuSans.ttf" FontRenderingEmSize="18" OriginX="0" OriginY="0" '
          'RenderTransform="0.9,0.4,-0.4,0.9,160,140" UnicodeString="Turned text"><Glyphs.Fill>%s</Glyphs.Fill>'
          '</Glyphs>' % linear("0,0", "100,0", "Pad", TWO))


def image_page(tile, viewport):
    return ('<Path Data="M 10,10 L 310,10 310,230 10,230 Z"><Path.Fill><ImageBrush ImageSource="/Resources/pattern.png" '
            'ViewboxUnits="Absolute" ViewportUnits="Absolute" Viewbox="0,0,40,30" Viewport="%s" TileMode="%s"/>'
            '</Path.Fill></Path>' % (viewport, tile))


IMAGES = {
    "image_none": image_page("None", "40,30,200,150"),
    "image_tile": image_page("Tile", "10,10,40,30"),
    "image_flipxy": image_page("FlipXY", "10,10,40,30"),
}


def pattern_png(path):
    from PIL import Image
    im = Image.new("RGBA", (40, 30))
    for y in range(30):
        for x in range(40):
            im.putpixel((x, y), (x * 6, y * 8, 255 - x * 3, 255 if (x // 10 + y // 10) % 2 else 160))
    im.save(path, dpi=(96, 96))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    png = os.path.join(out, "pattern.png")
    pattern_png(png)
    with open(png, "rb") as f:
        data = f.read()
    for name, body in IMAGES.items():
        scenes.write_xps(os.path.join(out, name + ".xps"), body, markup=lambda b: b,
                         parts={"Resources/pattern.png": data}, types={"png": "image/png"})
    for name, body in PAGES.items():
        scenes.write_xps(os.path.join(out, name + ".xps"), body, markup=lambda b: b)
    with open(FONT, "rb") as f:
        font = f.read()
    scenes.write_xps(os.path.join(out, "glyphs.xps"), GLYPHS, markup=lambda b: b,
                     parts={"Resources/DejaVuSans.ttf": font}, types={"ttf": "application/vnd.ms-opentype"})


if __name__ == "__main__":
    main()
