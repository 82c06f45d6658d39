#!/usr/bin/python3
"""Reads image files with an independent decoder (PIL) for the encoder tests.

  image_peer.py info FILE            prints "frames=N dpi=X,Y mode=M size=WxH"
  image_peer.py rgb FILE FRAME OUT   writes frame FRAME as 8-bit RGB bytes
  image_peer.py grey FILE FRAME OUT  writes frame FRAME as 8-bit grey bytes
"""
import sys

from PIL import Image


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    img = Image.open(path)
    if cmd == "info":
        dpi = img.info.get("dpi", (0, 0))
        print("frames=%d dpi=%d,%d mode=%s size=%dx%d" % (
            getattr(img, "n_frames", 1), round(float(dpi[0])), round(float(dpi[1])),
            img.mode, img.size[0], img.size[1]))
        return
    img.seek(int(sys.argv[3]))
    with open(sys.argv[4], "wb") as out:
        out.write(img.convert("RGB" if cmd == "rgb" else "L").tobytes())


if __name__ == "__main__":
    main()
