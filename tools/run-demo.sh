#!/bin/bash
# Sets the machine up, builds the three deliverables and runs each on samples
# the project makes itself, printing where the results are.
set -eu
cd "$(dirname "$0")/.."
ROOT=$PWD
./tools/setup.sh
cmake -S "$ROOT" -B build/release -DCMAKE_BUILD_TYPE=Release -DPROJECT_TESTS=OFF -DPROJECT_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
OUT=$ROOT/build/demo
mkdir -p "$OUT"
echo "Built:"
for f in reader/libQuorNative.so codec/libVyxVelto.so sndrig/sndrig; do
    echo "  build/release/$f: $(file -b "build/release/$f" | cut -d, -f1-2)"
done
# XGE: the generated vector scenes (canvases, clips, fills, strokes, arcs,
# opacity) drawn by the engine at 150 dpi.
SCENES=$OUT/scenes
rm -rf "$SCENES" && mkdir -p "$SCENES"
/usr/bin/python3 tests/xge/scenes.py "$SCENES"
for scene in "$SCENES"/*.scene; do
    build/release/tools/bench/xge/xge_scene "$scene" 150 "${scene%.scene}.png"
done
echo "XGE: $(ls "$SCENES"/*.png | wc -l) scenes drawn at 150 dpi in $SCENES (*.png; *.xps hold the same pages as XPS)"

# XPS: generated books of two documents each, every page rendered to PNG
# through the XPS function interface (XPS_Open, XPS_Convert) at 150 dpi.
BOOKS=$OUT/books
rm -rf "$BOOKS" && mkdir -p "$BOOKS"
/usr/bin/python3 tests/xps/books.py "$BOOKS"
build/release/tools/bench/xps/xps_render -r 150 "$BOOKS" "$BOOKS"/*.xps
echo "XPS: $(ls "$BOOKS"/*.png | wc -l) pages of $(ls "$BOOKS"/*.xps | wc -l) books rendered at 150 dpi in $BOOKS (NAME-DOCUMENT-PAGE.png)"

# libVyxVelto: a CIF clip made by ffmpeg, encoded by our encoder (IPPP
# Baseline), decoded by our decoder and by ffmpeg; both decodes must equal the
# encoder's own reconstruction.
CODEC=$OUT/codec
rm -rf "$CODEC" && mkdir -p "$CODEC"
ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=30 -frames:v 90 -pix_fmt yuv420p -f rawvideo "$CODEC/clip.yuv"
build/release/tools/bench/codec/velto_enc -i "$CODEC/clip.yuv" -s 352x288 -o "$CODEC/clip.264" -r "$CODEC/recon.yuv" \
    >"$CODEC/encode.log"
build/release/tools/bench/codec/velto_dec -o "$CODEC/ours.yuv" "$CODEC/clip.264" >/dev/null
ffmpeg -v error -y -i "$CODEC/clip.264" -f rawvideo -pix_fmt yuv420p "$CODEC/ffmpeg.yuv"
exact() { cmp -s "$1" "$CODEC/recon.yuv" && echo "bit-exact" || echo "DIFFERENT"; }
psnr=$(ffmpeg -v info -f rawvideo -s 352x288 -pix_fmt yuv420p -i "$CODEC/recon.yuv" -f rawvideo -s 352x288 \
    -pix_fmt yuv420p -i "$CODEC/clip.yuv" -lavfi psnr -f null - 2>&1 | grep -o "average:[0-9.]*" | tail -1)
echo "Codec: 90 CIF frames encoded to $CODEC/clip.264 ($(tail -1 "$CODEC/encode.log")), PSNR $psnr dB;"
echo "  our decoder: $(exact "$CODEC/ours.yuv"), ffmpeg: $(exact "$CODEC/ffmpeg.yuv") against the encoder's reconstruction"

# sndrig on the simulated drivers: "/data/..." lives under $SIM, the driver
# call logs under $SIM/log.
SIM=$OUT/sndrig
rm -rf "$SIM" && mkdir -p "$SIM/data"
export SNDRIG_SIM_ROOT=$SIM SNDRIG_SIM_SLEEP_SCALE=0.01
build/release/sndrig/sndrig >"$OUT/sndrig.out" 2>&1 &
SNDRIG_PID=$!
for _ in $(seq 100); do [ -p "$SIM/data/sndbench" ] && break; sleep 0.05; done
for cmd in "profile set -value=3" "profile get" "devctl -cmd=start_voice" "devctl -cmd=end_voice" quit; do
    echo "$cmd" >"$SIM/data/sndbench"
    sleep 0.3
done
wait $SNDRIG_PID
echo "sndrig session on the simulated drivers ($OUT/sndrig.out, driver logs in $SIM/log):"
sed 's/^/  /' "$OUT/sndrig.out"
echo "Results in $OUT"
