#!/usr/bin/env python3
"""Generates codec/decoder/decoder_tables.cpp (CAVLC code tables, macroblock
type tables and the CABAC 8x8 context increments) from the H.264 CSV tables.

Usage: tools/gen/decoder_tables.py [TABLE_DIR] [OUTPUT]
Defaults: tools/gen/data and codec/decoder/decoder_tables.cpp next to
this script's tree. The output is checked in; re-run after a table changes.
The VLC rows are lookup tables built from the code strings; every code is
checked to land on its own entry.
"""
import csv
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TABLES = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "data")
OUT = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "codec/decoder/decoder_tables.cpp")

KIND_TWO_LEVEL = 1
KIND_DIRECT = 2


def rows(name):
    with open(os.path.join(TABLES, name), newline="") as f:
        return list(csv.DictReader(f))


def build_row(codes, kind, bound, bits):
    """codes: list of (code string, value). Returns the entry list."""
    if kind == KIND_DIRECT:
        entries = [(0, 0)] * (1 << bits)
        for code, value in codes:
            assert len(code) <= bits, (code, bits)
            pad = bits - len(code)
            base = int(code, 2) << pad
            for i in range(1 << pad):
                assert entries[base + i] == (0, 0), code
                entries[base + i] = (value, len(code))
        return entries
    groups = bound + 1
    entries = [(0, 0)] * (groups << bits)
    for code, value in codes:
        lz = len(code) - len(code.lstrip("0"))
        z = min(lz, bound)
        rest = code[z:]
        assert len(rest) <= bits, (code, bound, bits)
        pad = bits - len(rest)
        base = (z << bits) + (int(rest, 2) << pad if rest else 0)
        for i in range(1 << pad):
            assert entries[base + i] == (0, 0), code
            entries[base + i] = (value, len(rest))
    return entries


def check_row(codes, kind, bound, bits, entries):
    for code, value in codes:
        window = (code + "0" * 40)[:32]
        w = int(window, 2)
        if kind == KIND_DIRECT:
            e = entries[w >> (32 - bits)]
            assert e == (value, len(code)), (code, e)
        else:
            lz = 31 if w == 0 else 32 - w.bit_length()
            z = min(lz, bound)
            w2 = (w << z) & 0xFFFFFFFF
            e = entries[(z << bits) + (w2 >> (32 - bits))]
            assert e[0] == value and z + e[1] == len(code), (code, e)


def level_table(suffix_length):
    out = []
    for i in range(256):
        b = format(i, "08b")
        if i == 0:
            out.append((116, 0))
            continue
        p = len(b) - len(b.lstrip("0"))
        if suffix_length == 0:
            # Codes of 8 bits or fewer have level_prefix below 14: no suffix.
            code = p
            out.append((level_of(code), p + 1))
        elif p + 1 + suffix_length <= 8:
            suffix = int(b[p + 1:p + 1 + suffix_length], 2)
            code = (p << suffix_length) + suffix
            out.append((level_of(code), p + 1 + suffix_length))
        else:
            out.append((108 + p, p + 1))
    return out


def level_of(code):
    return (code + 2) >> 1 if code % 2 == 0 else -((code + 1) >> 1)


def intra_mode_table():
    out = []
    for pred in range(9):
        row = []
        for i in range(16):
            if i & 8:
                row.append((pred, 1))
            else:
                rem = i & 7
                row.append((rem if rem < pred else rem + 1, 4))
        out.append(row)
    return out


def short_exp_golomb():
    out = []
    for i in range(256):
        b = format(i, "08b")
        z = len(b) - len(b.lstrip("0"))
        if z >= 4:
            out.append((0, 0))
        else:
            value = int(b[z:2 * z + 1], 2) - 1
            out.append((value, 2 * z + 1))
    return out


def entries_text(name, entries):
    lines = []
    for i in range(0, len(entries), 8):
        lines.append("    " + " ".join("{%d, %d}," % e for e in entries[i:i + 8]))
    return "const VlcEntry %s[%d] = {\n%s\n};\n" % (name, len(entries), "\n".join(lines))


