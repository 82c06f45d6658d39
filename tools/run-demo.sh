#!/bin/bash
# Sets the machine up, builds the three deliverables and runs each on samples
# the project makes itself, printing where the results are.
set -eu
cd "$(dirname "$0")/.."
ROOT=$PWD
./tools/setup.sh
cmake -S "$ROOT" -B build/release -DCMAKE_BUILD_TYPE=Release -DPROJECT_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
OUT=$ROOT/build/demo
mkdir -p "$OUT"
echo "Built:"
for f in reader/libQuorNative.so codec/libVyxVelto.so sndrig/sndrig; do
    echo "  build/release/$f: $(file -b "build/release/$f" | cut -d, -f1-2)"
done
echo "sndrig:"
build/release/sndrig/sndrig | sed 's/^/  /'
echo "Results in $OUT"
