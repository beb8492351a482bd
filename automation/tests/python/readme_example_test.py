#!/usr/bin/python3
"""Runs the README's Python example twice at once, as two scripts a user might start together,
each in a folder of its own. An instance of the program is started just before and held still
(SIGSTOP) until both copies have sent it their first call: both are handed that same fresh
instance, the one whose call it takes second is refused with AccessDenied, and the example
must ask the bus again and finish all the same.

Run under a private bus: dbus-run-session with the test configuration. Exit status 0 when both
copies ran to the end and printed a fit of the simulated sensor.
"""
import argparse
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import dbus

from bus_test_support import readme_code

PYTHON = "/usr/bin/python3"
SERVICE = "Korvane.SimulatedApplication"


def lines_until(stream, done, limit_s):
    """Reads lines of the unbuffered `stream` until `done(line)` holds; False when `limit_s`
    passes first."""
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        ready, _, _ = select.select([stream], [], [], max(0.0, end - time.monotonic()))
        if ready:
            line = stream.readline()  # byte by byte: nothing waits in a buffer unseen
            if not line:
                return False
            if done(line.decode("utf-8", "replace")):
                return True
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--f0", type=float, required=True, help="the simulated sensor's f0, Hz")
    args = parser.parse_args()

    home = tempfile.mkdtemp(prefix="korvane-readme-example-")
    bus = dbus.SessionBus()
    daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                            "org.freedesktop.DBus")
    daemon.UpdateActivationEnvironment({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "QT_QPA_PLATFORM": "offscreen",
    })
    example = os.path.join(home, "example.py")
    with open(example, "w", encoding="utf-8") as f:
        f.write(readme_code(args.readme, "From Python"))

    # A fresh instance, owning the name: both copies will be handed it. It is held still until
    # both have called it, so that it takes their calls one after the other.
    daemon.StartServiceByName(SERVICE, dbus.UInt32(0))
    fresh = daemon.GetNameOwner(SERVICE)
    pid = int(daemon.GetConnectionUnixProcessID(fresh))
    monitor = subprocess.Popen(["dbus-monitor", "--session",
                                "type='method_call',destination='%s'" % fresh],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
    failed = []
    runs = []
    # The monitor watches once its own connection has become a monitor.
    if not lines_until(monitor.stdout, lambda line: "member=NameLost" in line, 30.0):
        failed.append("dbus-monitor did not start")
    os.kill(pid, signal.SIGSTOP)
    try:
        for name in ("first", "second"):
            folder = os.path.join(home, name)
            os.mkdir(folder)
            runs.append((folder, subprocess.Popen([PYTHON, example], cwd=folder,
                                                  stdout=subprocess.PIPE,
                                                  stderr=subprocess.STDOUT, text=True)))
        callers = set()

        def second_caller(line):
            caller = re.search(r"sender=(:[0-9.]+) -> destination=" + re.escape(fresh), line)
            if caller:
                callers.add(caller.group(1))
            return len(callers) == 2

        if not lines_until(monitor.stdout, second_caller, 60.0):
            failed.append("the two copies did not both call the fresh instance")
    finally:
        os.kill(pid, signal.SIGCONT)
        monitor.kill()
        monitor.wait()

    for folder, process in runs:
        try:
            output, _ = process.communicate(timeout=150)
        except subprocess.TimeoutExpired:
            process.kill()
            output, _ = process.communicate()
        print("--- %s (exit %d)\n%s" % (os.path.basename(folder), process.returncode, output))
        match = re.search(r"fit: f0 ([0-9.]+) \+- ([0-9.]+) Hz", output)
        if process.returncode != 0 or not match:
            failed.append("%s did not finish with a fit" % folder)
        elif abs(float(match.group(1)) - args.f0) > 5.0:
            failed.append("%s fitted f0 %s Hz" % (folder, match.group(1)))
        csv = os.path.join(folder, "sweep.csv")
        if not os.path.exists(csv) or os.path.getsize(csv) == 0:
            failed.append("%s has no sweep.csv (written where the script runs)" % folder)

    # The fresh instance was taken by one of the copies and ends with it.
    end = time.monotonic() + 20.0
    while daemon.NameHasOwner(fresh) and time.monotonic() < end:
        time.sleep(0.1)
    if daemon.NameHasOwner(fresh):
        failed.append("the instance both copies were handed is still there")

    shutil.rmtree(home, ignore_errors=True)
    for what in failed:
        print("FAIL  " + what)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
