#!/usr/bin/python3
"""Writes the reader bridge's test books and what the bridge must answer for them.

Usage: make_books.py OUTDIR [bench]   (bench: only the 20- and 500-page books)

Each BOOK.xps comes with BOOK.expect, lines of tab-separated fields:
  open N               OpenBook's result
  pages N              GetNumberPages (mutool run's countPages(), 0 where mutool refuses)
  props W H X Y CW CH  the page getters after OpenBook (page index 1's FixedPage)
  part NAME SHA1       an entry of the archive (paths without "fpage")
  page NAME FILE       GetPart(NAME) equals FILE's UTF-8 text
  block N FILE         GetPageBlocksXml(N, "") equals FILE's text; FILE "-" for null
"""
import hashlib
import io
import os
import re
import subprocess
import sys
import uuid
import zipfile
import zlib

from PIL import Image

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
WDLR = "Documents/1/Other/WDLR/"
FLOW = WDLR + "Flow/"
LETTER, A4, LANDSCAPE = (816, 1056), (793.76, 1122.56), (1056, 816)
DECL = '<?xml version="1.0" encoding="utf-8"?>\n'
FONT_GUID = "B3A4F1C2-5D6E-4F70-8192-A3B4C5D6E7F8"


def subset_font():
    import logging
    from fontTools import subset
    logging.getLogger("fontTools").setLevel(logging.ERROR)
    opts = subset.Options()
    font = subset.load_font(FONT, opts)
    sub = subset.Subsetter(opts)
    sub.populate(unicodes=range(0x20, 0x7F))
    sub.subset(font)
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def obfuscated(data, guid):
    key = bytes.fromhex(guid.replace("-", ""))[::-1]
    data = bytearray(data)
    for i in range(32):
        data[i] ^= key[i % 16]
    return bytes(data)


def image(fmt, color):
    img = Image.new("RGB", (48, 32), color)
    for x in range(48):
        img.putpixel((x, x % 32), (0, 0, 0))
    out = io.BytesIO()
    img.save(out, fmt)
    return out.getvalue()


def glyphs(font, x, y, text, size=18):
    return ('<Glyphs Fill="#FF000000" FontUri="%s" FontRenderingEmSize="%d" OriginX="%d" OriginY="%d" '
            'UnicodeString="%s"/>' % (font, size, x, y, text))


def page_markup(i, size, uris, pages_dir):
    """Page i: text in the plain or obfuscated font, an image, a link; Grid.Row numbers that the URI map
    turns into image sources; an emoji in a comment."""
    w, h = size
    font = "/Resources/DejaVuSans.ttf" if i % 2 == 0 else "/Resources/%s.odttf" % FONT_GUID
    img = uris[1 + i % 3]
    box = ' ContentBox="24,36,%g,%g"' % (w - 48, h - 72) if i == 1 else ""
    body = [
        '<Path Data="M 40,40 L %g,40 %g,%g 40,%g Z" Fill="#FFE8F0FF"/>' % (w - 40, w - 40, h - 40, h - 40),
        glyphs(font, 60, 100, "Page %d of the book" % (i + 1)),
        '<Path Data="M 60,140 L 220,140 220,260 60,260 Z">'
        '<Path.Fill><ImageBrush ImageSource="%s" Viewbox="0,0,48,32" ViewboxUnits="Absolute" '
        'Viewport="60,140,160,120" ViewportUnits="Absolute"/></Path.Fill></Path>' % img,
        '<Path Data="M 60,300 L 300,300 300,330 60,330 Z" Fill="#FF2040D0" '
        'FixedPage.NavigateUri="http://example.com/p%d"/>' % i,
        '<Canvas Grid.Row="%d"/>' % (1 + i % 3),
        '<!-- \U0001F600 -->',
    ]
    return ('<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="%g" Height="%g"%s xml:lang="en">\n'
            '%s\n</FixedPage>\n' % (w, h, box, "\n".join(body)))


def page_sizes(n):
    return [(LETTER, A4, LANDSCAPE)[i % 3] for i in range(n)]


