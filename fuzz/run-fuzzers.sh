#!/bin/sh
# Builds the fuzzers with clang (build-fuzz/, apart from the main build) and runs each for
# FUZZ_SECONDS seconds (default 600), at most FUZZ_JOBS (default 2) at a time, at low priority.
# Each starts from its seed inputs in fuzz/corpus/<target>/ and keeps what it finds in
# build-fuzz/work/<target>/; logs go to build-fuzz/logs/, failing inputs to
# build-fuzz/artifacts/<target>/. Exits non-zero when a fuzzer found a failure.
#
#   FUZZ_SECONDS=60 FUZZ_TARGETS="profile" fuzz/run-fuzzers.sh
#   build-fuzz/profile build-fuzz/artifacts/profile/crash-...    (replays one input)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-600}
jobs=${FUZZ_JOBS:-2}
targets=${FUZZ_TARGETS:-"entry_value profile sim_options automation_text sweep_csv scpi_parser"}

if [ -z "${FUZZ_CXX:-}" ]; then
    for candidate in clang++ clang++-14; do
        if command -v "$candidate" >/dev/null 2>&1; then
            FUZZ_CXX=$candidate
            break
        fi
    done
fi
if [ -z "${FUZZ_CXX:-}" ]; then
    echo "run-fuzzers: clang is needed (apt-get install clang libclang-rt-dev)" >&2
    exit 2
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$FUZZ_CXX" >/dev/null
nice cmake --build "$build" -j 2

# The fuzzers' files go to a folder of their own, removed at the end whatever happens.
# (In memory when /dev/shm is there: the fuzzers write many small files.)
if [ -z "${FUZZ_TMPDIR:-}" ]; then
    FUZZ_TMPDIR=${TMPDIR:-/tmp}
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then FUZZ_TMPDIR=/dev/shm; fi
fi
scratch=$(mktemp -d "$FUZZ_TMPDIR/korvane-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

# Longest input; the automation fuzzer starts at it (no slow growth), as long file names
# matter there.
limits() {
    case $1 in
    entry_value | profile) echo "-max_len=16384" ;;
    automation_text) echo "-max_len=2048 -len_control=0" ;;
    *) echo "-max_len=4096" ;;
    esac
}

run_one() {
    target=$1
    code=0
    mkdir -p "$build/work/$target" "$build/artifacts/$target" "$build/logs"
    KORVANE_FUZZ_TMP=$scratch nice -n 10 "$build/$target" \
        "$build/work/$target" "$here/corpus/$target" \
        -dict="$here/dict/$target.dict" $(limits "$target") \
        -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target/" >"$build/logs/$target.log" 2>&1 ||
        code=$?
    times >"$build/logs/$target.cpu" # the second line: the fuzzer's user and system time
    return $code
}

echo "run-fuzzers: $targets, $seconds s each, $jobs at a time (logs in $build/logs)"
status=0
set -- $targets
while [ $# -gt 0 ]; do
    pids=""
    batch=""
    n=0
    while [ $# -gt 0 ] && [ $n -lt "$jobs" ]; do
        run_one "$1" &
        pids="$pids $!"
        batch="$batch $1"
        n=$((n + 1))
        shift
    done
    i=0
    for pid in $pids; do
        i=$((i + 1))
        target=$(echo $batch | cut -d' ' -f$i)
        if wait "$pid"; then result=ok; else result=FAILED; status=1; fi
        log="$build/logs/$target.log"
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
        cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)
        corpus=$(ls "$build/work/$target" | wc -l)
        cpu=$(sed -n 2p "$build/logs/$target.cpu" 2>/dev/null)
        printf '%-16s %-6s %s runs, %s, %s inputs kept, CPU user/system %s\n' "$target" \
            "$result" "${runs:-?}" "${cov:-cov: ?}" "$corpus" "${cpu:-?}"
        if [ "$result" = FAILED ]; then
            grep -A3 -E 'check failed|ERROR:' "$log" | head -n 12 | sed 's/^/    /'
            ls "$build/artifacts/$target" | sed "s|^|    $build/artifacts/$target/|"
        fi
    done
done
exit $status
