"""A PyMeasure instrument for Korvane's SCPI server (korvane --scpi).

    from pymeasure.adapters import VISAAdapter
    from korvane.pymeasure import Korvane

    k = Korvane(VISAAdapter("TCPIP::127.0.0.1::5025::SOCKET", visa_library="@py",
                            read_termination="\\n", write_termination="\\n"))
    k.sweep_range = (146e3, 154e3)
    k.sweep_points = 101
    k.sweep()                      # returns when the sweep has ended (*OPC?)
    f0, q = k.sweep_fit()[:2]
    frequencies, phases = k.sweep_data()

Every property is a SCPI command of the tree in the README; a value the instrument refuses
stays in its error queue (check_errors() reads and empties it).
"""
from pymeasure.instruments import Instrument
from pymeasure.instruments.validators import strict_discrete_set, strict_range

MIN_FREQUENCY = 9260.0
MAX_FREQUENCY = 3000740.0
READING_FIELDS = ("time_s", "input_hz", "pll_hz", "shift_hz", "phase_deg", "locked",
                  "gain_check", "connected")


def _frequency(name, command, doc, low=MIN_FREQUENCY):
    return Instrument.control(command + "?", command + " %.6f", doc,
                              validator=strict_range, values=[low, MAX_FREQUENCY])


class Korvane(Instrument):
    """The Korvane PLL FM detector as its program serves it over SCPI."""

    center_frequency = _frequency("center", "FREQ:CENT", "Center frequency, Hz.")
    offset_frequency = Instrument.control(
        "FREQ:OFFS?", "FREQ:OFFS %.6f", "Offset frequency, Hz.",
        validator=strict_range, values=[-MAX_FREQUENCY, MAX_FREQUENCY])
    mode = Instrument.control("MODE?", "MODE %s", "Operating mode: PLL or CONS (constant).",
                              validator=strict_discrete_set, values=["PLL", "CONS"],
                              get_process=lambda v: v.strip())
    lock_range = Instrument.control("LOCK:RANG?", "LOCK:RANG %d", "Lock range selection 0-3.",
                                    validator=strict_discrete_set, values=[0, 1, 2, 3],
                                    get_process=int)
    input_gain = Instrument.control("INP:GAIN?", "INP:GAIN %d", "Input range selection 0-4.",
                                    validator=strict_discrete_set, values=[0, 1, 2, 3, 4],
                                    get_process=int)
    input_auto_gain = Instrument.control("INP:GAIN:AUTO?", "INP:GAIN:AUTO %d",
                                         "Automatic input ranging (bool).",
                                         map_values=True, values={False: 0, True: 1})
    output_gain = Instrument.control("OUTP:GAIN?", "OUTP:GAIN %d", "Output gain selection 0-3.",
                                     validator=strict_discrete_set, values=[0, 1, 2, 3],
                                     get_process=int)
    search_start = _frequency("search start", "SEAR:FREQ:STAR", "Search start, Hz.")
    search_stop = _frequency("search stop", "SEAR:FREQ:STOP", "Search stop, Hz.")
    search_step = Instrument.control("SEAR:FREQ:STEP?", "SEAR:FREQ:STEP %.6f",
                                     "Search step, Hz (0.01-700).",
                                     validator=strict_range, values=[0.01, 700.0])
    search_dwell = Instrument.control("SEAR:DWEL?", "SEAR:DWEL %.3f",
                                      "Search dwell per step, s (0.002-1).",
                                      validator=strict_range, values=[0.002, 1.0])
    sweep_points = Instrument.control("SWE:POIN?", "SWE:POIN %d", "Sweep points (2-1024).",
                                      validator=strict_range, values=[2, 1024],
                                      get_process=int)
    sweep_dwell = Instrument.control("SWE:DWEL?", "SWE:DWEL %.3f",
                                     "Sweep dwell per point, s (0.002-1).",
                                     validator=strict_range, values=[0.002, 1.0])
    sweep_count = Instrument.measurement("SWE:COUN?", "Points the last sweep measured.",
                                         get_process=int)
    input_frequency = Instrument.measurement("MEAS:FREQ?", "Input frequency of the latest "
                                             "reading, Hz.")
    shift = Instrument.measurement("MEAS:SHIF?", "Input minus center frequency, Hz.")
    phase = Instrument.measurement("MEAS:PHAS?", "Phase of the latest reading, degrees.")

    def __init__(self, adapter, name="Korvane PLL FM detector", **kwargs):
        super().__init__(adapter, name, **kwargs)

    @property
    def sweep_range(self):
        """(start, stop) of the sweep in Hz; set both in one step."""
        return tuple(self.values("SWE:FREQ:RANG?"))

    @sweep_range.setter
    def sweep_range(self, value):
        start, stop = value
        self.write("SWE:FREQ:RANG %.6f,%.6f" % (start, stop))

    def search(self):
        """Runs the center-frequency search and returns its result (FOUND, END, ABORTED)."""
        self.write("SEAR")
        self.ask("*OPC?")
        return self.ask("SEAR:RES?").strip()

    def sweep(self):
        """Runs a phase sweep and returns when it has ended."""
        self.write("SWE")
        self.ask("*OPC?")

    def sweep_fit(self):
        """f0, q, offset, f0_unc, q_unc, offset_unc, rms, points of the last sweep."""
        return self.values("SWE:FIT?")

    def sweep_data(self):
        """The last sweep's frequencies (Hz) and phases (degrees), read as REAL,64."""
        self.write("FORM REAL,64;:FORM:BORD NORM")
        try:
            values = self.adapter.connection.query_binary_values(
                "SWE:DATA?", datatype="d", is_big_endian=True)
        finally:
            self.write("FORM ASC")
        return list(values[0::2]), list(values[1::2])

    def read(self):
        """The latest reading as a dict (READ?)."""
        return dict(zip(READING_FIELDS, self.values("READ?")))

    def check_errors(self):
        """Reads and empties the error queue; returns the errors as (code, message)."""
        errors = []
        while True:
            text = self.ask("SYST:ERR?").strip()
            code, _, message = text.partition(",")
            if int(code) == 0:
                return errors
            errors.append((int(code), message.strip('"')))