def index_file(pages):
    """A page index file: self-closing elements, elements with children, ">" in quoted values."""
    out = ['<?xml version="1.0" encoding="utf-8"?>\n<Pages>']
    for p in pages:
        if p % 3 == 0:
            out.append('<Page PageIndex="%d" />' % p)
        elif p % 3 == 1:
            out.append('<Page PageIndex="%d" Title="a &gt; b"><Block><Run Text="x"/></Block></Page>' % p)
        else:
            out.append('<Page PageIndex="%d" Note="1 > 0" Mark="/>"><Run Text="p%d"/></Page>' % (p, p))
    out.append("</Pages>\n")
    return "\n".join(out)


def cut(text, p):
    key = '<Page PageIndex="%d"' % p
    s = text.find(key)
    if s < 0:
        return None
    i, q = s + len(key), None
    while i < len(text):
        c = text[i]
        if q:
            q = None if c == q else q
        elif c in "\"'":
            q = c
        elif c == ">":
            break
        i += 1
    if text[i - 1] == "/":
        return text[s:i + 1]
    e = text.find("</Page>", i + 1)
    return None if e < 0 else text[s:e + 7]


def uri_map(n):
    entries = ["/Resources/empty-entry-follows.png", "/Resources/i0.png", "/Resources/i1.jpg", "/Resources/i2.tif"]
    entries += ["/Resources/extra%d.png" % k for k in range(len(entries), n)]
    text = "<ArrayOfString>" + "".join("<string>%s</string>" % e for e in entries)
    text += "<string></string></ArrayOfString>\n"
    return text, entries + [""]


def mutool_pages(path):
    script = path + ".count.js"
    with open(script, "w") as f:
        f.write("var d = new Document(scriptArgs[0]); print(d.countPages());\n")
    r = subprocess.run(["mutool", "run", script, path], capture_output=True, text=True)
    os.remove(script)
    try:
        return int(r.stdout.strip().splitlines()[-1]) if r.returncode == 0 else 0
    except (ValueError, IndexError):
        return 0


class Book:
    def __init__(self, out, name):
        self.out, self.name = out, name
        self.entries = []  # (name, bytes, compress_type, level)
        self.expect = []
        self.sizes = []  # page sizes in order, for the render checks

    def add(self, name, data, method=zipfile.ZIP_DEFLATED, level=None):
        if isinstance(data, str):
            data = data.encode("utf-8")
        self.entries.append((name, data, method, level))

    def write(self, open_result, props=None, uris=None, blocks=None, page_texts=True):
        path = os.path.join(self.out, self.name + ".xps")
        probe = any(name == "Documents/1/Pages/2.fpage" for name, _, _, _ in self.entries)
        with zipfile.ZipFile(path, "w") as z:
            for name, data, method, level in self.entries:
                info = zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0))
                info.compress_type = method
                if level is not None:
                    z.writestr(info, data, compresslevel=level)
                else:
                    z.writestr(info, data)
        self.expect.append("open\t%d" % open_result)
        self.expect.append("pages\t%d" % mutool_pages(path))
        if props:
            self.expect.append("props\t" + " ".join("%g" % v for v in props))
        for i, (w, h) in enumerate(self.sizes):
            self.expect.append("size\t%d\t%g %g" % (i, w, h))
        for name, data, _, _ in self.entries:
            if "fpage" not in name:
                self.expect.append("part\t/%s\t%s" % (name, hashlib.sha1(data).hexdigest()))
            elif page_texts and uris is not None and name.endswith(".fpage"):
                text = re.sub(r'Grid\.Row="(\d+)"', lambda m: 'ImageSource="%s"' % uris[int(m.group(1))],
                              data.decode("utf-8"))
                # Without the probe page /Documents/1/Pages/2.fpage pages are read from /Pages.
                if name.startswith("Documents/1/Pages/") and not probe:
                    text = ""
                f = "%s.%s.txt" % (self.name, os.path.basename(name))
                open(os.path.join(self.out, f), "w", encoding="utf-8").write(text)
                self.expect.append("page\t/%s\t%s" % (name, f))
        for p, text in (blocks or {}).items():
            f = "-"
            if text is not None:
                f = "%s.block%d.xml" % (self.name, p)
                open(os.path.join(self.out, f), "w", encoding="utf-8").write(text)
            self.expect.append("block\t%d\t%s" % (p, f))
        with open(os.path.join(self.out, self.name + ".expect"), "w") as f:
            f.write("\n".join(self.expect) + "\n")


