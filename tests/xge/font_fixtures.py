#!/usr/bin/python3
"""Font fixtures for the font engine tests.

  font_fixtures.py obfuscate SRC DIR GUID   DIR/GUID.odttf: SRC with its first 32 bytes
                                            XORed with the GUID's bytes in reverse order
  font_fixtures.py symbol DEST              a TrueType font with an MS Symbol map only
  font_fixtures.py tiny DEST                a TrueType font of three square glyphs
"""
import os
import sys


def obfuscate(src, folder, guid):
    digits = guid.replace("-", "")
    key = bytes.fromhex(digits)[::-1]
    data = bytearray(open(src, "rb").read())
    for i in range(min(32, len(data))):
        data[i] ^= key[i % 16]
    with open(os.path.join(folder, guid + ".odttf"), "wb") as f:
        f.write(data)


def build(dest, cmap, symbol):
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_4

    names = [".notdef", "box", "tri"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap)
    glyphs = {}
    for name in names:
        pen = TTGlyphPen(None)
        if name == "tri":
            pen.moveTo((100, 0))
            pen.qCurveTo((500, 900), (900, 0))
            pen.closePath()
        else:
            pen.moveTo((100, 0))
            pen.lineTo((100, 700))
            pen.lineTo((600, 700))
            pen.lineTo((600, 0))
            pen.closePath()
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (700, 100) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Fixture", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    if symbol:
        sub = cmap_format_4(4)
        sub.platformID, sub.platEncID, sub.language = 3, 0, 0
        sub.cmap = dict(cmap)
        fb.font["cmap"].tables = [sub]
    fb.save(dest)


def main(argv):
    if len(argv) == 5 and argv[1] == "obfuscate":
        obfuscate(argv[2], argv[3], argv[4])
    elif len(argv) == 3 and argv[1] == "symbol":
        build(argv[2], {0xF041: "box", 0xF042: "tri"}, True)
    elif len(argv) == 3 and argv[1] == "tiny":
        build(argv[2], {0x41: "box", 0x42: "tri"}, False)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
