#!/usr/bin/python3
"""Our encoder beside x264 on clips made here, in one run.

    encode_vs_x264.py --velto build/host/tools/bench/codec/velto_enc
                      [--intra] [--speeds 7,15] [--qps 22,27,32,37]
                      [--frames 300] [--clips cif-testsrc2,...] [--core 3]
                      [--x264-extra "..."] [--size 1280x720] [--profile main]

Clips: CIF and QCIF, from testsrc2 and a mandelbrot zoom (or --size for one
testsrc2 clip of another size). Each encoder runs pinned to one core
(taskset). Per clip and rate point: frames/s, kbit/s at 25 fps and PSNR-Y,
U, V from ffmpeg's psnr filter (the decoded stream against the source),
then the BD-rate of each of our SPEEDs against x264 (tools/bdrate.py).
The reference is x264 --preset veryfast --tune zerolatency,psnr --bframes 0
--threads 1 --no-asm --profile baseline, with --keyint 1 for --intra;
--profile main or high sets both coders' profile (H264_PROFILE for ours).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BDRATE = os.path.join(ROOT, "tools", "bdrate.py")

CLIPS = {
    "cif-testsrc2": ("testsrc2", 352, 288),
    "qcif-testsrc2": ("testsrc2", 176, 144),
    "cif-mandelbrot": ("mandelbrot", 352, 288),
    "qcif-mandelbrot": ("mandelbrot", 176, 144),
}


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def make_clip(work, name, source, w, h, frames):
    path = os.path.join(work, f"{name}.yuv")
    run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"{source}=size={w}x{h}:rate=25",
         "-frames:v", str(frames), "-pix_fmt", "yuv420p", "-f", "rawvideo", "-y", path])
    return path


def psnr(stream, source, w, h):
    out = run(["ffmpeg", "-hide_banner", "-i", stream, "-f", "rawvideo", "-pix_fmt", "yuv420p",
               "-s", f"{w}x{h}", "-r", "25", "-i", source, "-lavfi", "[0:v][1:v]psnr", "-f", "null", "-"]).stderr
    m = re.search(r"PSNR y:([\d.inf]+) u:([\d.inf]+) v:([\d.inf]+)", out)
    return tuple(float(x) if x != "inf" else 99.0 for x in m.groups())


def timed(cmd, core):
    if core is not None:
        cmd = ["taskset", "-c", str(core)] + cmd
    t0 = time.monotonic()
    r = run(cmd)
    return time.monotonic() - t0, r.stdout


def encode_ours(args, src, w, h, frames, qp, speed, out):
    gop = "1" if args.intra else str(frames)
    seconds, text = timed([args.velto, "-i", src, "-s", f"{w}x{h}", "-o", out, "QP", str(qp), "SPEED", str(speed),
                           "GOP_MAX_LENGTH", gop, "FPS", "25", "H264_PROFILE", args.profile], args.core)
    m = re.search(r"encode_fps ([\d.]+)", text)
    return float(m.group(1)) if m else frames / seconds


def encode_x264(args, src, w, h, frames, qp, out):
    cmd = ["x264", "--quiet", "--preset", "veryfast", "--tune", "zerolatency,psnr", "--bframes", "0",
           "--threads", "1", "--no-asm", "--profile", args.profile, "--qp", str(qp),
           "--keyint", "1" if args.intra else str(frames), "--input-res", f"{w}x{h}", "--fps", "25",
           "-o", out, src]
    if args.x264_extra:
        cmd[1:1] = args.x264_extra.split()
    seconds, _ = timed(cmd, args.core)
    return frames / seconds


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--velto", required=True)
    ap.add_argument("--intra", action="store_true")
    ap.add_argument("--speeds", default="7,15")
    ap.add_argument("--qps", default="22,27,32,37")
    ap.add_argument("--frames", type=int, default=300)
    ap.add_argument("--clips", default=",".join(CLIPS))
    ap.add_argument("--size", default="")
    ap.add_argument("--core", type=int, default=None)
    ap.add_argument("--x264-extra", default="")
    ap.add_argument("--profile", default="baseline", choices=["baseline", "main", "high"])
    args = ap.parse_args()
    qps = [int(q) for q in args.qps.split(",")]
    speeds = [int(s) for s in args.speeds.split(",")]
    clips = {c: CLIPS[c] for c in args.clips.split(",") if c}
    if args.size:
        w, h = (int(x) for x in args.size.split("x"))
        clips = {f"{args.size}-testsrc2": ("testsrc2", w, h)}
    print(f"{'clip':16} {'coder':10} {'qp':>3} {'fps':>9} {'kbit/s':>9} {'psnr-y':>7} {'psnr-u':>7} {'psnr-v':>7}")
    with tempfile.TemporaryDirectory() as work:
        for name, (source, w, h) in clips.items():
            src = make_clip(work, name, source, w, h, args.frames)
            curves = {}
            for coder in ["x264"] + [f"speed{s}" for s in speeds]:
                rows = []
                for qp in qps:
                    out = os.path.join(work, f"{name}-{coder}-{qp}.264")
                    if coder == "x264":
                        fps = encode_x264(args, src, w, h, args.frames, qp, out)
                    else:
                        fps = encode_ours(args, src, w, h, args.frames, qp, int(coder[5:]), out)
                    kbps = os.path.getsize(out) * 8 * 25 / args.frames / 1000
                    y, u, v = psnr(out, src, w, h)
                    rows.append((kbps, y))
                    print(f"{name:16} {coder:10} {qp:3} {fps:9.1f} {kbps:9.1f} {y:7.2f} {u:7.2f} {v:7.2f}",
                          flush=True)
                csv = os.path.join(work, f"{name}-{coder}.csv")
                with open(csv, "w") as f:
                    f.write("kbps,psnr\n")
                    f.writelines(f"{r},{p}\n" for r, p in rows)
                curves[coder] = csv
            for coder, csv in curves.items():
                if coder == "x264":
                    continue
                r = subprocess.run([sys.executable, BDRATE, curves["x264"], csv], capture_output=True, text=True)
                print(f"{name:16} {coder:10} against x264: {(r.stdout or r.stderr).strip()}")


if __name__ == "__main__":
    main()
