#!/usr/bin/env bash
# Checks the bash completion of korvanectl the way bash calls it: COMP_WORDS and COMP_CWORD
# set, the function called, COMPREPLY compared. Files and korvane.ini live in a temporary home.
#
#   completion_test.sh COMPLETION_FILE
#
# Every case that fails is reported; the exit code is 1 when one did.
set -uo pipefail

completion=${1:?usage: completion_test.sh COMPLETION_FILE}
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=../korvanectl
source "$completion" || { echo "FAIL: $completion does not load" >&2; exit 1; }
complete -p korvanectl | grep -q -- '-F _korvanectl korvanectl$' ||
    { echo "FAIL: korvanectl is not bound to _korvanectl" >&2; exit 1; }

failed=0
# expect "COMMAND LINE|" EXPECTED-WORD...: the line is split at blanks as bash splits it; a
# trailing blank before | means a new, empty word. The words compare as a set.
expect() {
    local line=${1%|} want got
    shift
    want=$(printf '%s\n' "$@" | sed '/^$/d' | sort | paste -sd'|')
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _korvanectl
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd'|')
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$line|': got [$got], want [$want]" >&2
        failed=1
    fi
}

# Commands and the options before them.
expect 'korvanectl |' list search sweep fit stability watch record shell help
expect 'korvanectl s|' search sweep stability shell
expect 'korvanectl st|' stability
expect 'korvanectl --progress sw|' sweep
expect 'korvanectl --simulate rec|' record
expect 'korvanectl record --f|' --force
expect 'korvanectl -|' --progress --simulate --help --version
expect 'korvanectl x|'
# Each command's own options.
expect 'korvanectl search -|' --start --end --step --step-time --progress --simulate
expect 'korvanectl search --start 149000 --st|' --start --step --step-time
expect 'korvanectl sweep --s|' --start --samples --simulate
expect 'korvanectl sweep --start 1 -|' --start --end --samples --time -o --output --progress --simulate
expect 'korvanectl stability --f|' --fractional
expect 'korvanectl watch -|' --interval --count --progress --simulate
expect 'korvanectl record --d|' --duration
expect 'korvanectl record -|' --duration -o --output --force --progress --simulate
expect 'korvanectl list -|' --progress --simulate
expect 'korvanectl --progress watch --c|' --count
# The values options take: nothing for a number, the recording's columns, files.
expect 'korvanectl search --step |'
expect 'korvanectl watch --interval |'
expect 'korvanectl stability --column |' time_s input_frq_hz pll_frq_hz shift_hz phase_deg
expect 'korvanectl stability --column p|' pll_frq_hz phase_deg
expect 'korvanectl stability --kind h|' hdev htot
expect 'korvanectl stability --kind adev,t|' adev,tdev adev,totdev adev,ttot adev,theo1 adev,tierms
expect 'korvanectl stability --drift |' none linear quadratic
expect 'korvanectl stability --noise r|' rwfm
expect 'korvanectl stability --confidence |'
expect 'korvanectl stability --p|' --phase --progress

mkdir -p "$work/data/runs"
touch "$work/data/sweep one.csv" "$work/data/rec.csv"
cd "$work/data" || exit 1
expect 'korvanectl sweep -o sw|' 'sweep one.csv'
expect 'korvanectl sweep --output = r|' rec.csv runs
expect 'korvanectl record --output |' 'sweep one.csv' rec.csv runs
expect 'korvanectl record -o r|' rec.csv runs
expect 'korvanectl fit r|' rec.csv runs
expect 'korvanectl shell sweep|' 'sweep one.csv'
expect 'korvanectl stability --json r|' rec.csv runs
cd - >/dev/null || exit 1

# Configuration names: the sections of korvane.ini in $XDG_CONFIG_HOME, or in ~/.config when
# XDG_CONFIG_HOME is not an absolute path.
mkdir -p "$work/xdg" "$work/home/.config"
printf '[Korvane-LastConfig]\nPLLCenterFrq=150000\n[cold tip]\r\nPLLCenterFrq=32768\r\n  [ warm ]  \n; [not a section\nkey=[x]\n' \
    >"$work/xdg/korvane.ini"
printf '[from home]\n' >"$work/home/.config/korvane.ini"
profiles() {
    _korvanectl_profiles | paste -sd'|'
}
check_profiles() {
    local got
    got=$(XDG_CONFIG_HOME=$1 HOME=$work/home profiles)
    [[ $got == "$2" ]] || { echo "FAIL: profiles with XDG_CONFIG_HOME=$1: got [$got], want [$2]" >&2; failed=1; }
}
check_profiles "$work/xdg" 'Korvane-LastConfig|cold tip|warm'
check_profiles "" 'from home'
check_profiles "relative/folder" 'from home'
check_profiles "$work/none" ''

# Matching a configuration name as typed, quoted for the command line.
matching() {
    COMPREPLY=()
    XDG_CONFIG_HOME=$work/xdg _korvanectl_add_matching "$1" < <(XDG_CONFIG_HOME=$work/xdg _korvanectl_profiles)
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | paste -sd'|')
    [[ $got == "$2" ]] || { echo "FAIL: names matching '$1': got [$got], want [$2]" >&2; failed=1; }
}
matching 'co' 'cold\ tip'
matching '"cold t' 'cold\ tip'
matching 'cold\ ' 'cold\ tip'
matching '' 'Korvane-LastConfig|cold\ tip|warm'
matching 'x' ''

[ $failed -eq 0 ] && echo "korvanectl completion: all cases pass"
exit $failed
