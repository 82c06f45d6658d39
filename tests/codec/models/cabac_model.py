#!/usr/bin/env python3
"""CABAC residual encoder model, written from H.264 clauses 9.3.1.1 (context
initialisation), 9.3.2.3 (residual binarisation), 9.3.3.1.3 (ctxIdxInc of
the residual elements) and 9.3.4 (the arithmetic encoding engine), and the
streams the C++ block decoder is checked against.

Output, one stream per slice:
  slice SLICE_TYPE CABAC_INIT_IDC PIC_INIT_QP_MINUS26 SLICE_QP_DELTA
  ctx <460 context bytes, hex>
  block CAT CBF_INC COUNT | 16 scales | 16 expected coefficients, - where unwritten
  data <encoded slice data, hex>
With --check FILE it compares its output with FILE instead of printing it.
"""
import csv
import os
import random
import sys

TABLES = os.environ.get(
    "H264_TABLES", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "gen", "data"))


def table(name):
    with open(os.path.join(TABLES, name), newline="") as f:
        return list(csv.DictReader(f))


MN = table("cabac_init_mn.csv")
LPS = {int(r["pStateIdx"]): [int(r["qCodIRangeIdx%d" % q]) for q in range(4)] for r in table("cabac_range_lps.csv")}
TRANS = {int(r["pStateIdx"]): (int(r["transIdxLPS"]), int(r["transIdxMPS"])) for r in table("cabac_state_transition.csv")}
ZIGZAG = [int(r["raster"]) for r in sorted(table("scan_4x4_frame.csv"), key=lambda r: int(r["idx"]))]

CBF_OFFSET, SIG_OFFSET, LAST_OFFSET, LEVEL_OFFSET = 85, 105, 166, 227
CBF_CAT = [0, 4, 8, 12, 16]
SIG_CAT = [0, 15, 29, 44, 47]
LEVEL_CAT = [0, 10, 20, 30, 39]
MAX_COEFF = [16, 15, 16, 4, 15]


def init_contexts(slice_type, idc, qp):
    qp = min(max(qp, 0), 51)
    column = "I" if slice_type in (2, 4) else str(idc)
    ctx = []
    for idx in range(460):
        r = MN[idx]
        assert int(r["ctxIdx"]) == idx
        m, n = r["m_" + column], r["n_" + column]
        if m == "":  # unused in this slice type, or end_of_slice_flag
            m = n = 0
        pre = min(max(((int(m) * qp) >> 4) + int(n), 1), 126)
        ctx.append([63 - pre, 0] if pre <= 63 else [pre - 64, 1])
    ctx[276] = [63, 0]
    return ctx