def package(book, n, pages_dir="Documents/1/Pages", fixed_rel=True, uris=None):
    sizes = page_sizes(n)
    book.sizes = sizes
    book.add("[Content_Types].xml",
             '<?xml version="1.0" encoding="UTF-8"?>\n'
             '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/>'
             '<Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/>'
             '<Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/>'
             '<Default Extension="ttf" ContentType="application/vnd.ms-opentype"/>'
             '<Default Extension="odttf" ContentType="application/vnd.ms-package.obfuscated-opentype"/>'
             '<Default Extension="png" ContentType="image/png"/><Default Extension="jpg" ContentType="image/jpeg"/>'
             '<Default Extension="tif" ContentType="image/tiff"/><Default Extension="xml" ContentType="text/xml"/>'
             '<Default Extension="struct" ContentType="application/vnd.ms-package.xps-documentstructure+xml"/>'
             '<Default Extension="bin" ContentType="application/octet-stream"/>'
             '</Types>')
    rel = ('<Relationship Type="http://schemas.microsoft.com/xps/2005/06/fixedrepresentation" '
           'Target="/FixedDocumentSequence.fdseq" Id="R0"/>' if fixed_rel else "")
    book.add("_rels/.rels", '<?xml version="1.0" encoding="UTF-8"?>\n'
             '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s'
             '</Relationships>' % rel)
    book.add("FixedDocumentSequence.fdseq",
             '<FixedDocumentSequence xmlns="http://schemas.microsoft.com/xps/2005/06">'
             '<DocumentReference Source="/Documents/1/FixedDocument.fdoc"/></FixedDocumentSequence>')
    book.add("Documents/1/FixedDocument.fdoc",
             '<FixedDocument xmlns="http://schemas.microsoft.com/xps/2005/06">' +
             "".join('<PageContent Source="/%s/%d.fpage"/>' % (pages_dir, i + 1) for i in range(n)) +
             '</FixedDocument>')
    book.add("Documents/1/_rels/FixedDocument.fdoc.rels",
             '<?xml version="1.0" encoding="UTF-8"?>\n'
             '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             '<Relationship Type="http://schemas.microsoft.com/xps/2005/06/documentstructure" '
             'Target="/Documents/1/Structure/DocStructure.struct" Id="S0"/></Relationships>')
    book.add("Documents/1/Structure/DocStructure.struct",
             '<DocumentStructure xmlns="http://schemas.microsoft.com/xps/2005/06/documentstructure">'
             '<DocumentStructure.Outline><DocumentOutline xml:lang="en">' +
             "".join('<OutlineEntry OutlineLevel="1" OutlineTarget="/%s/%d.fpage" Description="Page %d"/>'
                     % (pages_dir, i + 1, i + 1) for i in range(n)) +
             '</DocumentOutline></DocumentStructure.Outline></DocumentStructure>')
    for i in range(n):
        book.add("%s/%d.fpage" % (pages_dir, i + 1), page_markup(i, sizes[i], uris, pages_dir))
    font = subset_font()
    book.add("Resources/DejaVuSans.ttf", font)
    book.add("Resources/%s.odttf" % FONT_GUID, obfuscated(font, FONT_GUID))
    book.add("Resources/i0.png", image("PNG", (200, 40, 40)), zipfile.ZIP_STORED)
    book.add("Resources/i1.jpg", image("JPEG", (40, 160, 40)), zipfile.ZIP_STORED)
    book.add("Resources/i2.tif", image("TIFF", (40, 40, 200)))
    book.add("Documents/1/Metadata/core.xml", '<coreProperties><title>Reader test book \U0001F600</title>'
             '</coreProperties>')
    return sizes


def props_of(size, i):
    w, h = size
    return (w, h, 24, 36, w - 48, h - 72) if i == 1 else (w, h, 0, 0, w, h)


