#!/bin/bash
# Sets the machine up, then builds and runs every suite: host (benchmarks
# built, not run), armhf under qemu-user, ASan+UBSan, ThreadSanitizer over the
# sndrig tests, and short fuzz runs.
# Ends with one summary line. JOBS overrides the parallelism; TEST_REGEX, when
# set, limits the tests of every suite but tsan to the names it matches.
set -u
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
./tools/setup.sh || { echo "SUMMARY: setup failed"; exit 1; }

declare -A RESULT
failed=0

# suite <name> <build dir> <ctest args> -- <cmake args...>
# (SUITE_TARGET, when set, names the one target to build.)
suite() {
    local name=$1 dir=$2 ctest_args=$3
    shift 4
    echo "=== $name: configure and build"
    if ! cmake -S "$ROOT" -B "$dir" "$@" >"$dir.configure.log" 2>&1; then
        cat "$dir.configure.log"; RESULT[$name]="configure failed"; failed=1; return
    fi
    if ! cmake --build "$dir" -j "$JOBS" ${SUITE_TARGET:+--target "$SUITE_TARGET"} >"$dir.build.log" 2>&1; then
        grep -E "error|Error" "$dir.build.log" | head -50; RESULT[$name]="build failed"; failed=1; return
    fi
    echo "=== $name: test"
    # tsan keeps its own selection; fuzz test names carry a "fuzz." prefix.
    local regex=${TEST_REGEX:-}
    [ "$name" = tsan ] && regex=
    [ "$name" = fuzz ] && [ -n "$regex" ] && regex="^fuzz\\.${regex#^}"
    # shellcheck disable=SC2086
    if ctest --test-dir "$dir" -j "$JOBS" --output-on-failure --timeout 600 $ctest_args \
        ${regex:+-R "$regex"} >"$dir.ctest.log" 2>&1; then
        RESULT[$name]="$(grep -Eo '[0-9]+ tests passed|[0-9]+% tests passed.*' "$dir.ctest.log" | tail -1)"
    else
        cat "$dir.ctest.log" | grep -vE "^ +[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed" | tail -200
        RESULT[$name]="FAILED ($(grep -Eo 'tests passed, [0-9]+ tests failed out of [0-9]+' "$dir.ctest.log"))"
        failed=1
    fi
    grep -E "tests passed|Total Test time" "$dir.ctest.log"
}

mkdir -p build
suite host build/host "" -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPROJECT_BENCH=ON
suite armhf build/armhf "" -- -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/armhf-toolchain.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo
suite sanitizer build/asan "-LE no-sanitizer" -- -DPROJECT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
SUITE_TARGET=sndrig_tests suite tsan build/tsan "-R ^sndrig\\." -- -DPROJECT_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
suite fuzz build/fuzz "-L fuzz" -- -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPROJECT_FUZZ=ON \
    -DPROJECT_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined" "-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link,address,undefined" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined"

line="SUMMARY:"
for s in host armhf sanitizer tsan fuzz; do line="$line $s: ${RESULT[$s]:-not run};"; done
if [ $failed -eq 0 ]; then echo "$line ALL PASSED"; else echo "$line FAILURES"; fi
exit $failed
