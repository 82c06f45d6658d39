#!/usr/bin/python3
"""Writes multi-page XPS books for the function-interface tests: each book
holds two FixedDocuments of 3 to 10 pages in Letter, A4 and landscape sizes,
whose pages gather the scene generator's vector scenes and the brush pages.

Usage: books.py OUTDIR       (writes NAME.xps for each book below)
       books.py --pdf FILE   (a many-page PDF of strokes, curves and fills, for gs xpswrite)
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
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, documents in books().items():
        scenes.write_package(os.path.join(outdir, name + ".xps"), documents)


if __name__ == "__main__":
    main()
