#!/bin/bash
# Makes the decoder's checked-in hash streams and their table:
#   tests/codec/data/streams/*.264    small x264 streams and the long-term
#                                     reference stream of tests/codec/long_term_stream.h
#   tests/codec/data/decoder_hashes.txt  "stream frame md5" of every picture ffmpeg
#                                     decodes from each (yuv420p, cropped)
# Run once after changing the list; the outputs are checked in.
set -euo pipefail
cd "$(dirname "$0")/../.."
OUT=tests/codec/data/streams
TABLE=tests/codec/data/decoder_hashes.txt
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"

# name  source  size  frames  x264 options
STREAMS=(
  "qcif_cavlc_ref3|testsrc2|176x144|50|--no-cabac --bframes 0 --crf 26 --ref 3 --keyint 25"
  "qcif_cabac_weighted|testsrc2|176x144|50|--bframes 0 --crf 26 --weightp 2 --deblock -1:1"
  "qcif_cavlc_intra|testsrc2|176x144|8|--no-cabac --keyint 1 --qp 24"
  "cif_cavlc_8x8|testsrc2|352x288|25|--profile high --no-cabac --bframes 0 --crf 28 --partitions all"
  "cif_cabac_8x8|testsrc2|352x288|25|--profile high --bframes 0 --crf 28 --partitions all --subme 7"
  "cif_cavlc_slices|testsrc2|352x288|25|--no-cabac --bframes 0 --crf 28 --slices 4"
  "cif_cabac_slices|testsrc2|352x288|25|--bframes 0 --crf 28 --slices 4 --ref 2"
  "cif_cabac_mandelbrot|mandelbrot|352x288|25|--bframes 0 --qp 30 --ref 2"
)

for entry in "${STREAMS[@]}"; do
  IFS='|' read -r name source size frames options <<<"$entry"
  ffmpeg -v error -f lavfi -i "$source=size=$size:rate=25" -frames:v "$frames" -pix_fmt yuv420p \
    -f rawvideo -y "$WORK/$name.yuv"
  # shellcheck disable=SC2086
  x264 --quiet --no-progress --threads 1 --input-res "$size" --fps 25 $options -o "$OUT/$name.264" "$WORK/$name.yuv"
done

c++ -std=c++20 -O1 -Itests/codec -o "$WORK/write_long_term_stream" tests/codec/write_long_term_stream.cpp
"$WORK/write_long_term_stream" "$OUT/long_term.264"

{
  echo "# stream frame md5: ffmpeg's decode (yuv420p, cropped), one line per picture in output order."
  echo "# Made by tools/gen/decoder_streams.sh."
  for stream in "$OUT"/*.264; do
    name=$(basename "$stream")
    ffmpeg -v error -i "$stream" -fps_mode passthrough -pix_fmt yuv420p -f framemd5 - |
      awk -v s="$name" '!/^#/ { print s, n++, $NF }'
  done
} >"$TABLE"
echo "$(grep -vc '^#' "$TABLE") pictures in $(ls "$OUT"/*.264 | wc -l) streams; $(du -ch "$OUT"/*.264 | tail -1)"
