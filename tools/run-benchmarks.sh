#!/usr/bin/env bash
# Runs every benchmark program of the build folder given as $1.
set -euo pipefail
build=${1:-build}
found=0
while IFS= read -r b; do
    found=1
    echo "== $(basename "$b")"
    "$b"
done < <(find "$build/bench" -type f -name 'bench_*' -perm -u+x | sort)
[ $found -eq 1 ] || echo "no benchmarks built"
