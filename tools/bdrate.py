#!/usr/bin/python3
"""Bjontegaard rate difference of one rate-distortion curve against another.

    tools/bdrate.py ref.csv test.csv

Each file holds rows "kbps,psnr" (a header line and blank lines are
skipped), at least four. The rate of each curve is fitted as a cubic in
PSNR (log rate), both fits are integrated over the PSNR range the curves
share, and the mean log-rate difference is printed as "BD-rate -10.00 %":
negative means the test curve needs less rate for the same quality.
Exit 2 when a file has fewer than four points or the PSNR ranges do not
overlap.
"""
import sys

import numpy as np


def read_curve(path):
    rates, psnrs = [], []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            parts = line.split(",")
            try:
                rate, psnr = float(parts[0]), float(parts[1])
            except (ValueError, IndexError):
                continue  # a header
            rates.append(rate)
            psnrs.append(psnr)
    return np.array(rates), np.array(psnrs)


def bd_rate(ref, test):
    """Percent rate difference of test against ref, or None without overlap."""
    (r1, p1), (r2, p2) = ref, test
    lo = max(p1.min(), p2.min())
    hi = min(p1.max(), p2.max())
    if not hi > lo:
        return None
    f1 = np.polyint(np.polyfit(p1, np.log(r1), 3))
    f2 = np.polyint(np.polyfit(p2, np.log(r2), 3))
    mean1 = (np.polyval(f1, hi) - np.polyval(f1, lo)) / (hi - lo)
    mean2 = (np.polyval(f2, hi) - np.polyval(f2, lo)) / (hi - lo)
    return (np.exp(mean2 - mean1) - 1.0) * 100.0


def main(argv):
    if len(argv) != 3:
        print("usage: bdrate.py ref.csv test.csv", file=sys.stderr)
        return 2
    curves = [read_curve(p) for p in argv[1:]]
    for path, (rates, _) in zip(argv[1:], curves):
        if len(rates) < 4:
            print(f"{path}: at least four points needed", file=sys.stderr)
            return 2
        if (rates <= 0).any():
            print(f"{path}: rates must be positive", file=sys.stderr)
            return 2
    value = bd_rate(*curves)
    if value is None:
        print("PSNR ranges do not overlap", file=sys.stderr)
        return 2
    print(f"BD-rate {value:.2f} %")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
