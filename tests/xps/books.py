#!/usr/bin/python3
"""Writes multi-page XPS books for the function-interface tests: each book
holds two FixedDocuments of 3 to 10 pages in Letter, A4 and landscape sizes,
whose pages gather the scene generator's vector scenes and the brush pages.

Usage: books.py OUTDIR            (writes NAME.xps for each book below)
       books.py --pdf FILE        (a many-page PDF of strokes, curves and fills, for gs xpswrite)
       books.py --broken OUTDIR   (damaged packages: NAME.xps for each case of broken())
       books.py --image-pdfs DIR  (image_red.pdf and image_blue.pdf: one image each, for gs xpswrite)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "xge"))
sys.path.insert(0, HERE)
import scenes  # noqa: E402
import markup_pages  # noqa: E402

LETTER = (816, 1056)
A4 = (793.7, 1122.5)
LANDSCAPE = (1056, 816)
XPS_NS = "http://schemas.microsoft.com/xps/2005/06"
MC_NS = "http://schemas.openxmlformats.org/markup-compatibility/2006"

def fixed_page(size, body, extra=""):
    return ('<FixedPage xmlns="%s" Width="%s" Height="%s" xml:lang="en"%s>\n%s\n</FixedPage>\n'
            % (XPS_NS, scenes.num(size[0]), scenes.num(size[1]), extra, body))


def alternate_page(size, body):
    """The page inside mc:AlternateContent: a Choice needing an unknown namespace, then the Fallback."""
    return ('<mc:AlternateContent xmlns:mc="%s" xmlns:v9="urn:unknown-v9">'
            '<mc:Choice Requires="v9"><FixedPage xmlns="%s" Width="100" Height="100"/></mc:Choice>'
            '<mc:Fallback>%s</mc:Fallback></mc:AlternateContent>\n' % (MC_NS, XPS_NS, fixed_page(size, body)))


def placed(body, x, y, scale=1.0):
    return '<Canvas RenderTransform="%s,0,0,%s,%s,%s">%s</Canvas>' % (
        scenes.num(scale), scenes.num(scale), scenes.num(x), scenes.num(y), body)


def grid(bodies, size):
    """Up to six 320 x 240 pieces in two columns."""
    out = []
    for i, b in enumerate(bodies):
        out.append(placed(b, 40 + (i % 2) * (size[0] - 400), 40 + (i // 2) * 280))
    return "".join(out)


def scene_bodies():
    s = scenes.scenes()
    return [scenes.markup(s[name]) for name in scenes.PEER_SCENES]


def brush_bodies():
    return list(markup_pages.PAGES.values())


def books():
    vec = scene_bodies()
    brushes = brush_bodies()
    out = {}
    # Letter and A4 vector pages, then landscape brush pages.
    doc1 = [fixed_page(LETTER, grid(vec[i:i + 6], LETTER)) for i in range(0, len(vec), 6)]
    doc1.append(fixed_page(A4, grid(vec[::2][:6], A4)))
    doc1.append(alternate_page(LETTER, grid(vec[1::2][:6], LETTER)))
    doc2 = [fixed_page(LANDSCAPE, grid(brushes[i:i + 4], LANDSCAPE)) for i in range(0, len(brushes), 4)]
    doc2.append(fixed_page(A4, grid([vec[3], brushes[0], vec[7]], A4), ' ContentBox="20,20,700,1000"'))
    out["book_vectors"] = [doc1, doc2]
    # Three to ten pages each.
    doc3 = [fixed_page(LETTER if i % 2 else A4, grid([vec[(i + k) % len(vec)] for k in range(4)], LETTER))
            for i in range(10)]
    doc4 = [fixed_page(LANDSCAPE, grid([brushes[i % len(brushes)], vec[i]], LANDSCAPE)) for i in range(3)]
    out["book_long"] = [doc3, doc4]
    return out


def package_bytes(documents, parts=None):
    """A package's entries as (name, bytes) pairs in archive order."""
    import io
    import zipfile
    buf = io.BytesIO()
    scenes.write_package(buf, documents, parts)
    with zipfile.ZipFile(io.BytesIO(buf.getvalue())) as z:
        return [(i.filename, z.read(i.filename)) for i in z.infolist()]