def reader_parts(book, n, sections=True, map_entries=4):
    text, uris = uri_map(map_entries)
    book.add(WDLR + "UriMap.xml", text)
    blocks = {}
    if sections:
        half = max(1, n // 2)
        ranges = [(0, half - 1, "a.xml"), (half, n - 1, "b.xml")] if n > 1 else [(0, 0, "a.xml")]
        book.add(FLOW + "Sections.xml", '<?xml version="1.0" encoding="utf-8"?>\n<Sections>' + "".join(
            '<PageRange Start="%d" End="%d" Source="%s"/>' % r for r in ranges) + "</Sections>\n")
        for first, last, name in ranges:
            index = index_file(range(first, last + 1))
            book.add(FLOW + name, index)
            for p in range(first, last + 1):
                blocks[p] = DECL + cut(index, p)
        blocks[n + 5] = DECL + '<Page PageIndex="%d" />' % (n + 5)
    else:
        blocks[0] = None
    book.add(WDLR + "Metadata.xml", "<Metadata><Title>Reader test</Title></Metadata>")
    book.add(WDLR + "zeros16385.bin", bytes(16385), zipfile.ZIP_DEFLATED, 1)
    book.add(WDLR + "zeros65537.bin", bytes(65537), zipfile.ZIP_DEFLATED, 6)
    same = ("The same bytes stored and deflated. " * 200).encode()
    book.add(WDLR + "same-stored.txt", same, zipfile.ZIP_STORED)
    book.add(WDLR + "same-deflated.txt", same, zipfile.ZIP_DEFLATED)
    return uris, blocks


def make(out, name, n, sections=True, pages_dir="Documents/1/Pages", fixed_rel=True, map_entries=4):
    book = Book(out, name)
    _, uris = uri_map(map_entries)
    sizes = package(book, n, pages_dir, fixed_rel, uris)
    uris, blocks = reader_parts(book, n, sections, map_entries)
    if not fixed_rel:
        open_result, props = 1, None
    elif sections:
        open_result = 1 if n > 1 else 0
        props = props_of(sizes[1], 1) if n > 1 else None
    else:
        open_result, props = 1, None
    book.write(open_result, props, uris, blocks)


def gs_book(out):
    import cairo
    pdf = os.path.join(out, "gs.pdf")
    surface = cairo.PDFSurface(pdf, 612, 792)
    ctx = cairo.Context(surface)
    for i in range(3):
        ctx.set_source_rgb(0.2, 0.3, 0.8)
        ctx.rectangle(72, 72, 200 + 50 * i, 100)
        ctx.fill()
        ctx.set_source_rgb(0, 0, 0)
        ctx.select_font_face("DejaVu Sans")
        ctx.set_font_size(24)
        ctx.move_to(72, 300)
        ctx.show_text("gs page %d" % (i + 1))
        ctx.show_page()
    surface.finish()
    base = os.path.join(out, "gs-base.xps")
    subprocess.run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=xpswrite", "-sOutputFile=" + base, pdf],
                   check=True)
    book = Book(out, "gs")
    with zipfile.ZipFile(base) as z:
        for info in z.infolist():
            book.add(info.filename, z.read(info.filename), info.compress_type)
    uris, blocks = reader_parts(book, 3)
    # gs pages carry no Grid.Row; their texts are served unchanged. The page
    # getters answer the second page's size.
    second = None
    for name, data, _, _ in book.entries:
        if name.endswith("/2.fpage"):
            m = re.search(rb'Width="([0-9.]+)" Height="([0-9.]+)"', data)
            w, h = float(m.group(1)), float(m.group(2))
            second = (w, h, 0, 0, w, h)
    for k in range(3):
        for name, data, _, _ in book.entries:
            if name.endswith("/%d.fpage" % (k + 1)):
                m = re.search(rb'Width="([0-9.]+)" Height="([0-9.]+)"', data)
                book.sizes.append((float(m.group(1)), float(m.group(2))))
    book.write(1, second, uris, blocks)
    os.remove(base)
    os.remove(pdf)


def red_book(out):
    """One Letter page: a #FF0000 rectangle from (200, 200) to (400, 500) on white."""
    book = Book(out, "red")
    _, uris = uri_map(4)
    package(book, 2, uris=uris)
    for i, (name, data, m, l) in enumerate(book.entries):
        if name.endswith(".fpage"):
            page = ('<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="816" Height="1056" '
                    'xml:lang="en"><Path Data="M 200,200 L 400,200 400,500 200,500 Z" Fill="#FFFF0000"/></FixedPage>')
            book.entries[i] = (name, page.encode(), m, l)
    book.sizes = [LETTER, LETTER]
    book.write(1, None, None, {})


