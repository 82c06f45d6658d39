#!/usr/bin/env python3
"""Float32 model of the video stabiliser, written from its description, and
the scenario table the C++ stabiliser is checked against.

Writes one line per operation:
  scenario NAME
  reset
  range RX RY
  step MX MY TIME OUT [OX OY] PATHX PATHY WINX WINY SUMX SUMY
Floats are hexadecimal (exact); OUT is 1 when the offsets are asked for.
With --check FILE it compares its output with FILE instead of printing it.
"""
import math
import sys

import numpy as np

f32 = np.float32
INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1


def rnd(v):
    v = f32(v)
    return f32(np.ceil(v - f32(0.5))) if v < 0 else f32(np.floor(v + f32(0.5)))


def rnd2(v):
    return np.array([rnd(v[0]), rnd(v[1])], dtype=f32)


class Stabilizer:
    def __init__(self):
        self.range = [0, 0]
        self.reset()

    def reset(self):
        self.last = -1000
        self.path = np.zeros(2, f32)
        self.prev = np.zeros(2, f32)
        self.win = np.zeros(2, f32)
        self.sum = np.zeros(2, f32)

    def set_range(self, rx, ry):
        if rx >= 0 and ry >= 0:  # negative ranges are refused
            self.range = [rx, ry]

    def process(self, mx, my, t):
        diff = min(max(t - self.last, INT64_MIN), INT64_MAX)
        dt = f32(f32(diff) / f32(1000))
        self.path = self.path + np.array([rnd(mx), rnd(my)], dtype=f32)
        k = min(dt, f32(1))
        c = math.cos(float(f32(k * f32(3.1415927))))
        alpha = f32(1) if float(k) > 0.999 else f32(math.sqrt(c * c - 4 * c + 3) + c - 1)
        w = (f32(1) - alpha) * self.prev + alpha * self.path
        w = w - f32(0.001) * self.sum
        w = rnd2(w)
        h = [int(r / 2) for r in self.range]  # truncation toward zero
        for i in range(2):
            lo, hi = self.path[i] - f32(h[i]), self.path[i] + f32(h[i])
            if not w[i] > lo:
                w[i] = lo
            if w[i] >= hi:
                w[i] = hi
        o = rnd2(w - self.path)
        offs = [max(-h[i], min(h[i], int(o[i]))) for i in range(2)]
        self.sum = self.sum + o
        self.prev = w
        self.win = w
        self.last = t
        return offs


def hexf(v):
    return float(f32(v)).hex()


# name, range, [(motion x, motion y, time, offsets wanted)] or "reset"/("range", x, y)
def scenarios():
    table = []
    table.append(("first_call", (10, 10), [(3, -2, 0, 1), (1, 1, 33, 1)]))
    table.append(("steady_motion", (40, 20), [(2, 1, 33 * i, 1) for i in range(40)]))
    table.append(("frozen_time", (16, 16), [(0, 0, 0, 1)] + [(2, -2, 5, 1) for _ in range(14)]))
    reversal = [(3, -1, 40 * i, 1) for i in range(12)] + [(-3, 1, 40 * (12 + i), 1) for i in range(12)]
    table.append(("reversal", (30, 30), reversal))
    jitter = [((9 if i % 2 else -9), (i % 5) - 2, 30 * i, 1) for i in range(20)]
    table.append(("clamping", (5, 5), jitter))
    table.append(("zero_range", (0, 0), [((7 if i % 3 else -4), 3, 20 * i, 1) for i in range(8)]))
    halves = [0.5, -0.5, 0.49, -0.49, 1.5, -2.5, 0.49999997, 1e-7]
    table.append(("rounding", (100, 100), [(v, -v, 100 + 10 * i, 1) for i, v in enumerate(halves)]))
    table.append(("no_outputs", (20, 20), [(4, 4, 10 * i, i % 2) for i in range(8)]))
    times = [0, 1000, 999, 2500, 2500, INT64_MAX, INT64_MIN, 0, 17, 17 + 3 * 10**12]
    table.append(("time_jumps", (12, 8), [(1, -3, t, 1) for t in times]))
    changes = [(2, 2, 25 * i, 1) for i in range(6)] + [("range", 4, 2)] + [(2, 2, 25 * (6 + i), 1) for i in range(6)]
    changes += [("range", -6, 10)] + [(-5, 5, 400, 1)] + ["reset"] + [(1, 1, 500 + 30 * i, 1) for i in range(4)]
    table.append(("range_changes", (30, 30), changes))
    rng = np.random.default_rng(20261231)
    shake = [(float(f32(x)), float(f32(y)), 33 * i + int(j), 1)
             for i, (x, y, j) in enumerate(zip(rng.normal(0, 4, 60), rng.normal(0.5, 3, 60), rng.integers(0, 9, 60)))]
    table.append(("camera_shake", (24, 18), shake))
    return table


def run():
    lines = []
    for name, (rx, ry), ops in scenarios():
        s = Stabilizer()
        lines.append(f"scenario {name}")
        lines.append(f"range {rx} {ry}")
        s.set_range(rx, ry)
        for op in ops:
            if op == "reset":
                s.reset()
                lines.append("reset")
                continue
            if op[0] == "range":
                s.set_range(op[1], op[2])
                lines.append(f"range {op[1]} {op[2]}")
                continue
            mx, my, t, out = op
            offs = s.process(f32(mx), f32(my), t)
            fields = ["step", hexf(mx), hexf(my), str(t), str(out)]
            if out:
                fields += [str(offs[0]), str(offs[1])]
            fields += [hexf(v) for v in (*s.path, *s.win, *s.sum)]
            lines.append(" ".join(fields))
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    text = run()
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2]) as f:
            if f.read() != text:
                print("stabilizer model output differs from", sys.argv[2])
                sys.exit(1)
        print("1 passed, 0 failed")
    else:
        sys.stdout.write(text)
