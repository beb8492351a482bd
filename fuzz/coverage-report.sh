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
targets=${FUZZ_TARGETS:-"entry_value profile sim_options automation_text sweep_csv"}
suffix=""
command -v llvm-cov >/dev/null 2>&1 || suffix=-14

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++$suffix}" \
    -DFUZZ_COVERAGE=ON >/dev/null
nice cmake --build "$build" -j 2 >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvane-fuzz-cov.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

sources() {
    case $1 in
    entry_value) echo controls/CEntryValue.cpp ;;
    profile) echo instrument/ProfileFile.cpp instrument/CKorvaneConfig.cpp \
        instrument/NumberText.cpp instrument/FileIo.cpp ;;
    sim_options) echo hardware/SimOptions.cpp ;;
    automation_text) echo automation/CKorvaneAppAutoProxy.cpp \
        automation/CAutomationBusObject.cpp instrument/CKorvaneConfig.cpp \
        instrument/CKorvaneSweep.cpp instrument/FileIo.cpp instrument/ProfileFile.cpp ;;
    sweep_csv) echo analysis/SweepCsv.cpp analysis/ResonanceFitter.cpp \
        analysis/ResonanceModel.cpp ;;
    esac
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
