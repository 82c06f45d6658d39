#!/usr/bin/python3
"""tools/bdrate.py on curves with known answers: rates x 0.9 give -10 %,
equal curves 0 %, three points or disjoint PSNR ranges exit 2."""
import os
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]


def run(ref, test):
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for name, rows in (("ref.csv", ref), ("test.csv", test)):
            p = os.path.join(d, name)
            with open(p, "w") as f:
                f.write("kbps,psnr\n")
                for rate, psnr in rows:
                    f.write(f"{rate},{psnr}\n")
            paths.append(p)
        r = subprocess.run([sys.executable, TOOL] + paths, capture_output=True, text=True)
        return r.returncode, r.stdout.strip()


def value(out):
    assert out.startswith("BD-rate ") and out.endswith(" %"), out
    return float(out.split()[1])


failures = 0


def check(cond, what):
    global failures
    if not cond:
        failures += 1
        print("FAIL:", what)


ref = [(100.0, 30.1), (180.0, 33.0), (320.0, 36.2), (610.0, 39.4), (1100.0, 42.0)]
code, out = run(ref, [(r * 0.9, p) for r, p in ref])
check(code == 0 and abs(value(out) + 10.0) <= 0.05, f"x0.9 gives -10 %: {code} {out}")
code, out = run(ref, [(r * 1.25, p) for r, p in ref])
check(code == 0 and abs(value(out) - 25.0) <= 0.05, f"x1.25 gives 25 %: {code} {out}")
code, out = run(ref, ref)
check(code == 0 and abs(value(out)) <= 0.005, f"equal curves give 0 %: {code} {out}")
code, out = run(ref[:3], ref)
check(code == 2, f"three points exit 2: {code} {out}")
code, out = run(ref, [(r, p + 20.0) for r, p in ref])
check(code == 2, f"disjoint ranges exit 2: {code} {out}")
# Partial overlap and a different curve shape still give a finite value.
code, out = run(ref, [(r * 0.8, p + 1.5) for r, p in ref])
check(code == 0 and value(out) < -10.0, f"shifted curve: {code} {out}")
print("ok" if failures == 0 else f"{failures} failures")
sys.exit(1 if failures else 0)
