#!/usr/bin/env python3
"""Independent model of the path-shortening rule, and a generator of cases.

Rule: a path of at most `limit` characters is kept. Otherwise the file name
follows the last '/' or '\\'; its extension runs from its last dot; an
extension longer than limit - 18 is treated as no extension (it is hashed
with the stem). The directory (with its separator) is kept when the directory,
an 8-letter code and the extension fit in limit - 1 characters; otherwise the
path is kept up to the last separator at an index no greater than
limit - 19 - len(ext), and the rest of the directory becomes its 8-letter code
and a slash. The whole file name follows when it fits, else the code of the
stem and the extension. Codes are the ELF hash, 4-bit groups lowest first as
letters from 'A'.

Prints one case per line: limit, TAB, path, TAB, expected (all hex-encoded).
"""
import random
import sys


def elf_hash(data: bytes) -> int:
    h = 0
    for c in data:
        h = ((h << 4) + c) & 0xFFFFFFFF
        g = h & 0xF0000000
        if g:
            h ^= g >> 24
        h &= ~g & 0xFFFFFFFF
    return h


def code(data: bytes) -> bytes:
    h = elf_hash(data)
    return bytes(ord("A") + ((h >> (4 * i)) & 0xF) for i in range(8))


def shorten(path: bytes, limit: int) -> bytes:
    if len(path) <= limit:
        return path
    cap = limit - 1
    seps = [i for i, c in enumerate(path) if c in b"/\\"]
    sep = seps[-1] if seps else -1
    name = path[sep + 1:]
    dot = name.rfind(b".")
    stem, ext = (name[:dot], name[dot:]) if dot >= 0 else (name, b"")
    if len(ext) > cap - 17:
        stem, ext = name, b""
    if sep + 1 + 8 + len(ext) <= cap:
        head = path[:sep + 1]
    else:
        kmax = cap - 18 - len(ext)
        candidates = [i for i in seps if i < sep and i <= kmax]
        k = candidates[-1] if candidates else -1
        head = path[:k + 1] + code(path[k + 1:sep + 1]) + b"/"
    if len(head) + len(name) <= cap:
        return head + name
    return head + code(stem) + ext


def cases():
    rnd = random.Random(20261231)
    limit = 260
    out = []

    def seg(n, alphabet="abcdefghij"):
        return "".join(rnd.choice(alphabet) for _ in range(n))

    def path_of_length(n, sep="/", ext=".png"):
        # /dir/dir/.../file.ext of exactly n characters
        p = ""
        while len(p) + 20 < n - len(ext):
            p += sep + seg(rnd.randint(3, 40))
        p += sep
        stem_len = n - len(p) - len(ext)
        return p + seg(max(stem_len, 1)) + ext

    for n in (limit - 1, limit, limit + 1, limit + 2, 300, 600, 1200):
        for sep in ("/", "\\"):
            out.append((limit, path_of_length(n, sep)))
    # A directory longer than the budget with no separator in it.
    out.append((limit, "/" + seg(400) + "/file.xml"))
    out.append((limit, seg(400) + "/file.xml"))
    out.append((limit, "rel/" + seg(300) + "/x/file.xml"))
    # Long file names under short and long directories.
    out.append((limit, "/a/b/" + seg(300) + ".jpg"))
    out.append((limit, "/a/b/" + seg(250) + ".jpeg"))
    out.append((limit, "/" + seg(200) + "/" + seg(80) + ".ttf"))
    # Names without dot, without separator, both.
    out.append((limit, "/docs/" + seg(300)))
    out.append((limit, seg(300) + ".odttf"))
    out.append((limit, seg(300)))
    out.append((limit, "." + seg(300)))
    # Long extensions around the point where they stop fitting.
    for e in (200, 240, 241, 242, 243, 250, 251, 252, 259, 260, 300):
        out.append((limit, "/x/stem." + seg(e - 1)))
        out.append((limit, "/" + seg(120) + "/" + seg(40) + "/stem." + seg(e - 1)))
        out.append((limit, "stem." + seg(e - 1)))
    out.append((limit, "/dir/name." + seg(299) + "/"))  # trailing separator
    out.append((limit, "/dir.with.dots/" + seg(300)))
    # Random paths of many shapes and a few small limits.
    for _ in range(400):
        parts = [seg(rnd.randint(0, 90), "ab./\\") for _ in range(rnd.randint(1, 8))]
        p = rnd.choice(["/", "", "\\", "C:\\"]) + "/".join(parts)
        out.append((rnd.choice([limit, limit, 40, 30, 20, 19, 260, 1000]), p))
    return out


def main():
    for limit, p in cases():
        b = p.encode()
        r = shorten(b, limit)
        assert len(r) <= limit, (limit, p, r)
        if len(b) > limit:
            assert len(r) <= limit - 1, (limit, p, r)
        sys.stdout.write("%d\t%s\t%s\n" % (limit, b.hex(), r.hex()))


if __name__ == "__main__":
    main()