def write_entries(filename, entries, method=None):
    import warnings
    import zipfile
    warnings.simplefilter("ignore")  # duplicate names are meant
    with zipfile.ZipFile(filename, "w", method or zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)


def broken():
    """name -> (kind, payload): kind "entries" gives (name, bytes) pairs, "bytes" the whole file."""
    import zlib
    good_body = scenes.markup(scenes.scenes()["fill_rules"])
    good = fixed_page((320, 240), good_body)
    docs = [[good, good, good]]
    base = package_bytes(docs)
    out = {}

    def replaced(name, data, entries=None):
        entries = list(entries or base)
        found = False
        for i, (n, _) in enumerate(entries):
            if n == name:
                entries[i] = (n, data)
                found = True
        if not found:
            entries.append((name, data))
        return ("entries", entries)

    def page(body, size=(320, 240), extra=""):
        return fixed_page(size, body, extra).encode()

    page2 = "Documents/1/Pages/2.fpage"
    rels_head = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">')
    fixed = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation"
    out["no_sequence"] = replaced("_rels/.rels", (rels_head + "</Relationships>").encode())
    out["sequence_absent"] = ("entries", [e for e in base if e[0] != "FixedDocSeq.fdseq"])
    out["page_absent"] = ("entries", [e for e in base if e[0] != page2])
    for name, rel in {
            "rels_no_type": '<Relationship Target="/FixedDocSeq.fdseq" Id="R0"/>',
            "rels_no_target": '<Relationship Type="%s" Id="R0"/>' % fixed,
            "rels_external": '<Relationship Type="%s" Target="http://example.invalid/x.fdseq" TargetMode="External" '
                             'Id="R0"/>' % fixed,
            "rels_dangling": '<Relationship Type="%s" Target="/nowhere.fdseq" Id="R0"/>' % fixed,
            "rels_self": '<Relationship Type="%s" Target="/_rels/.rels" Id="R0"/>' % fixed}.items():
        out[name] = replaced("_rels/.rels", (rels_head + rel + "</Relationships>").encode())
    out["image_absent"] = replaced(page2, page('<Path Data="M 0,0 L 100,0 100,100 Z"><Path.Fill><ImageBrush '
                                               'ImageSource="/Resources/absent.png" Viewbox="0,0,10,10" '
                                               'ViewboxUnits="Absolute" Viewport="0,0,50,50" ViewportUnits="Absolute"'
                                               '/></Path.Fill></Path>'))
    out["font_absent"] = replaced(page2, page('<Glyphs FontUri="/Resources/absent.ttf" FontRenderingEmSize="20" '
                                              'OriginX="10" OriginY="40" UnicodeString="gone" Fill="#FF000000"/>'))
    out["dictionary_absent"] = replaced(page2, page('<FixedPage.Resources><ResourceDictionary '
                                                    'Source="/Resources/absent.dict"/></FixedPage.Resources>'
                                                    + good_body))
    out["unclosed_markup"] = replaced(page2, page(good_body)[:-40])
    out["wrong_root"] = replaced(page2, ('<Canvas xmlns="%s">%s</Canvas>' % (XPS_NS, good_body)).encode())
    out["properties_out_of_order"] = replaced(page2, page(
        '<Path><Path.Fill><SolidColorBrush Color="#FF0000FF"/></Path.Fill><Path.Data><PathGeometry>'
        '<PathFigure StartPoint="0,0"><PolyLineSegment Points="100,0 100,100"/></PathFigure></PathGeometry>'
        '</Path.Data><Path.RenderTransform><MatrixTransform Matrix="1,0,0,1,5,5"/></Path.RenderTransform></Path>'))
    out["unknown_elements"] = replaced(page2, page('<Blob a="1"><Path Data="M 0,0 L 9,9"/></Blob>' + good_body))
    out["size_1e9"] = replaced(page2, page(good_body, (1e9, 1e9)))
    out["size_nan"] = replaced(page2, page(good_body).replace(b'Width="320"', b'Width="NaN"'))
    out["resources_recursive"] = replaced(page2, page(
        '<FixedPage.Resources><ResourceDictionary><SolidColorBrush x:Key="a" Color="{StaticResource a}" '
        'xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml"/></ResourceDictionary></FixedPage.Resources>'
        '<Path Data="M 0,0 L 50,0 50,50 Z" Fill="{StaticResource a}"/>'))
    out["duplicate_names"] = ("entries", base + [(page2, page('<Path Data="M 0,0 L 9,9 0,9 Z" Fill="#FFFF0000"/>'))])
    # Interleaved pieces of the second page with the middle piece missing.
    text = page(good_body)
    third = len(text) // 3
    pieces = [e for e in base if e[0] != page2] + [
        (page2 + "/[0].piece", text[:third]), (page2 + "/[2].last.piece", text[2 * third:])]
    out["pieces_with_gaps"] = ("entries", pieces)
    # A part of 1 GiB of zeros, and one whose header declares 4 GiB.
    zeros = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = bytes(1 << 24)
    bomb = b"".join(zeros.compress(chunk) for _ in range(64)) + zeros.flush()
    out["bomb_1gib"] = ("bomb", (base, page2, bomb, 1 << 30))
    out["bomb_declared_4gib"] = ("bomb", (base, page2, zlib.compress(page(good_body))[2:-4], 0xFFFFFFFF))
    # The whole package cut short.
    import io
    whole = io.BytesIO()
    write_entries(whole, base)
    data = whole.getvalue()
    for pct in (10, 50, 90):
        out["cut_%d" % pct] = ("bytes", data[:len(data) * pct // 100])
    return out


def write_bomb(filename, entries, name, deflated, size):
    """The entries, with name replaced by a raw deflate stream whose headers claim size bytes."""
    import struct
    import zlib
    blobs, central = [], []
    offset = 0
    for n, data in entries:
        if n == name:
            body, method, crc, usize = deflated, 8, 0, size & 0xFFFFFFFF
        else:
            body, method, crc, usize = data, 0, zlib.crc32(data), len(data)
        nb = n.encode()
        local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0, crc, len(body), usize, len(nb), 0)
        blobs.append(local + nb + body)
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0, crc, len(body), usize,
                                   len(nb), 0, 0, 0, 0, 0, offset) + nb)
        offset += len(blobs[-1])
    cd = b"".join(central)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(central), len(central), len(cd), offset, 0)
    with open(filename, "wb") as f:
        f.write(b"".join(blobs) + cd + end)


