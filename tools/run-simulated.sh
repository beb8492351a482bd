#!/usr/bin/env bash
# Starts the program on the simulated board, as a newcomer sees it.
set -euo pipefail
build=${1:-build}
if [ -x "$build/mainwindow/korvane" ]; then
    exec "$build/mainwindow/korvane" --simulate
fi
exec "$build/hardware/korvane-simdemo"