def main(argv):
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    make(out, "book20", 20)
    make(out, "nofixed", 20, fixed_rel=False)
    make(out, "nosections", 4, sections=False)
    make(out, "onepage", 1)
    make(out, "pagesroot", 4, pages_dir="Pages")
    make(out, "map250", 4, map_entries=250)
    gs_book(out)
    red_book(out)




def patch_entry(data, name, method=None, usize=None, csize=None):
    """Rewrites fields of one entry's local and central headers."""
    data = bytearray(data)
    raw = name.encode()
    for sig, name_at, fields in ((b"PK\x03\x04", 30, (8, 18, 22)), (b"PK\x01\x02", 46, (10, 20, 24))):
        at = 0
        while True:
            at = data.find(sig, at)
            if at < 0:
                break
            if data[at + name_at:at + name_at + len(raw)] == raw:
                m, c, u = fields
                if method is not None:
                    data[at + m:at + m + 2] = method.to_bytes(2, "little")
                if csize is not None:
                    data[at + c:at + c + 4] = csize.to_bytes(4, "little")
                if usize is not None:
                    data[at + u:at + u + 4] = usize.to_bytes(4, "little")
            at += 4
    return bytes(data)


def bad_books(out):
    """Broken books: BOOK.xps with BOOK.bad naming the part to read and the code it must report."""
    good = open(os.path.join(out, "book20.xps"), "rb").read()
    write = lambda name, data: open(os.path.join(out, name + ".xps"), "wb").write(data)
    write("empty", b"")
    write("notzip", b"This is not a zip archive.\n" * 10)
    write("truncated", good[:len(good) * 6 // 10])

    def variant(name, extra, patch=None):
        book = Book(out, name)
        _, uris = uri_map(4)
        package(book, 3, uris=uris)
        reader_parts(book, 3)
        for entry in extra:
            book.add(*entry)
        path = os.path.join(out, name + ".xps")
        book.write(1, None, uris, {}, page_texts=False)
        if patch:
            data = open(path, "rb").read()
            for p in patch:
                data = patch_entry(data, *p[:1], **p[1])
            open(path, "wb").write(data)

    text = ("corruptible text " * 4000).encode()
    zeros = bytes(1 << 20)
    comp = zlib.compressobj(6, zlib.DEFLATED, -15)
    deflated = comp.compress(text) + comp.flush()
    variant("corrupt", [(WDLR + "corrupt.bin", text)])
    data = bytearray(open(os.path.join(out, "corrupt.xps"), "rb").read())
    at = data.find(deflated[:64])
    for k in range(40, 60):
        data[at + k] ^= 0x5A
    open(os.path.join(out, "corrupt.xps"), "wb").write(bytes(data))
    variant("bomb", [(WDLR + "bomb.bin", zeros)], [(WDLR + "bomb.bin", {"usize": 1000})])
    variant("cutpart", [(WDLR + "cut.bin", text)], [(WDLR + "cut.bin", {"csize": len(deflated) // 2})])
    variant("method12", [(WDLR + "bz.bin", text, zipfile.ZIP_BZIP2)])
    variant("unequal", [(WDLR + "unequal.bin", text, zipfile.ZIP_STORED)], [(WDLR + "unequal.bin", {"usize": 100})])
    variant("dotdot", [("../x", b"outside")])
    variant("badrewrite", [("Documents/1/Pages/bad1.fpage", '<FixedPage><Canvas Grid.Row="abc"/></FixedPage>'),
                           ("Documents/1/Pages/bad2.fpage", '<FixedPage><Canvas Grid.Row="99"/></FixedPage>'),
                           ("Documents/1/Pages/bad3.fpage", '<FixedPage><Canvas Grid.Row="-1"/></FixedPage>'),
                           ("Documents/1/Pages/bad4.fpage", '<FixedPage><Canvas Grid.Row="99999999999"/>'),
                           ("Documents/1/Pages/end.fpage", '<FixedPage></FixedPage><C Grid.Row="'),
                           ("Documents/1/Pages/many.fpage",
                            "<FixedPage>" + '<Canvas Grid.Row="2"/>' * 100000 + "</FixedPage>")])


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[2] == "bench":
        os.makedirs(sys.argv[1], exist_ok=True)
        make(sys.argv[1], "book20", 20)
        make(sys.argv[1], "book500", 500)
    else:
        main(sys.argv)
        bad_books(sys.argv[1])