def write_broken(outdir):
    for name, (kind, payload) in broken().items():
        path = os.path.join(outdir, name + ".xps")
        if kind == "entries":
            write_entries(path, payload)
        elif kind == "bytes":
            with open(path, "wb") as f:
                f.write(payload)
        else:
            write_bomb(path, *payload)


def image_pdfs(outdir):
    import cairo
    for name, colour in (("image_red", (0.9, 0.1, 0.1)), ("image_blue", (0.1, 0.2, 0.9))):
        s = cairo.PDFSurface(os.path.join(outdir, name + ".pdf"), 200, 200)
        c = cairo.Context(s)
        im = cairo.ImageSurface(cairo.FORMAT_RGB24, 16, 16)
        ic = cairo.Context(im)
        ic.set_source_rgb(*colour)
        ic.paint()
        ic.set_source_rgb(0.1, 0.8, 0.2)
        ic.rectangle(0, 0, 8, 8)
        ic.fill()
        c.scale(8, 8)
        c.set_source_surface(im, 2, 2)
        c.get_source().set_filter(cairo.FILTER_NEAREST)
        c.paint()
        s.finish()


def pdf_book(path):
    import cairo
    import markup_pdfs
    s = cairo.PDFSurface(path, 612, 792)
    c = cairo.Context(s)
    for i in range(6):
        for k in range(3):
            c.save()
            c.translate(20 + (i % 2) * 280, 20 + k * 250)
            c.scale(0.9, 0.9)
            [markup_pdfs.strokes, markup_pdfs.curves, markup_pdfs.fills][(k + i) % 3](c)
            c.restore()
        c.show_page()
    s.finish()


def main():
    if sys.argv[1] == "--pdf":
        pdf_book(sys.argv[2])
        return
    if sys.argv[1] == "--image-pdfs":
        image_pdfs(sys.argv[2])
        return
    if sys.argv[1] == "--broken":
        os.makedirs(sys.argv[2], exist_ok=True)
        write_broken(sys.argv[2])
        return
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, documents in books().items():
        scenes.write_package(os.path.join(outdir, name + ".xps"), documents)


if __name__ == "__main__":
    main()
