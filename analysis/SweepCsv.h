#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// Reader of the phase sweep file: one point a line, "frequency,phase" with the frequency in
/// Hz and the phase in degrees, no header. Lines end in "\n" or "\r\n"; empty lines are
/// skipped, blanks around a number are allowed, numbers always use "." as the decimal point.
namespace SweepCsv {

struct Table {
    std::vector<double> frequencies;   ///< Hz, each finite and above 0
    std::vector<double> phasesDegrees; ///< each finite
    std::vector<std::size_t> lines;    ///< the file's line of each point, from 1
};

struct ReadResult {
    bool ok = false;
    Table table;          ///< the points read; empty unless ok
    std::string error;    ///< "line 7: ..." or why the file could not be read; empty when ok
    std::size_t line = 0; ///< the first bad line, 0 when the file itself could not be read
};

/// Reads the points from the file's text. Stops at the first bad line.
ReadResult Parse(std::string_view text);
/// Longest file Read takes, bytes: far beyond the largest sweep (65535 points of some 25
/// bytes), and short of what a device or an endless pipe would feed it.
inline constexpr std::size_t kMaxFileBytes = 64u << 20;

/// Reads the file at `path`; refuses a file longer than `maxBytes`.
ReadResult Read(const std::string& path, std::size_t maxBytes = kMaxFileBytes);

} // namespace SweepCsv
