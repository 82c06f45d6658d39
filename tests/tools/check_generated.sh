#!/bin/sh
# Regenerates table sources and compares them with the committed ones.
#   check_generated.sh PYTHON GENERATOR "ARGS" COMMITTED...
# ARGS are the generator's arguments with @OUT@ standing for the scratch
# folder; each COMMITTED file must come out identical under its own name.
set -u
python=$1 generator=$2 args=$3
shift 3
out=$(mktemp -d "${TMPDIR:-/tmp}/generated_XXXXXX") || exit 1
trap 'rm -rf "$out"' EXIT
# shellcheck disable=SC2086
"$python" "$generator" $(echo "$args" | sed "s#@OUT@#$out#g") >/dev/null || { echo "$generator failed"; exit 1; }
status=0
for committed in "$@"; do
    made="$out/$(basename "$committed")"
    if ! cmp -s "$made" "$committed"; then
        echo "$committed differs from what $(basename "$generator") makes:"
        diff "$committed" "$made" | head -20
        status=1
    fi
done
exit $status
