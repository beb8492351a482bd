#pragma once

#include "FrequencySeries.h"

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

/// The recording of the readings: a text file of comma-separated values, "." as the decimal
/// point, lines ending in "\n" (a "\r\n" is taken too). The first line names the columns,
/// each name ending in its unit; then one line per reading, in the order taken, and a comment
/// line ("# end: ...") when the recording ended:
///
///   time_s,utc,input_frq_hz,pll_frq_hz,shift_hz,deviation_hz,phase_deg,locked,gain_check,
///     connected,simulated,due_s,missed_polls,op_mode,center_frq_hz,offset_frq_hz,
///     lock_range_hz,input_range_v,check_rate_ms                        (one line)
///   0.000,2025-01-31T22:00:00.000Z,150052.345,150052.345,52.345,12.345,,1,0,1,0,0.000,0,0,
///     150000,40,1464.844,1,300
///
/// Every line has every field. The flags locked, connected and simulated are 0 or 1,
/// gain_check is -1 (input amplitude too low), 0 (in range) or 1 (too high). A value the
/// reading did not measure is an empty field. Which values an analysis takes is the gap rule
/// (FrequencySeries.h): an empty field, connected 0, and for a frequency locked 0 are gaps;
/// readings are placed by their due time (due_s), so a late poll is no gap and missed polls
/// are. Recordings of the earlier format (the first nine columns, no due time, every value
/// written whenever the board answered) read as they always did: by time_s, a step further
/// than kStepTolerance from the usual one is a gap. The readers here also take files with
/// other or fewer columns (named in the header), and a plain list of values.
namespace RecordingCsv {

struct Column {
    std::string_view name;
    std::string_view unit; ///< empty for a flag or a text
    std::string_view meaning;
};

/// The columns of a recording, in this order.
inline constexpr Column kColumns[] = {
    {"time_s", "s", "monotonic time the poll ran, from the first reading's due time"},
    {"utc", "", "wall-clock time of the reading, ISO 8601 UTC (2025-01-31T22:00:00.000Z)"},
    {"input_frq_hz", "Hz", "input frequency (PLL mode)"},
    {"pll_frq_hz", "Hz", "frequency of the PLL: the input's in PLL mode, else the drive's"},
    {"shift_hz", "Hz", "input frequency minus the center frequency (PLL mode)"},
    {"deviation_hz", "Hz", "input frequency minus center + offset, the readout's DeltaF"},
    {"phase_deg", "deg", "phase (constant-frequency mode)"},
    {"locked", "", "1 while the loop was locked, else 0"},
    {"gain_check", "", "input amplitude: -1 too low, 0 in range, 1 too high"},
    {"connected", "", "1 while the board answered, else 0"},
    {"simulated", "", "1 for a reading of the simulated board, 0 for the board's"},
    {"due_s", "s", "time the poll was due on its schedule, from the first reading's due time"},
    {"missed_polls", "", "polls due since the previous reading that were not taken"},
    {"op_mode", "", "mode in force: 0 PLL, 1 constant frequency with phase measurement"},
    {"center_frq_hz", "Hz", "center frequency in force"},
    {"offset_frq_hz", "Hz", "offset frequency in force"},
    {"lock_range_hz", "Hz", "full width of the lock range in force"},
    {"input_range_v", "V", "input amplitude range in force"},
    {"check_rate_ms", "ms", "period of the status poll in force"},
};

inline constexpr std::string_view kTimeColumn = "time_s";
inline constexpr std::string_view kLockedColumn = "locked";
inline constexpr std::string_view kConnectedColumn = "connected";
inline constexpr std::string_view kDueColumn = "due_s";
inline constexpr std::string_view kMissedColumn = "missed_polls";
/// What the stability analysis takes by default: the shift, the detector's readout.
inline constexpr std::string_view kDefaultColumn = "shift_hz";
/// What it takes by default for fractional frequency: the input frequency (a shift's mean is
/// near zero, so dividing by it means nothing).
inline constexpr std::string_view kDefaultFractionalColumn = "input_frq_hz";

/// The header line, without its line end.
std::string HeaderLine();
/// The unit of a column: a recording's column's; else from the name's ending (_hz: Hz, _s: s,
/// _deg: deg, _v: V, _ms: ms); empty when unknown.
std::string UnitOf(std::string_view column);

/// In a recording without due times, a time step between two readings further than this
/// fraction from the usual step (the median) is a gap: readings are missing there (or came in
/// a burst).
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
    std::size_t missedPolls = 0;    ///< polls missed between readings (due times), gaps
    /// The number of a recording's last line that was left out because it is cut short (no
    /// line end, and not a whole reading: the recording stopped mid-write); 0 when none.
    std::size_t skippedLine = 0;
};

/// Reads a recording or a list of values (one number a line) from `in`. The first line that is
/// not empty and does not start with '#' decides: a number starts a list, names separated by
/// commas are a recording's header. tau0 of a recording comes from the median step of its time
/// column (and the rate must not be given); of a list or a file without time column from the
/// rate. Empty lines and lines starting with '#' are skipped, and so is a recording's last line
/// when it has no line end and cannot be read (skippedLine says which). A recording in which no
/// value of the column is usable (GapRule) is refused.
Result Parse(std::istream& in, const Request& request);
/// The same from the file at `path`.
Result Read(const std::string& path, const Request& request);

} // namespace RecordingCsv
