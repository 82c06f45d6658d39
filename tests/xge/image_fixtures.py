#!/usr/bin/python3
"""Makes image fixtures and their reference decodes for the decoder tests.

  image_fixtures.py OUTDIR ICCDIR

For every fixture NAME it writes NAME (the file), NAME.ref (the expected
8-bit pixels, top row first, in the decoder's channel layout) and NAME.info
("channels TOLERANCE"). References come from independent decoders: PIL,
djpeg, ffmpeg (16-bit PNG), jpgicc and tificc (colour-managed files).
PNG files are written here byte by byte so that every colour type and depth
is covered; the other formats come from cjpeg, ImageMagick and libtiff-tools.
"""
import os
import struct
import subprocess
import sys
import zlib

import numpy as np
from PIL import Image

OUT = sys.argv[1]
ICC = sys.argv[2]
W, H = 61, 37


def path(name):
    return os.path.join(OUT, name)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def save(name, ref, channels, tolerance=0):
    with open(path(name) + ".ref", "wb") as f:
        f.write(np.ascontiguousarray(ref, dtype=np.uint8).tobytes())
    with open(path(name) + ".info", "w") as f:
        f.write("%d %g\n" % (channels, tolerance))


def base_rgb():
    y, x = np.mgrid[0:H, 0:W]
    rng = np.random.default_rng(7)
    img = np.stack([x * 255 // (W - 1), y * 255 // (H - 1), (x + y) * 255 // (W + H - 2)], axis=2)
    img = img + rng.integers(-4, 5, size=img.shape)
    return np.clip(img, 0, 255).astype(np.uint8)


def write_ppm(name, rgb):
    with open(path(name), "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (rgb.shape[1], rgb.shape[0]))
        f.write(rgb.tobytes())


def read_pnm(name):
    data = open(path(name), "rb").read()
    fields, i = [], 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    w, h = int(fields[1]), int(fields[2])
    ch = 3 if fields[0] == b"P6" else 1
    return np.frombuffer(data[i + 1:i + 1 + w * h * ch], dtype=np.uint8).reshape(h, w, ch)


def pil(name, mode):
    return np.asarray(Image.open(path(name)).convert(mode))


# ---------------------------------------------------------------- PNG

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pack_row(values, depth):
    if depth >= 8:
        return values.astype(">u2" if depth == 16 else np.uint8).tobytes()
    per = 8 // depth
    v = np.concatenate([values.astype(np.uint8), np.zeros((-len(values)) % per, np.uint8)])
    v = v.reshape(-1, per)
    out = np.zeros(len(v), np.uint8)
    for k in range(per):
        out |= v[:, k] << (8 - depth * (k + 1))
    return out.tobytes()


def write_png(name, samples, colour_type, depth, extra=b""):
    """samples: H x W x channels of sample values at `depth` bits."""
    h, w = samples.shape[:2]
    raw = b"".join(b"\0" + pack_row(samples[y].reshape(-1), depth) for y in range(h))
    ihdr = struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0, 0)
    with open(path(name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ffmpeg16(name, fmt, channels):
    out = path(name) + ".ff"
    run("ffmpeg", "-v", "error", "-y", "-i", path(name), "-f", "rawvideo", "-pix_fmt", fmt, out)
    v = np.frombuffer(open(out, "rb").read(), dtype=">u2").reshape(H, W, channels)
    return (v >> 8).astype(np.uint8)


def png_fixtures(rgb):
    grey = (rgb[:, :, 0].astype(int) * 3 + rgb[:, :, 1] * 5 + rgb[:, :, 2] * 2) // 10
    alpha = (np.arange(W)[None, :] * 255 // (W - 1) + np.zeros((H, 1), int)).astype(int)
    rgb16 = rgb.astype(int) * 257 + 3
    for depth in (1, 2, 4, 8):
        g = grey >> (8 - depth)
        write_png("g%d.png" % depth, g[:, :, None], 0, depth)
        save("g%d.png" % depth, pil("g%d.png" % depth, "RGB"), 3)
        pal = np.stack([np.linspace(0, 255, 1 << depth)] * 3, axis=1).astype(np.uint8)
        pal[:, 1] = 255 - pal[:, 1]
        write_png("p%d.png" % depth, g[:, :, None], 3, depth, chunk(b"PLTE", pal.tobytes()))
        save("p%d.png" % depth, pil("p%d.png" % depth, "RGB"), 3)
    # Palette with transparency entries, grey and RGB with a tRNS colour.
    pal = np.stack([np.arange(256)] * 3, axis=1).astype(np.uint8)
    trns = bytes(range(0, 256, 2))
    write_png("p8t.png", grey[:, :, None], 3, 8, chunk(b"PLTE", pal.tobytes()) + chunk(b"tRNS", trns))
    save("p8t.png", pil("p8t.png", "RGBA"), 4)
    key = int(grey[5, 5])
    write_png("g8t.png", grey[:, :, None], 0, 8, chunk(b"tRNS", struct.pack(">H", key)))
    save("g8t.png", pil("g8t.png", "RGBA"), 4)
    k = rgb[3, 3]
    write_png("rgb8t.png", rgb, 2, 8, chunk(b"tRNS", struct.pack(">HHH", *map(int, k))))
    save("rgb8t.png", pil("rgb8t.png", "RGBA"), 4)
    write_png("rgb8.png", rgb, 2, 8)
    save("rgb8.png", rgb, 3)
    write_png("ga8.png", np.stack([grey, alpha], axis=2), 4, 8)
    save("ga8.png", pil("ga8.png", "RGBA"), 4)
    write_png("rgba8.png", np.concatenate([rgb, alpha[:, :, None]], axis=2), 6, 8)
    save("rgba8.png", pil("rgba8.png", "RGBA"), 4)
    # 16-bit: references through ffmpeg.
    write_png("g16.png", (grey * 257 + 5)[:, :, None], 0, 16)
    g = ffmpeg16("g16.png", "gray16be", 1)
    save("g16.png", np.concatenate([g, g, g], axis=2), 3, 1)
    write_png("rgb16.png", rgb16, 2, 16)
    save("rgb16.png", ffmpeg16("rgb16.png", "rgb48be", 3), 3, 1)
    write_png("rgba16.png", np.concatenate([rgb16, (alpha * 257)[:, :, None]], axis=2), 6, 16)
    save("rgba16.png", ffmpeg16("rgba16.png", "rgba64be", 4), 4, 1)
    ga = ffmpeg16("rgba16.png", "rgba64be", 4)  # alpha as decoded
    write_png("ga16.png", np.stack([grey * 257, alpha * 257], axis=2), 4, 16)
    g = ffmpeg16("ga16.png", "ya16be", 2)
    save("ga16.png", np.concatenate([g[:, :, :1]] * 3 + [g[:, :, 1:]], axis=2), 4, 1)
    del ga
    # Adam7 through ImageMagick.
    run("convert", path("rgb8.png"), "-interlace", "PNG", path("adam7.png"))
    save("adam7.png", pil("adam7.png", "RGB"), 3)
    # Resolution chunks.
    for dpi, ppm in ((300, 11811), (72, 2835)):
        write_png("phys%d.png" % dpi, rgb, 2, 8, chunk(b"pHYs", struct.pack(">IIB", ppm, ppm, 1)))
        save("phys%d.png" % dpi, rgb, 3)
    # An embedded profile: the same sRGB profile the engine converts into.
    icc = open(os.path.join(ICC, "sRGB.icc"), "rb").read()
    iccp = chunk(b"iCCP", b"sRGB\0\0" + zlib.compress(icc))
    write_png("rgb8icc.png", rgb, 2, 8, iccp)
    save("rgb8icc.png", rgb, 3, 2)
    write_png("g8icc.png", grey[:, :, None], 0, 8, iccp)
    save("g8icc.png", pil("g8icc.png", "RGB"), 3)


# ---------------------------------------------------------------- JPEG

def jpeg_fixtures(rgb):
    write_ppm("base.ppm", rgb)
    for name, args in (("base.jpg", []), ("prog.jpg", ["-progressive"]), ("rst.jpg", ["-restart", "1"]),
                       ("grey.jpg", ["-grayscale"])):
        run("cjpeg", "-quality", "85", *args, "-outfile", path(name), path("base.ppm"))
        run("djpeg", "-pnm", "-outfile", path(name) + ".pnm", path(name))
        ref = read_pnm(name + ".pnm")
        if ref.shape[2] == 1:
            ref = np.concatenate([ref] * 3, axis=2)
        save(name, ref, 3)
    # Adobe CMYK: PIL reports the inks; the file stores them inverted.
    run("convert", path("base.ppm"), "-colorspace", "CMYK", path("cmyk.jpg"))
    ink = np.asarray(Image.open(path("cmyk.jpg"))).astype(int)
    stored = 255 - ink
    k = stored[:, :, 3:4]
    ref = 255 - np.minimum(255, (255 - k) + ((k * (255 - stored[:, :, :3])) >> 8))
    save("cmyk.jpg", ref, 3)
    # An AdobeRGB-tagged file against jpgicc's conversion to sRGB.
    adobe = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"
    run("cjpeg", "-quality", "95", "-icc", adobe, "-outfile", path("adobe.jpg"), path("base.ppm"))
    run("jpgicc", "-q", "100", "-o", os.path.join(ICC, "sRGB.icc"), path("adobe.jpg"), path("adobe.ref.jpg"))
    run("djpeg", "-pnm", "-outfile", path("adobe.ref.pnm"), path("adobe.ref.jpg"))
    save("adobe.jpg", read_pnm("adobe.ref.pnm"), 3, 40)


# ---------------------------------------------------------------- TIFF

def tiff_fixtures(rgb):
    Image.fromarray(rgb).save(path("rgb.tif"))
    save("rgb.tif", np.concatenate([rgb, np.full((H, W, 1), 255, np.uint8)], axis=2), 4)
    for name, args in (("lzw.tif", ["-c", "lzw"]), ("zip.tif", ["-c", "zip"]), ("tiled.tif", ["-t"]),
                       ("jpeg.tif", ["-c", "jpeg:r"])):
        run("tiffcp", *args, path("rgb.tif"), path(name))
        save(name, np.concatenate([pil(name, "RGB"), np.full((H, W, 1), 255, np.uint8)], axis=2), 4,
             40 if name == "jpeg.tif" else 0)
    run("tiffcp", path("rgb.tif"), path("botleft.tif"))
    run("tiffset", "-s", "274", "4", path("botleft.tif"))
    save("botleft.tif", np.concatenate([rgb[::-1], np.full((H, W, 1), 255, np.uint8)], axis=2), 4)
    alpha = (np.arange(W)[None, :] * 255 // (W - 1) + np.zeros((H, 1), int)).astype(np.uint8)
    Image.fromarray(np.concatenate([rgb, alpha[:, :, None]], axis=2), "RGBA").save(path("rgba.tif"))
    # libtiff's RGBA reader premultiplies unassociated alpha.
    ref = pil("rgba.tif", "RGBA").astype(int)
    ref[:, :, :3] = (ref[:, :, :3] * ref[:, :, 3:] + 127) // 255
    save("rgba.tif", ref, 4)
    bw = Image.fromarray(rgb).convert("L").point(lambda v: 255 if v > 120 else 0).convert("1")
    bw.save(path("bw.tif"))
    run("tiffcp", "-c", "g4", path("bw.tif"), path("g4.tif"))
    g = pil("g4.tif", "L")[:, :, None]
    save("g4.tif", np.concatenate([g, g, g, np.full((H, W, 1), 255, np.uint8)], axis=2), 4)
    run("tiffcp", path("rgb.tif"), path("g4.tif"), path("multi.tif"))
    save("multi.tif", np.concatenate([rgb, np.full((H, W, 1), 255, np.uint8)], axis=2), 4)
    # Separated: inks stored as they are, converted through the default CMYK profile.
    ink = np.asarray(Image.fromarray(rgb).convert("CMYK"))
    Image.fromarray(ink, "CMYK").save(path("cmyk.tif"))
    run("tificc", "-c3", "-i", os.path.join(ICC, "SWOP.icc"), "-o", os.path.join(ICC, "sRGB.icc"),
        path("cmyk.tif"), path("cmyk.ref.tif"))
    save("cmyk.tif", pil("cmyk.ref.tif", "RGB"), 3, 35)


def main():
    rgb = base_rgb()
    png_fixtures(rgb)
    jpeg_fixtures(rgb)
    tiff_fixtures(rgb)


if __name__ == "__main__":
    main()
