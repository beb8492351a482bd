#pragma once

#include "FrequencySeries.h"

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

/// The recording of the readout: a text file of comma-separated values, "." as the decimal
/// point, lines ending in "\n" (a "\r\n" is taken too). The first line names the columns,
/// each name ending in its unit; then one line per reading, in the order taken:
///
///   time_s,utc,input_frq_hz,pll_frq_hz,shift_hz,phase_deg,locked,gain_check,connected
///   0.000,2025-01-31T22:00:00.000Z,150012.345,150012.345,12.345,-0.42,1,1,1
///
/// Every line has every field. The flags locked and connected are 0 or 1, gain_check is -1
/// (input amplitude too low), 0 (in range) or 1 (too high); a reading taken while the loop was
/// unlocked or the board did not answer (locked or connected 0) is a gap for the analyses, and
/// the fields measured by the board are then empty when it did not answer. The readers here also
/// take files with other or fewer columns (named in the header), and a plain list of values.
namespace RecordingCsv {

struct Column {
    std::string_view name;
    std::string_view unit; ///< empty for a flag or a text
    std::string_view meaning;
};

/// The columns of a recording, in this order.
inline constexpr Column kColumns[] = {
    {"time_s", "s", "monotonic time of the reading since the recording began"},
    {"utc", "", "wall-clock time of the reading, ISO 8601 UTC (2025-01-31T22:00:00.000Z)"},
    {"input_frq_hz", "Hz", "input frequency"},
    {"pll_frq_hz", "Hz", "frequency of the PLL"},
    {"shift_hz", "Hz", "shift of the PLL frequency from the center frequency"},
    {"phase_deg", "deg", "phase"},
    {"locked", "", "1 while the loop was locked, else 0"},
    {"gain_check", "", "input amplitude: -1 too low, 0 in range, 1 too high"},
    {"connected", "", "1 while the board answered, else 0"},
};

inline constexpr std::string_view kTimeColumn = "time_s";
inline constexpr std::string_view kLockedColumn = "locked";
inline constexpr std::string_view kConnectedColumn = "connected";
/// What the stability analysis takes by default: the shift, the detector's readout.
inline constexpr std::string_view kDefaultColumn = "shift_hz";
/// What it takes by default for fractional frequency: the input frequency (a shift's mean is
/// near zero, so dividing by it means nothing).
inline constexpr std::string_view kDefaultFractionalColumn = "input_frq_hz";

/// The header line, without its line end.
std::string HeaderLine();
/// The unit of a column: a recording's column's; else from the name's ending (_hz: Hz, _s: s,
/// _deg: deg); empty when unknown.
std::string UnitOf(std::string_view column);

/// A time step between two readings further than this fraction from the usual step (the
/// median) is a gap: readings are missing there (or came in a burst).
inline constexpr double kStepTolerance = 0.5;

struct Request {
    /// Column of a recording to read; empty: defaultColumn. A list of values takes none.
    std::string column;
    std::string_view defaultColumn = kDefaultColumn;
    /// Readings per second of a file that has no time column; nothing: 1.
    std::optional<double> rate;
};

struct Result {
    bool ok = false;
    std::string error;              ///< "line 7: ..." or why the text is no recording; empty if ok
    FrequencySeries series;         ///< the column's values with their validity; tau0
    bool recording = false;         ///< a header named the columns (else a list of values)
    std::string column;             ///< column read (empty for a list of values)
    std::string unit;               ///< its unit (UnitOf), empty when unknown
    std::size_t readings = 0;       ///< data lines read
    std::size_t irregularSteps = 0; ///< time steps off the usual one, each a gap
    /// The number of a recording's last line that was left out because it is cut short (no
    /// line end, and not a whole reading: the recording stopped mid-write); 0 when none.
    std::size_t skippedLine = 0;
};

/// Reads a recording or a list of values (one number a line) from `in`. The first line that is
/// not empty and does not start with '#' decides: a number starts a list, names separated by
/// commas are a recording's header. tau0 of a recording comes from the median step of its time
/// column (and the rate must not be given); of a list or a file without time column from the
/// rate. Empty lines and lines starting with '#' are skipped, and so is a recording's last line
/// when it has no line end and cannot be read (skippedLine says which).
Result Parse(std::istream& in, const Request& request);
/// The same from the file at `path`.
Result Read(const std::string& path, const Request& request);

} // namespace RecordingCsv
