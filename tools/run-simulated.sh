#!/usr/bin/env bash
# Starts the program on the simulated board, as a newcomer sees it.
set -euo pipefail
build=${1:-build}
if [ -x "$build/app/korvane" ]; then
    exec "$build/app/korvane" --simulate
fi
exec "$build/hardware/korvane-simdemo"
