#!/usr/bin/env bash
# Checks a built manual page.
#
#   check_manpage.sh lint PAGE.1           groff reads the page with every warning on and says
#                                          nothing
#   check_manpage.sh help PROGRAM PAGE.1   every option, command, --simulate key and exit code
#                                          that `PROGRAM --help` lists is in the page
#
# The page may say more than --help does (a command another build adds); only what --help
# lists is required. Every problem is reported; the exit code is 1 when there was one.
set -uo pipefail

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

check_lint() {
    local page=$1 out
    command -v groff >/dev/null || { echo "FAIL: groff is needed (Debian package groff-base)" >&2; exit 1; }
    out=$(groff -ww -z -man "$page" 2>&1)
    local rc=$?
    [ $rc -eq 0 ] || fail "groff exits with $rc on $page"
    [ -z "$out" ] || fail "groff warns about $page:"$'\n'"$out"
}

# Whether the page's text has `word` standing alone (not as part of a longer option or name).
# Words are letters, digits and dashes only, so they need no quoting in the pattern.
has_word() {
    grep -qE -- "(^|[^A-Za-z0-9_-])$1([^A-Za-z0-9_-]|\$)" <<<"$text"
}

check_help() {
    local program=$1 page=$2 help
    help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help) || fail "$program --help fails"
    [ -n "$help" ] || { fail "$program --help prints nothing"; exit 1; }
    # The page as a reader sees it: one long line per paragraph, no hyphenation.
    text=$(groff -man -Tascii -rLL=2000n -rHY=0 -P-cbou "$page" 2>/dev/null)
    [ -n "$text" ] || { fail "$page renders to nothing"; exit 1; }

    local -a wanted=()
    # Options: a dash word after a blank, a bracket, a bar or a comma ("-o", "--step-time",
    # "-Automation"), not the dash inside a word ("Ctrl-C", "comma-separated").
    mapfile -t -O "${#wanted[@]}" wanted < <(grep -oE -- '(^|[][ ,|(])--?[A-Za-z][A-Za-z0-9-]*' <<<"$help" |
        sed -E 's/^[][ ,|(]//' | sort -u)
    # Commands and the shell's words: the first word of a line under "Commands:", at either of
    # the two depths the listing uses.
    mapfile -t -O "${#wanted[@]}" wanted < <(sed -n '/^Commands:/,/^$/p' <<<"$help" |
        grep -oE '^( {2}| {25})[a-z]+( |,|$)' | tr -d ' ,' | sort -u)
    # The simulated board's keys ("f0=HZ").
    mapfile -t -O "${#wanted[@]}" wanted < <(grep -oE '^ +[a-z0-9]+=[A-Z]' <<<"$help" |
        sed -E 's/^ +//; s/=.*/=/' | sort -u)
    # Exit codes: the numbers heading the lines under "Exit codes:", or those of "Exit status:".
    local codes
    codes=$( (sed -n '/^Exit codes:/,/^$/p' <<<"$help" | grep -oE '^  [0-9]+ ' ;
              grep -oE '^Exit status:.*' <<<"$help" | grep -oE '\b[0-9]+ (on|when|for)\b' |
              cut -d' ' -f1) | tr -d ' ' | sort -un)
    [ ${#wanted[@]} -gt 3 ] || fail "found too little in $program --help to compare (${wanted[*]})"
    [ -n "$codes" ] || fail "found no exit codes in $program --help"

    local word
    for word in "${wanted[@]}"; do
        if [[ $word == *= ]]; then
            grep -qE -- "(^|[^A-Za-z0-9_])${word}" <<<"$text" ||
                fail "$(basename "$page"): '$word' of --help is not in the page"
        else
            has_word "$word" || fail "$(basename "$page"): '$word' of --help is not in the page"
        fi
    done
    local status
    status=$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$text")
    for word in $codes; do
        grep -qE "^ +$word\$" <<<"$status" ||
            fail "$(basename "$page"): exit code $word of --help is not under EXIT STATUS"
    done
    [ $failed -ne 0 ] ||
        echo "$(basename "$page") has what $program --help lists: ${wanted[*]}; exit codes $(echo $codes)"
}

case ${1:-} in
lint) check_lint "${2:?usage: check_manpage.sh lint PAGE.1}" ;;
help) check_help "${2:?usage: check_manpage.sh help PROGRAM PAGE.1}" "${3:?page}" ;;
*) echo "usage: check_manpage.sh lint PAGE.1 | help PROGRAM PAGE.1" >&2; exit 2 ;;
esac
exit $failed
