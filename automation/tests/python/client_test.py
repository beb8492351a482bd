#!/usr/bin/python3
"""A client of the Korvane automation interface that is not ours: Python with dbus-python, one
connection to the session bus. It asks the bus for Korvane.SimulatedApplication (which starts an
instance of the program on the simulated board), runs a search and a sweep, saves the CSV, fits
the resonance, and checks what it gets. Run under a private bus: dbus-run-session with the test configuration.

Exit status 0 when every check holds; the failed checks are printed otherwise.
"""
import argparse
import math
import os
import shutil
import sys
import tempfile
import time

import dbus

from bus_test_support import Checks

DEGREES_PER_RADIAN = 57.29577957855229
INTERFACE = "Korvane.IKorvane"


def wait_until(done, limit_s=60.0):
    """Asks `done` again and again until it holds or `limit_s` has passed."""
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        if done():
            return True
        time.sleep(0.05)
    return done()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--f0", type=float, required=True, help="the simulated sensor's f0, Hz")
    args = parser.parse_args()
    checks = Checks()

    home = tempfile.mkdtemp(prefix="korvane-python-client-")
    bus = dbus.SessionBus()
    daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                            "org.freedesktop.DBus")
    daemon.UpdateActivationEnvironment({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "QT_QPA_PLATFORM": "offscreen",
    })

    # get_object starts an instance and binds to its unique name: every call below goes to it.
    proxy = bus.get_object("Korvane.SimulatedApplication", "/Korvane")
    korvane = dbus.Interface(proxy, INTERFACE)
    properties = dbus.Interface(proxy, "org.freedesktop.DBus.Properties")

    def get(name):
        return properties.Get(INTERFACE, name)

    def put(name, value):
        properties.Set(INTERFACE, name, value)

    checks.expect(bool(get("IsCommunicationUp")), "the simulated board answers")

    # --- search
    f0 = args.f0
    put("SearchStartFrq", dbus.Double(f0 - 5000.0))
    put("SearchEndFrq", dbus.Double(f0 + 5000.0))
    put("SearchStepFrq", dbus.Double(700.0))
    put("SearchStepTime", dbus.Double(0.01))
    checks.expect(abs(float(get("SearchStepTime")) - 0.01) < 1e-12, "SearchStepTime in seconds")
    checks.expect(bool(korvane.SearchCenterFrqStart()), "the search starts")
    checks.expect(wait_until(lambda: not bool(get("IsSearching"))), "the search ends")
    center = float(get("PLLCenterFrq"))
    step = float(get("SearchStepFrq"))
    checks.expect(abs(center - f0) <= step,
                  "the center found, %.3f Hz, is within the step of %.0f Hz" % (center, f0))

    # --- sweep across the resonance
    samples = 64
    put("PhaseSweepStartFrq", dbus.Double(f0 - 2000.0))
    put("PhaseSweepEndFrq", dbus.Double(f0 + 2000.0))
    put("PhaseSweepSamples", dbus.Int16(samples))
    put("PhaseSweepTimePerSample", dbus.Int16(5))
    checks.expect(bool(korvane.PhaseSweepStart()), "the sweep starts")
    checks.expect(wait_until(lambda: not bool(get("IsPhaseSweepMeasuring"))), "the sweep ends")
    csv = os.path.join(home, "sweep.csv")
    checks.expect(bool(korvane.PhaseSweepSave(csv)), "the sweep is saved")
    with open(csv, encoding="ascii") as f:
        lines = f.read().splitlines()
    checks.expect(len(lines) == samples, "%d lines for %d points" % (len(lines), samples))
    rows = [tuple(float(x) for x in line.split(",")) for line in lines if line.count(",") == 1]
    checks.expect(len(rows) == samples, "every line is frequency,phase")
    if rows:
        checks.expect(abs(rows[0][0] - (f0 - 2000.0)) < 1e-3, "the first point is at the start")
        checks.expect(abs(rows[-1][0] - (f0 + 2000.0)) < 1e-2, "the last point is at the end")
        phases = [float(korvane.GetPhaseSweepResultAt(dbus.Int16(i))) for i in range(samples)]
        same = all(math.isclose(p * DEGREES_PER_RADIAN, row[1], rel_tol=1e-7, abs_tol=1e-6)
                   for p, row in zip(phases, rows))
        checks.expect(same, "the file holds the phases the object reports, in degrees")
        span = max(r[1] for r in rows) - min(r[1] for r in rows)
        checks.expect(span > 90.0, "the phase turns across the resonance (%.1f degrees)" % span)
    checks.expect(float(korvane.GetPhaseSweepResultAt(dbus.Int16(-1))) == 0.0,
                  "position -1 reads 0.0")

    # --- the resonance fitted to the sweep, from the second interface
    analysis = dbus.Interface(proxy, "Korvane.Analysis")
    (fit_f0, fit_q, offset, f0_error, q_error, offset_error, rms,
     points) = analysis.FitPhaseSweep()
    checks.expect(abs(float(fit_f0) - f0) <= max(5.0, 3.0 * float(f0_error)),
                  "the fitted f0, %.3f +- %.3f Hz, is the sensor's" % (fit_f0, f0_error))
    checks.expect(float(fit_q) > 0 and float(q_error) >= 0, "Q %.1f +- %.1f" % (fit_q, q_error))
    checks.expect(5 <= int(points) <= samples, "%d points fitted" % points)
    put("PhaseSweepEndFrq", dbus.Double(f0 - 1000.0))
    put("PhaseSweepStartFrq", dbus.Double(f0 - 1400.0))
    put("PhaseSweepSamples", dbus.Int16(8))
    checks.expect(bool(korvane.PhaseSweepStart()), "a sweep below the resonance starts")
    checks.expect(wait_until(lambda: not bool(get("IsPhaseSweepMeasuring"))), "and ends")
    try:
        analysis.FitPhaseSweep()
        checks.expect(False, "a sweep that does not cross the resonance has no fit")
    except dbus.DBusException as error:
        checks.expect(error.get_dbus_name() == "Korvane.Analysis.Error.NoCrossing",
                      "no fit: %s (%s)" % (error.get_dbus_message(), error.get_dbus_name()))

    # --- what a careless client may send
    try:
        put("PLLCenterFrq", dbus.Double(float("nan")))
        checks.expect(False, "NaN is refused")
    except dbus.DBusException as error:
        checks.expect(error.get_dbus_name() == "org.freedesktop.DBus.Error.InvalidArgs",
                      "NaN is refused with InvalidArgs")
    checks.expect(abs(float(get("PLLCenterFrq")) - center) < 1e-6, "the center is unchanged")
    try:
        korvane.LoadConfig("a\nb")
        checks.expect(False, "a name with a line break is refused")
    except dbus.DBusException as error:
        checks.expect(error.get_dbus_name() == "Korvane.Error.InvalidValue",
                      "a name with a line break is refused: %s (%s)"
                      % (error.get_dbus_message(), error.get_dbus_name()))
    try:
        korvane.PhaseSweepSave("sweep.csv")
        checks.expect(False, "a relative file name is refused")
    except dbus.DBusException as error:
        checks.expect(error.get_dbus_name() == "Korvane.Error.RelativePath",
                      "a relative file name is refused with RelativePath")

    # Let go: the instance, which no user has touched, ends; then its home can go.
    instance = proxy.bus_name
    checks.expect(instance.startswith(":"), "the client is bound to the instance's unique name")
    dbus.Interface(proxy, "Korvane.Session").Release()
    checks.expect(wait_until(lambda: not bool(daemon.NameHasOwner(instance))),
                  "the instance ends after the release")
    shutil.rmtree(home, ignore_errors=True)

    if checks.failed:
        print("%d check(s) failed" % len(checks.failed))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
