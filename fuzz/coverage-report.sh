#!/bin/sh
# Line coverage of the fuzzed sources: replays the inputs each fuzzer kept (build-fuzz/work/)
# and its seeds through a build with coverage (build-fuzz-cov/) and prints llvm-cov's report
# (build-fuzz-cov/<target>.profdata stays, for `llvm-cov show`). For the automation object,
# whose other members take no text, the functions on the path of a text argument are listed.
#
#   fuzz/run-fuzzers.sh && fuzz/coverage-report.sh
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
work=${FUZZ_BUILD:-$root/build-fuzz}/work
build=${FUZZ_COVERAGE_BUILD:-$root/build-fuzz-cov}
suffix=""
command -v llvm-cov >/dev/null 2>&1 || suffix=-14
launcher=""
if command -v ccache >/dev/null 2>&1; then launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache; fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++$suffix}" -DKORVANE_BUILD_FUZZERS=ON \
    -DKORVANE_FUZZ_COVERAGE=ON -DKORVANE_BUILD_BENCH=OFF $launcher >/dev/null
nice cmake --build "$build" -j 2 --target fuzzers >/dev/null
list="$build/fuzzers.txt"
targets=${FUZZ_TARGETS:-$(cut -d' ' -f1 "$list" | tr '\n' ' ' | sed 's/ $//')}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvane-fuzz-cov.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

# The sources fuzz/CMakeLists.txt names for the fuzzer (COVERS).
sources() {
    sed -n "s/^$1 \(.*\)-- .*/\1/p" "$list"
}

for target in $targets; do
    inputs="$here/corpus/$target"
    [ -d "$work/$target" ] && inputs="$work/$target $inputs"
    LLVM_PROFILE_FILE="$scratch/$target.profraw" KORVANE_FUZZ_TMP=$scratch \
        "$build/$target" -runs=0 $inputs >"$scratch/$target.log" 2>&1
    "llvm-profdata$suffix" merge -sparse -o "$build/$target.profdata" "$scratch/$target.profraw"
    files=""
    for source in $(sources "$target"); do files="$files $root/$source"; done
    echo "== $target ($(find $inputs -type f | wc -l) inputs)"
    "llvm-cov$suffix" report "$build/$target" -instr-profile="$build/$target.profdata" $files |
        sed "s|$root/||"
    if [ "$target" = automation_text ]; then
        "llvm-cov$suffix" report "$build/$target" -instr-profile="$build/$target.profdata" \
            -show-functions -Xdemangler=c++filt "$root/automation/CKorvaneAppAutoProxy.cpp" \
            "$root/automation/CAutomationBusObject.cpp" |
            grep -E 'LoadConfig|SaveConfig|PhaseSweepSave|ConfigName|Dispatch\(|CallMethod|Admit' |
            sed 's/std::__cxx11::basic_string<[^)]*>/std::string/' |
            awk '{ name = $0; sub(/ +[0-9].*$/, "", name);
                   printf "  %-66s lines %d of %d\n", name, $(NF-5) - $(NF-4), $(NF-5) }'
    fi
done
