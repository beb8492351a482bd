#!/usr/bin/python3
"""Latency of Korvane.Monitor's signal Reading, from the status poll that took the reading to a
Python client (dbus-python, GLib main loop) that receives it.

The instance stamps every reading with the poll's time on the machine's monotonic clock
(std::chrono::steady_clock, CLOCK_MONOTONIC on Linux); the client takes time.monotonic(), the
same clock, when its handler runs. The difference is the whole way: the controller's listener,
the automation object making the signal, Qt's D-Bus connection, the bus daemon, libdbus and the
GLib main loop in the client, and the Python handler's call.

Run on a private bus whose activation entry starts the program on the simulated board
(bench_reading_latency does that: dbus-run-session with the benchmark's bus). Prints the
median, the 90th and 99th percentile and the largest latency, the polls' own period and any
poll missed, as a table and as one JSON line.
"""
import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "automation", "tests", "python"))
from bus_test_support import wait_for_instances_to_end  # noqa: E402


def percentile(sorted_values, fraction):
    return sorted_values[min(len(sorted_values) - 1, int(len(sorted_values) * fraction))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--readings", type=int, default=3000, help="readings timed (3000)")
    parser.add_argument("--rate", type=int, default=10, help="StatusCheckRate, ms (10)")
    parser.add_argument("--warmup", type=int, default=100,
                        help="readings received first and not timed (100)")
    args = parser.parse_args()

    home = tempfile.mkdtemp(prefix="korvane-bench-readings-")
    try:
        return run(args, home)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def run(args, home):
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                            "org.freedesktop.DBus")
    daemon.UpdateActivationEnvironment({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "QT_QPA_PLATFORM": "offscreen",
    })
    korvane = bus.get_object("Korvane.SimulatedApplication", "/Korvane")
    properties = dbus.Interface(korvane, "org.freedesktop.DBus.Properties")

    loop = GLib.MainLoop()
    total = args.warmup + args.readings
    latencies = []  # s
    times = []      # the readings' own times, s

    def on_reading(t, *rest):
        arrival = time.monotonic()
        times.append(float(t))
        latencies.append(arrival - float(t))
        if len(times) >= total:
            loop.quit()

    korvane.connect_to_signal("Reading", on_reading, dbus_interface="Korvane.Monitor")
    properties.Set("Korvane.IKorvane", "StatusCheckRate", dbus.Int16(args.rate))  # holds it
    if not bool(properties.Get("Korvane.IKorvane", "IsCommunicationUp")):
        print("the simulated board does not answer", file=sys.stderr)
        return 1

    def give_up():
        loop.quit()
        return False

    limit_s = 60 + total * args.rate / 1000.0 * 3
    GLib.timeout_add(int(limit_s * 1000), give_up)
    started = time.monotonic()
    loop.run()
    elapsed = time.monotonic() - started
    dbus.Interface(korvane, "Korvane.Session").Release()
    wait_for_instances_to_end(bus)
    if len(times) < total:
        print("only %d of %d readings in %.0f s" % (len(times), total, limit_s), file=sys.stderr)
        return 1

    timed = sorted(latencies[args.warmup:])
    steps = [b - a for a, b in zip(times[args.warmup:], times[args.warmup + 1:])]
    period = args.rate / 1000.0
    missed = sum(max(0, round(step / period) - 1) for step in steps)
    result = {
        "readings": len(timed),
        "rate_ms": args.rate,
        "latency_median_us": statistics.median(timed) * 1e6,
        "latency_p90_us": percentile(timed, 0.90) * 1e6,
        "latency_p99_us": percentile(timed, 0.99) * 1e6,
        "latency_max_us": timed[-1] * 1e6,
        "latency_min_us": timed[0] * 1e6,
        "period_median_ms": statistics.median(steps) * 1e3,
        "polls_missed": missed,
        "seconds": elapsed,
    }
    print("Reading signal, poll to Python handler, %d readings at a check rate of %d ms"
          % (result["readings"], args.rate))
    print("  latency  median %8.0f us   p90 %8.0f us   p99 %8.0f us   max %8.0f us   min %6.0f us"
          % (result["latency_median_us"], result["latency_p90_us"], result["latency_p99_us"],
             result["latency_max_us"], result["latency_min_us"]))
    print("  polls    median period %.2f ms, %d missed (a step of two periods or more)"
          % (result["period_median_ms"], missed))
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