class Encoder:
    """The encoding engine of 9.3.4.2 (PutBit, RenormE, EncodeDecision,
    EncodeBypass, EncodeTerminate and EncodeFlush)."""

    def __init__(self, ctx):
        self.ctx = ctx
        self.low, self.range, self.outstanding, self.first = 0, 510, 0, True
        self.bits = []

    def put_bit(self, b):
        if self.first:
            self.first = False
        else:
            self.bits.append(b)
        while self.outstanding > 0:
            self.bits.append(1 - b)
            self.outstanding -= 1

    def renorm(self):
        while self.range < 256:
            if self.low < 256:
                self.put_bit(0)
            elif self.low >= 512:
                self.low -= 512
                self.put_bit(1)
            else:
                self.low -= 256
                self.outstanding += 1
            self.range <<= 1
            self.low <<= 1

    def decision(self, idx, b):
        state = self.ctx[idx]
        p, mps = state
        lps = LPS[p][(self.range >> 6) & 3]
        self.range -= lps
        if b != mps:
            self.low += self.range
            self.range = lps
            if p == 0:
                state[1] = 1 - mps
            state[0] = TRANS[p][0]
        else:
            state[0] = TRANS[p][1]
        self.renorm()

    def bypass(self, b):
        self.low <<= 1
        if b:
            self.low += self.range
        if self.low >= 1024:
            self.put_bit(1)
            self.low -= 1024
        elif self.low < 512:
            self.put_bit(0)
        else:
            self.low -= 512
            self.outstanding += 1

    def terminate(self, b):
        self.range -= 2
        if b:
            self.low += self.range
            self.range = 2
            self.renorm()
            self.put_bit((self.low >> 9) & 1)
            self.bits += [(self.low >> 8) & 1, 1]  # WriteBits(((low >> 7) & 3) | 1, 2)
        else:
            self.renorm()

    def data(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def encode_block(enc, cat, cbf_inc, coeffs):
    """coeffs in scan order, maxNumCoeff long (9.3.2.3 and 9.3.3.1.3)."""
    nz = [i for i, c in enumerate(coeffs) if c]
    enc.decision(CBF_OFFSET + CBF_CAT[cat] + cbf_inc, 1 if nz else 0)
    if not nz:
        return
    n = len(coeffs)
    last = nz[-1]
    for i in range(n - 1):
        sig = 1 if coeffs[i] else 0
        enc.decision(SIG_OFFSET + SIG_CAT[cat] + i, sig)  # chroma DC 4:2:0: Min(i / 1, 2) = i
        if sig:
            enc.decision(LAST_OFFSET + SIG_CAT[cat] + i, 1 if i == last else 0)
            if i == last:
                break
    eq1 = gt1 = 0
    base = LEVEL_OFFSET + LEVEL_CAT[cat]
    for i in reversed(nz):
        a = abs(coeffs[i]) - 1
        first = 0 if gt1 else min(4, 1 + eq1)
        later = 5 + min(4 - (1 if cat == 3 else 0), gt1)
        for j in range(min(a, 14)):
            enc.decision(base + (first if j == 0 else later), 1)
        if a < 14:
            enc.decision(base + (first if a == 0 else later), 0)
        else:  # UEG0 suffix, k = 0
            s, k = a - 14, 0
            while s >= (1 << k):
                enc.bypass(1)
                s -= 1 << k
                k += 1
            enc.bypass(0)
            for b in range(k - 1, -1, -1):
                enc.bypass((s >> b) & 1)
        enc.bypass(1 if coeffs[i] < 0 else 0)
        if a == 0:
            eq1 += 1
        else:
            gt1 += 1


def int16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


# 32767: the largest 8-bit level magnitude (escape prefix of 15 ones).
SPECIAL = [15, 16, 17, 14, 29, 30, 31, 46, 2000, 32767]


def random_block(rng, cat, shape):
    n = MAX_COEFF[cat]
    coeffs = [0] * n
    if shape == "empty":
        return coeffs
    if shape == "full":
        positions = list(range(n))
    elif shape == "last":
        positions = sorted(set(rng.sample(range(n), rng.randint(1, n))) | {n - 1})
    else:
        positions = sorted(rng.sample(range(n), rng.randint(1, min(n, 6))))
    for p in positions:
        r = rng.random()
        if shape == "big" or r < 0.1:
            v = rng.choice(SPECIAL)
        elif r < 0.6:
            v = 1
        else:
            v = rng.randint(2, 14)
        coeffs[p] = -v if rng.random() < 0.5 else v
    return coeffs


def streams(seed=20261231):
    rng = random.Random(seed)
    settings = [(2, 0, 0, 0), (0, 0, -26, 0), (0, 1, 25, 0), (1, 2, 0, 10), (0, 2, -20, -12),
                (2, 1, 0, -3), (4, 0, 25, -10), (3, 1, -26, 51), (1, 0, 12, 4)]
    out = []
    for slice_type, idc, pinit, delta in settings:
        ctx = init_contexts(slice_type, idc, 26 + pinit + delta)
        lines = ["slice %d %d %d %d" % (slice_type, idc, pinit, delta),
                 "ctx " + "".join("%02x" % ((p << 1) | m) for p, m in ctx)]
        enc = Encoder([list(c) for c in ctx])
        for b in range(40):
            cat = rng.randrange(5)
            shape = rng.choice(["empty", "few", "few", "last", "full", "big"])
            coeffs = random_block(rng, cat, shape)
            cbf_inc = rng.randrange(4)
            encode_block(enc, cat, cbf_inc, coeffs)
            scan = ZIGZAG if cat in (0, 2) else ZIGZAG[1:] if cat in (1, 4) else [0, 1, 2, 3]
            scale = [16] * 16 if cat in (0, 3) else [rng.randint(10, 2000) for _ in range(16)]
            expect = ["-"] * 16
            for i, c in enumerate(coeffs):
                if c:
                    expect[scan[i]] = str(int16((scale[scan[i]] * c + 8) >> 4))
            lines.append("block %d %d %d | %s | %s" % (cat, cbf_inc, sum(1 for c in coeffs if c),
                                                      " ".join(map(str, scale)), " ".join(expect)))
        enc.terminate(1)
        lines.append("data " + enc.data().hex())
        out += lines
    return "\n".join(out) + "\n"


def main():
    text = streams()
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2]) as f:
            if f.read() != text:
                print("model output differs from " + sys.argv[2])
                return 1
        return 0
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
