"""The monitor's readings through the Python client."""
import math

import numpy
import pytest

import korvane


@pytest.fixture
def k():
    with korvane.connect(timeout=20, simulate=True) as instance:
        yield instance


def test_readings_stream_one_a_poll(k):
    k.StatusCheckRate = 20
    readings = []
    for reading in k.readings(timeout=5):
        readings.append(reading)
        if len(readings) == 50:
            break
    assert len(readings) == 50
    times = numpy.array([r[0] for r in readings])
    steps = numpy.diff(times)
    assert 0.015 < numpy.median(steps) < 0.05, "one reading a poll of 20 ms"
    assert all(math.isfinite(value) for r in readings for value in r
               if isinstance(value, float))


def test_a_value_the_mode_does_not_measure_is_none(k):
    k.StatusCheckRate = 20

    def some(count=10):
        taken = []
        for reading in k.readings(timeout=5):
            if reading.connected:
                taken.append(reading)
            if len(taken) == count:
                return taken
        return taken

    pll = some()
    assert pll and all(r.phase is None and isinstance(r.inputFrq, float) and
                       isinstance(r.deviation, float) for r in pll)
    k.OperatingMode = 1
    try:
        constant = [r for r in some(20) if r.opMode == 1]
        assert constant and all(r.inputFrq is None and r.shift is None and
                                r.deviation is None and isinstance(r.phase, float)
                                for r in constant)
    finally:
        k.OperatingMode = 0
