"""Fixtures of the client's tests: a private session bus (dbus-run-session) whose activation
entry starts the program on the simulated board, in a temporary home of its own."""
import os
import shutil
import tempfile
import time

import pytest
from jeepney import DBusAddress, new_method_call
from jeepney.io.blocking import open_dbus_connection


def pytest_addoption(parser):
    parser.addoption("--readme", required=True, help="README.md with the Python example")
    parser.addoption("--f0", type=float, required=True, help="the simulated sensor's f0, Hz")


@pytest.fixture(scope="session")
def f0(request):
    return request.config.getoption("--f0")


@pytest.fixture(scope="session")
def readme(request):
    return request.config.getoption("--readme")


@pytest.fixture(scope="session", autouse=True)
def instance_home():
    """Every instance the bus starts gets this home, not the user's."""
    home = tempfile.mkdtemp(prefix="korvane-python-")
    environment = {
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "QT_QPA_PLATFORM": "offscreen",
    }
    bus = DBusAddress("/org/freedesktop/DBus", bus_name="org.freedesktop.DBus",
                      interface="org.freedesktop.DBus")
    with open_dbus_connection(bus="SESSION") as conn:
        conn.send_and_get_reply(new_method_call(bus, "UpdateActivationEnvironment", "a{ss}",
                                                (environment,)))
        yield home
        # The instances save their last configuration in this home as they end: let them.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            (names,) = conn.send_and_get_reply(new_method_call(bus, "ListNames")).body
            others = [n for n in names if n.startswith(":") and n != conn.unique_name]
            if not others:
                break
            time.sleep(0.1)
    shutil.rmtree(home, ignore_errors=True)
