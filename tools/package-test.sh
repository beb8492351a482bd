#!/usr/bin/env bash
# Checks the Debian package that `make package` built, as root on a machine it may change:
#
#   tools/package-test.sh [BUILD]      (default build/)
#
# lintian (no errors), the desktop entry and the AppStream metainfo validated, the package
# installed with dpkg (dependencies from apt), then as an ordinary user on a session bus of its
# own: korvane --version, korvanectl --help, the manual pages and the completion found, an
# instance started through the package's D-Bus activation entry, and a sweep on a simulated
# board. Last the package is purged and none of its files may be left. Every problem is
# reported; the exit code is 1 when there was one.
set -uo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
user=${KORVANE_TEST_USER:-korvanetest}
started=$(date +%s)

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
step() {
    echo "-- $*"
}

[ "$(id -u)" -eq 0 ] || { echo "package-test.sh installs a package: run it as root" >&2; exit 1; }
deb=$(ls -t "$build"/korvane_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no korvane_*.deb in $build: run make package first" >&2; exit 1; }
for tool in lintian desktop-file-validate appstreamcli dbus-run-session runuser; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (make package installs it)" >&2; exit 1; }
done
echo "package: $deb"
dpkg-deb -f "$deb" Package Version Depends

# An ordinary user, made for this test when there is none of that name (and removed after).
made_user=0
if ! id "$user" >/dev/null 2>&1; then
    useradd -m "$user" || { echo "cannot create the user $user" >&2; exit 1; }
    made_user=1
fi
home=$(getent passwd "$user" | cut -d: -f6)
work=$(mktemp -d /tmp/korvane-package-XXXXXX)
chmod 755 "$work"
cleanup() {
    rm -rf "$work"
    if [ $made_user -eq 1 ]; then
        userdel -r "$user" 2>/dev/null
    fi
}
trap cleanup EXIT
cp "$deb" "$work/"
local_deb=$work/$(basename "$deb")
chmod 644 "$local_deb"

step "lintian"
# As the user: lintian warns when it runs as root.
runuser -u "$user" -- lintian --info --fail-on error "$local_deb" >"$work/lintian.txt" 2>&1
lintian_code=$?
cat "$work/lintian.txt"
[ $lintian_code -eq 0 ] || fail "lintian reports errors (exit code $lintian_code)"
echo "lintian: $(grep -c '^E:' "$work/lintian.txt") errors, $(grep -c '^W:' "$work/lintian.txt") warnings," \
    "$(grep -c '^I:' "$work/lintian.txt") notes"

step "install"
if dpkg -s korvane >/dev/null 2>&1; then
    echo "korvane is installed already: purging it first"
    dpkg --purge korvane >/dev/null || fail "cannot purge the korvane installed before"
fi
if ! dpkg -i "$local_deb"; then
    echo "dpkg -i left dependencies open: apt-get -f install"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -f -y -qq --no-install-recommends ||
        fail "apt-get -f install cannot satisfy the dependencies"
fi
if [ "$(dpkg-query -W -f '${Status}' korvane 2>/dev/null)" != "install ok installed" ]; then
    fail "korvane is not installed"
    exit 1
fi
dpkg -L korvane >"$work/files.txt"

step "what the package installed"
desktop-file-validate /usr/share/applications/korvane.desktop || fail "the desktop entry does not validate"
for metainfo in /usr/share/metainfo/*.metainfo.xml; do
    dpkg -S "$metainfo" 2>/dev/null | grep -q '^korvane:' || continue
    appstreamcli validate --no-net "$metainfo" || fail "$metainfo does not validate"
    grep -q '<launchable type="desktop-id">korvane.desktop</launchable>' "$metainfo" ||
        fail "$metainfo does not launch korvane.desktop"
done
grep -q '^/usr/share/metainfo/.*\.metainfo\.xml$' "$work/files.txt" || fail "no AppStream metainfo"
service=/usr/share/dbus-1/services/Korvane.Application.service
grep -qx 'Exec=/usr/bin/korvane -Automation' "$service" ||
    fail "the activation entry does not run /usr/bin/korvane: $(grep '^Exec=' "$service")"
service=/usr/share/dbus-1/services/Korvane.SimulatedApplication.service
grep -qx 'Exec=/usr/bin/korvane -Automation --simulate' "$service" ||
    fail "the simulated board's activation entry does not run /usr/bin/korvane --simulate"
grep -q 'KERNEL=="parport\[0-9\]\*", GROUP="lp", MODE="0660"' /usr/lib/udev/rules.d/60-korvane.rules ||
    fail "the udev rule for the parallel ports is missing"
for page in korvane korvanectl; do
    [ -f /usr/share/man/man1/$page.1.gz ] || fail "no manual page $page(1)"
done
[ -f /usr/share/bash-completion/completions/korvanectl ] || fail "no bash completion for korvanectl"
for program in korvane korvanectl; do
    [ -x /usr/bin/$program ] || fail "/usr/bin/$program is not installed"
done

step "as $user, on a session bus of its own"
cat >"$work/as-user.sh" <<'EOF'
# Runs inside dbus-run-session as the test user; prints "FAIL: ..." for each problem.
#   as-user.sh programs   the programs, their pages and completion, the package's activation
#                         entry, and a start on the simulated board that writes the user's
#                         entries, neither of them simulating for a script that does not ask
#   as-user.sh sweep      a sweep on an instance that the user's simulated entry starts for
#                         korvanectl --simulate (a bus of its own, which reads the user's
#                         entries at its start), and the board's entry that still drives the
#                         board
set -u
cd "$HOME"
fail() { echo "FAIL: $*"; }
run() { # run EXPECTED-CODE COMMAND...: the command's output to run.log (shown when the code
    # is not the one expected)
    local want=$1 code
    shift
    timeout 180 "$@" >run.log 2>&1
    code=$?
    echo "\$ $* -> $code"
    [ $code -eq "$want" ] || { cat run.log; fail "'$*' exits with $code, not $want"; }
}
entry=$HOME/.local/share/dbus-1/services/Korvane.Application.service
if [ "$1" = sweep ]; then
    # The sweep across the simulated resonance at 150 kHz, and its fit.
    run 0 korvanectl --simulate sweep --start 149000 --end 151000 --samples 64 --time 2 \
        -o "$HOME/sweep.csv"
    cat run.log
    grep -q 'simulated board' run.log || fail "korvanectl --simulate does not say it is simulated"
    grep -q '^f0 = 1499[0-9][0-9]\.\|^f0 = 1500[0-9][0-9]\.' run.log ||
        fail "the sweep's fit is not near 150 kHz"
    [ "$(wc -l <"$HOME/sweep.csv")" -eq 64 ] || fail "the sweep file does not hold 64 points"
    # The user's simulated start made no script's choice: without --simulate, the board.
    printf 'get IsConnected\n' >get.txt
    run 0 korvanectl shell get.txt
    grep -qx 'false' run.log || fail "after a simulated start, a script got $(cat run.log)"
    exit 0
fi
rm -f "$entry" .config/korvane.ini
run 0 korvane --version
grep -qx 'korvane [0-9][0-9.]*' run.log || fail "korvane --version prints $(cat run.log)"
run 0 korvanectl --help
grep -q '^Usage: korvanectl COMMAND' run.log || fail "korvanectl --help prints no usage"
run 2 korvanectl no-such-command
if command -v man >/dev/null; then
    for page in korvane korvanectl; do
        [ "$(man -w "$page" 2>/dev/null)" = "/usr/share/man/man1/$page.1.gz" ] ||
            fail "man does not find $page(1)"
    done
fi
if [ -d /usr/lib/python3/dist-packages/korvane ]; then
    run 0 /usr/bin/python3 -c 'import korvane'
fi
bash -c 'source /usr/share/bash-completion/completions/korvanectl &&
         COMP_WORDS=(korvanectl sw) COMP_CWORD=1 && _korvanectl && [ "${COMPREPLY[*]}" = sweep ]' ||
    fail "the installed completion does not complete 'korvanectl sw' to sweep"

# The package's own activation entry (no entry of the user's yet): an instance of
# /usr/bin/korvane -Automation, which finds no board on this machine.
printf 'get IsConnected\n' >get.txt
run 0 korvanectl shell get.txt
grep -qx 'false' run.log || fail "the activated instance says IsConnected $(cat run.log)"

# A start by the user writes the user's entries: the board's and the simulated board's, neither
# with the options of that start.
korvane --simulate=noise=0 >korvane.log 2>&1 &
pid=$!
for _ in $(seq 1 600); do
    [ -s "${entry%/*}/Korvane.SimulatedApplication.service" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
grep -qx 'Exec=/usr/bin/korvane -Automation' "$entry" 2>/dev/null ||
    { cat korvane.log; fail "korvane --simulate wrote no activation entry for the board"; }
grep -qx 'Exec=/usr/bin/korvane -Automation --simulate' \
    "${entry%/*}/Korvane.SimulatedApplication.service" 2>/dev/null ||
    { cat korvane.log; fail "korvane --simulate wrote no entry for the simulated board"; }
EOF
chmod 644 "$work/as-user.sh"
for phase in programs sweep; do
    runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
        LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$home/.local/share" \
        XDG_CONFIG_HOME="$home/.config" \
        dbus-run-session -- bash "$work/as-user.sh" $phase >"$work/user.log" 2>&1
    user_code=$?
    cat "$work/user.log"
    [ $user_code -eq 0 ] || fail "the session as $user ($phase) ends with $user_code"
    grep -q '^FAIL: ' "$work/user.log" && fail "the checks as $user ($phase) failed"
done

step "purge"
dpkg --purge korvane || fail "dpkg --purge korvane fails"
dpkg -s korvane >/dev/null 2>&1 && fail "korvane is still known to dpkg after the purge"
# Each path the package had is gone, unless it is a folder that another package owns too.
left=0
while IFS= read -r path; do
    [ "$path" = "/." ] && continue
    [ -e "$path" ] || [ -L "$path" ] || continue
    if [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then
        continue
    fi
    fail "left behind after the purge: $path"
    left=$((left + 1))
done <"$work/files.txt"
echo "purge: $(wc -l <"$work/files.txt") paths checked, $left left behind"

echo "package test: $((  $(date +%s) - started )) s, $([ $failed -eq 0 ] && echo passed || echo FAILED)"
exit $failed
