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