def main():
    vlc_rows = []  # (name, kind, bound, bits, codes)
    ct = rows("cavlc_coeff_token.csv")
    classes = [("0", "1"), ("2", "3"), ("4", "7"), ("8", "")]
    params = [(1, 14, 4), (1, 12, 4), (1, 9, 4), (2, 6, 6)]
    for (lo, hi), (k, b, n) in zip(classes, params):
        codes = [(r["code"], int(r["TotalCoeff"]) + 32 * int(r["TrailingOnes"]))
                 for r in ct if r["nC_min"] == lo and r["nC_max"] == hi]
        vlc_rows.append(("kCoeffTokenNc" + lo, k, b, n, codes))
    for nc, (k, b, n) in (("-1", (1, 7, 3)), ("-2", (1, 10, 4))):
        codes = [(r["code"], int(r["TotalCoeff"]) + 32 * int(r["TrailingOnes"]))
                 for r in ct if r["nC_min"] == nc]
        vlc_rows.append(("kCoeffTokenChromaDc" + nc[1:], k, b, n, codes))
    tz = rows("cavlc_total_zeros_4x4.csv")
    tz_params = {1: (1, 8, 2), 2: (2, 0, 6), 3: (2, 0, 6), 4: (2, 0, 5), 5: (2, 0, 5), 6: (2, 0, 6),
                 7: (2, 0, 6), 8: (1, 6, 2), 9: (1, 6, 2), 10: (2, 0, 5), 11: (2, 0, 4), 12: (2, 0, 4),
                 13: (2, 0, 3), 14: (2, 0, 2), 15: (2, 0, 1)}
    for idx in range(1, 16):
        codes = [(r["code"], int(r["total_zeros"])) for r in tz if int(r["tzVlcIndex"]) == idx]
        vlc_rows.append(("kTotalZeros%d" % idx, *tz_params[idx], codes))
    tzc = rows("cavlc_total_zeros_chroma_dc.csv")
    for max_coeff, widths in ((4, (3, 2, 1)), (8, (5, 3, 3, 3, 2, 2, 1))):
        for idx, w in enumerate(widths, 1):
            codes = [(r["code"], int(r["total_zeros"])) for r in tzc
                     if int(r["maxNumCoeff"]) == max_coeff and int(r["tzVlcIndex"]) == idx]
            vlc_rows.append(("kTotalZerosChromaDc%d_%d" % (max_coeff, idx), 2, 0, w, codes))
    rb = rows("cavlc_run_before.csv")
    for zl, p in zip(range(1, 8), ((2, 0, 1), (2, 0, 2), (2, 0, 2), (2, 0, 3), (2, 0, 3), (2, 0, 3), (1, 10, 3))):
        codes = [(r["code"], int(r["run_before"])) for r in rb if int(r["zerosLeft"]) == zl]
        vlc_rows.append(("kRunBefore%d" % zl, *p, codes))
    assert len(vlc_rows) == 38

    out = ["// Generated by tools/gen/decoder_tables.py from the H.264 CSV tables. Do not edit.",
           "// clang-format off",
           '#include "decoder/decoder_tables.h"', "", "namespace VELTO {", "", "namespace {", ""]
    for name, kind, bound, bits, codes in vlc_rows:
        for code, _ in codes:
            assert set(code) <= {"0", "1"}
        entries = build_row(codes, kind, bound, bits)
        check_row(codes, kind, bound, bits, entries)
        out.append(entries_text(name, entries))
    out.append("}  // namespace\n")
    out.append("const VlcRow kVlcRows[kVlcRowCount] = {")
    for name, kind, bound, bits, _ in vlc_rows:
        out.append("    {%d, %d, %d, %s}," % (kind, bound, bits, name))
    out.append("};\n")

    out.append("const VlcEntry kLevelTables[7][256] = {")
    for s in range(7):
        t = level_table(s)
        out.append("    {")
        for i in range(0, 256, 8):
            out.append("        " + " ".join("{%d, %d}," % e for e in t[i:i + 8]))
        out.append("    },")
    out.append("};\n")

    out.append("const VlcEntry kIntraPredModeTable[9][16] = {")
    for row in intra_mode_table():
        out.append("    {" + " ".join("{%d, %d}," % e for e in row) + "},")
    out.append("};\n")
    out.append(entries_text("kShortExpGolomb", short_exp_golomb()).replace("const VlcEntry kShort", "const VlcEntry kShort"))

    cbp = sorted(rows("cbp_codenum.csv"), key=lambda r: int(r["codeNum"]))
    assert [int(r["codeNum"]) for r in cbp] == list(range(48))
    for col, name, n in (("intra_cat12", "kCbpIntra", 48), ("inter_cat12", "kCbpInter", 48),
                         ("intra_cat03", "kCbpIntraMono", 16), ("inter_cat03", "kCbpInterMono", 16)):
        vals = [int(r[col]) for r in cbp[:n]]
        out.append("const uint8_t %s[%d] = {%s};" % (name, n, ", ".join(map(str, vals))))
    out.append("")

    mbi = [r for r in rows("mb_type_i.csv") if 1 <= int(r["mb_type"]) <= 24]
    mbi.sort(key=lambda r: int(r["mb_type"]))
    assert len(mbi) == 24
    out.append("const Intra16x16Type kIntra16x16Types[24] = {")
    for r in mbi:
        cbp_value = int(r["CodedBlockPatternChroma"]) * 16 + int(r["CodedBlockPatternLuma"])
        out.append("    {%s, %d},  // %s" % (r["Intra16x16PredMode"], cbp_value, r["name"]))
    out.append("};\n")

    # P macroblock types: partition count and shape flags; list-0 bits for each partition.
    shape = {(16, 16): 0x10, (16, 8): 0x20, (8, 16): 0x40, (8, 8): 0x80}
    mbp = sorted(rows("mb_type_p.csv"), key=lambda r: int(r["mb_type"]))
    out.append("const PMbType kPMbTypes[5] = {")
    for r in mbp:
        count = int(r["NumMbPart"])
        flags = shape[(int(r["MbPartWidth"]), int(r["MbPartHeight"]))]
        if count <= 2:
            for i in range(count):
                if r["MbPartPredMode%d" % i] == "Pred_L0":
                    flags |= 1 << (2 * i)
        else:
            flags |= 0x05
        if r["name"] == "P_8x8ref0":
            flags |= 0x100
        out.append("    {%d, 0x%x},  // %s" % (count, flags, r["name"]))
    out.append("};\n")
    subp = sorted(rows("sub_mb_type_p.csv"), key=lambda r: int(r["sub_mb_type"]))
    out.append("const SubMbType kPSubMbTypes[4] = {")
    for r in subp:
        w, h = int(r["SubMbPartWidth"]), int(r["SubMbPartHeight"])
        flags = {(8, 8): 0x10, (8, 4): 0x20, (4, 8): 0x40, (4, 4): 0x80}[(w, h)]
        out.append("    {%s, %d, %d, %d, 0x%x},  // %s" % (r["NumSubMbPart"], w // 4, w // 4, h // 4, flags, r["name"]))
    out.append("};\n")
    inc = sorted(rows("cabac_ctxidxinc_8x8.csv"), key=lambda r: int(r["levelListIdx"]))
    assert [int(r["levelListIdx"]) for r in inc] == list(range(63))
    out.append("const uint8_t kCabacSignificant8x8Inc[63] = {%s};" % ", ".join(r["sig_frame"] for r in inc))
    out.append("const uint8_t kCabacLast8x8Inc[63] = {%s};" % ", ".join(r["last"] for r in inc))
    out.append("")
    out.append("}  // namespace VELTO")
    out.append("// clang-format on")
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")
    print("wrote %s (%d VLC rows)" % (OUT, len(vlc_rows)))


if __name__ == "__main__":
    main()
