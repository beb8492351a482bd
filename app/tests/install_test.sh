#!/usr/bin/env bash
# Installs a build into a fresh temporary prefix (cmake --install BUILD --prefix DIR) and checks
# what a desktop and the session bus find there.
#
#   install_test.sh BUILD files       the programs, the desktop entry (desktop-file-validate),
#                                     the icons of the hicolor theme, the bus files
#   install_test.sh BUILD activation  the installed activation entry starts the installed program
#                                     on a private session bus of its own
#
# Every problem is reported; the exit code is 1 when there was one.
set -uo pipefail

build=${1:?usage: install_test.sh BUILD files|activation}
what=${2:?usage: install_test.sh BUILD files|activation}

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-install-XXXXXX")
instance=
cleanup() {
    if [ -n "$instance" ] && kill -0 "$instance" 2>/dev/null; then
        kill -KILL "$instance" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
need() {
    command -v "$1" >/dev/null || { echo "FAIL: $1 is needed (Debian package $2)" >&2; exit 1; }
}

prefix=$work/prefix
need cmake cmake
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    echo "FAIL: cmake --install (build korvane and korvanectl first)" >&2
    exit 1
fi

service=$prefix/share/dbus-1/services/Korvane.Application.service

# "WIDTH x HEIGHT" of a PNG file, from its header chunk.
png_size() {
    local b
    read -r -a b < <(od -An -tu1 -j16 -N8 "$1")
    [ "$(od -An -c -j1 -N3 "$1" | tr -d ' ')" = PNG ] && [ ${#b[@]} -eq 8 ] || { echo "no PNG"; return; }
    echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3])) x $(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}

check_files() {
    need desktop-file-validate desktop-file-utils
    for file in bin/korvane bin/korvanectl; do
        [ -x "$prefix/$file" ] || fail "$file is not installed as a program"
    done
    local entry=$prefix/share/applications/korvane.desktop
    if [ -f "$entry" ]; then
        desktop-file-validate "$entry" || fail "the desktop entry does not validate"
        # What the entry names must be found in the prefix: the program on the PATH, the icon
        # in the hicolor theme (48x48 is the size every theme falls back to).
        local exec icon
        exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry" | head -n 1)
        icon=$(sed -n 's/^Icon=//p' "$entry" | head -n 1)
        [ "$(PATH=$prefix/bin command -v "$exec")" = "$prefix/bin/korvane" ] ||
            fail "the entry's Exec ($exec) is not the installed korvane"
        [ -f "$prefix/share/icons/hicolor/48x48/apps/$icon.png" ] ||
            fail "the entry's icon ($icon) has no 48x48 picture in the hicolor theme"
    else
        fail "share/applications/korvane.desktop is not installed"
    fi
    for size in 16 24 32 48 64 128 256; do
        local png=$prefix/share/icons/hicolor/${size}x${size}/apps/korvane.png
        if [ ! -f "$png" ]; then
            fail "no ${size}x${size} icon"
        elif [ "$(png_size "$png")" != "$size x $size" ]; then
            fail "the ${size}x${size} icon is a picture of $(png_size "$png")"
        fi
    done
    grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/korvane.svg" 2>/dev/null ||
        fail "no scalable icon"
    grep -q '<interface name="Korvane.IKorvane">' \
        "$prefix/share/dbus-1/interfaces/Korvane.IKorvane.xml" 2>/dev/null ||
        fail "the interface description is not installed"
    grep -q '^Name=Korvane.Application$' "$service" 2>/dev/null ||
        fail "the activation entry is not installed"
    grep -qx "Exec=$prefix/bin/korvane -Automation" "$service" 2>/dev/null ||
        fail "the board's activation entry does not start the board: $(grep '^Exec=' "$service")"
    local simulated=$prefix/share/dbus-1/services/Korvane.SimulatedApplication.service
    grep -q '^Name=Korvane.SimulatedApplication$' "$simulated" 2>/dev/null &&
        grep -qx "Exec=$prefix/bin/korvane -Automation --simulate" "$simulated" ||
        fail "the simulated board's activation entry is not installed as it should be"

    # The installed programs run from there.
    local version
    version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/korvane" --version 2>&1) ||
        fail "korvane --version: $version"
    "$prefix/bin/korvanectl" --help >/dev/null 2>&1 || fail "korvanectl --help does not run"
}

check_activation() {
    need dbus-run-session dbus
    need dbus-send dbus-bin
    local exec
    exec=$(sed -n 's/^Exec=//p' "$service" 2>/dev/null)
    [ "${exec%% *}" = "$prefix/bin/korvane" ] ||
        fail "the activation entry starts '${exec%% *}', not the installed $prefix/bin/korvane"

    # A bus whose only activation entries are the installed ones.
    cat >"$work/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$work</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$prefix/share/dbus-1/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="service_start_timeout">60000</limit>
</busconfig>
EOF
    mkdir -p "$work/home/.config"
    # On the bus: have it start Korvane.Application, then name the program that owns the name.
    cat >"$work/on-bus.sh" <<'EOF'
set -u
bus() { dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "$@"; }
bus org.freedesktop.DBus.StartServiceByName string:Korvane.Application uint32:0 >/dev/null ||
    { echo "no activation"; exit 1; }
pid=$(bus org.freedesktop.DBus.GetConnectionUnixProcessID string:Korvane.Application |
      sed -n 's/.*uint32 \([0-9]*\).*/\1/p')
[ -n "$pid" ] || { echo "nobody owns Korvane.Application"; exit 1; }
echo "pid $pid"
echo "exe $(readlink "/proc/$pid/exe")"
echo "args $(tr '\0' ' ' <"/proc/$pid/cmdline")"
# Ended the way a logout ends it; it holds no client, so it closes.
kill -TERM "$pid"
for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || { echo "ended"; exit 0; }
    sleep 0.05
done
echo "still running"
EOF
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
        QT_QPA_PLATFORM=offscreen \
        dbus-run-session --config-file="$work/session.conf" -- bash "$work/on-bus.sh" \
        >"$work/bus.log" 2>"$work/bus.err"
    instance=$(sed -n 's/^pid //p' "$work/bus.log")
    local started
    started=$(sed -n 's/^exe //p' "$work/bus.log")
    if [ "$started" != "$prefix/bin/korvane" ]; then
        cat "$work/bus.log" "$work/bus.err" >&2
        fail "the bus started '${started:-nothing}' for Korvane.Application, not $prefix/bin/korvane"
    fi
    grep -q '^args .* -Automation' "$work/bus.log" || fail "not started as an automation server"
    grep -q '^ended$' "$work/bus.log" || fail "the activated instance did not end on SIGTERM"
}

case $what in
files) check_files ;;
activation) check_activation ;;
*) echo "unknown check: $what" >&2; exit 2 ;;
esac
exit $failed
