"""What the Python clients of the tests and benchmarks share: a list of checks, the wait for
the instances on a private bus to end, and the README's code blocks."""
import os
import time


class Checks:
    def __init__(self):
        self.failed = []

    def expect(self, condition, what):
        print(("ok    " if condition else "FAIL  ") + what)
        if not condition:
            self.failed.append(what)


def wait_for_instances_to_end(bus, limit_s=30.0):
    """Waits until no connection of another process is left on the (private) dbus-python `bus`:
    the instances end once their clients are gone, saving their configuration into the
    temporary home, which must not go before they have."""
    import dbus

    daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                            "org.freedesktop.DBus")
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        others = []
        for name in daemon.ListNames():
            if name.startswith(":"):
                try:
                    if int(daemon.GetConnectionUnixProcessID(name)) != os.getpid():
                        others.append(name)
                except dbus.DBusException:
                    pass  # gone meanwhile
        if not others:
            return True
        time.sleep(0.05)
    return False


def readme_code(path, marker):
    """The indented code block that follows the README's first line containing `marker`."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = next(i for i, line in enumerate(lines) if marker in line)
    code = []
    for line in lines[start + 1:]:
        if line.strip() and not line.startswith("    "):
            if code:
                break
            continue
        if line.strip() or code:
            code.append(line[4:])
    return "\n".join(code).rstrip() + "\n"
