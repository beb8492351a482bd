/*
 * Reads a text into a Result. Parse looks at the first line that holds data: a number hands over
 * to ParseList, a line with a comma to ParseRecording, and both go on pulling lines from the same
 * Lines object. ParseRecording finds its columns with ReadHeader, collects values, flags and times
 * line by line, and lets ApplyTimes insert the gaps at the end. Lines gives out views into its own
 * buffer, so a line must be used up before the next one is requested. Faults in the input come
 * back as a Result with ok false and a message.
 */
#include "RecordingCsv.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <tuple>
#include <vector>

namespace RecordingCsv {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kQuoteLength = 40;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Blank text gives an empty view, so a field of spaces counts as empty, the same as a value that
// was not measured.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

/// The text with its control bytes as '?': a message shows it on a terminal.
std::string Printable(std::string_view text) {
    std::string printable(text);
    for (char& c : printable) {
        // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
        // negative there and turn into '?'.
        c = static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
    return printable;
}

/// The text as a message may show it: control bytes as '?', long text shortened.
std::string Quote(std::string_view text) {
    return "\"" + Printable(text.substr(0, kQuoteLength)) +
           (text.size() > kQuoteLength ? "...\"" : "\"");
}

/// A whole field as a finite number.
std::optional<double> Number(std::string_view field) {
    double value = 0;
    const char* end = field.data() + field.size();
    // from_chars ignores the locale, so the decimal point is "." everywhere. It stops at the first
    // character it cannot use, hence the check of ptr against end: "1.5x" is refused. It also
    // accepts "nan" and "inf", which isfinite turns away.
    const auto [ptr, ec] = std::from_chars(field.data(), end, value);
    if (field.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The fields are views into `line` and live only as long as its text. Empty fields are kept:
// "a,,b" gives three fields, and "a," gives two with the last one empty. Quotes have no special
// meaning.
std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto comma = line.find(',');
        fields.push_back(Trim(line.substr(0, comma)));
        if (comma == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(comma + 1);
    }
}

Result Failure(std::size_t line, const std::string& message) {
    Result result;
    result.error = line > 0 ? "line " + std::to_string(line) + ": " + message : message;
    return result;
}

/// Lines of a stream with their numbers; skips empty lines and comments, drops "\r".
class Lines {
public:
    explicit Lines(std::istream& in) : m_in(in) {}
    bool Next(std::string_view& line) {
        while (std::getline(m_in, m_line)) {
            // Skipped lines are counted too, so a message gives the line's real position in the
            // file.
            ++m_number;
            std::string_view view = m_line;
            if (m_number == 1 && view.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
                view.remove_prefix(kByteOrderMark.size());
            }
            // Has to come before Trim, which strips only spaces and tabs: a '\r' left at the end
            // would shield the blanks before it and make an empty line look filled.
            if (!view.empty() && view.back() == '\r') {
                view.remove_suffix(1);
            }
            view = Trim(view);
            if (!view.empty() && view.front() != '#') {
                line = view;
                return true;
            }
        }
        return false;
    }
    std::size_t Number() const { return m_number; }
    /// The line last given has no line end: it is the end of the text, perhaps cut short.
    bool Unterminated() const { return m_in.eof(); }
    // True for a read error only; reaching the end of the text does not set bad().
    bool Failed() const { return m_in.bad(); }

private:
    std::istream& m_in;
    std::string m_line;
    std::size_t m_number = 0;
};

std::optional<double> TauFromRate(const Request& request, std::string* error) {
    const double rate = request.rate.value_or(1.0);
    if (!(rate > 0) || !std::isfinite(rate)) {
        *error = "the rate must be a number above 0";
        return std::nullopt;
    }
    // 4 readings per second give a tau0 of 0.25 s.
    return 1 / rate;
}

Result ParseList(Lines& lines, std::string_view first, const Request& request) {
    Result result;
    std::string error;
    const std::optional<double> tau0 = TauFromRate(request, &error);
    if (!tau0) {
        return Failure(0, error);
    }
    if (!request.column.empty()) {
        return Failure(0, "a list of values has no columns (--column " + request.column + ")");
    }
    result.series.tau0 = *tau0;
    std::string_view line = first;
    // The first value was already taken from `lines` by Parse, so the loop handles it before
    // asking for another line. `valid` stays empty, which IsValid reads as every value being
    // usable.
    do {
        const std::optional<double> value = Number(line);
        if (!value) {
            return Failure(lines.Number(), Quote(line) + " is not a number");
        }
        result.series.values.push_back(*value);
    } while (lines.Next(line));
    result.readings = result.series.values.size();
    result.ok = true;
    return result;
}

// Positions of the columns in a line. Indices are kept instead of names because the header's text
// is overwritten as soon as the next line is read.
struct Layout {
    std::size_t fields = 0;
    std::size_t value = 0;
    std::optional<std::size_t> time, due, locked, connected;
};

std::optional<Layout> ReadHeader(std::string_view header, const std::string& column,
                                 std::string* error) {
    const std::vector<std::string_view> names = Split(header);
    Layout layout;
    layout.fields = names.size();
    std::optional<std::size_t> value;
    std::string known;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) {
            *error = "the header names no column " + std::to_string(i + 1);
            return std::nullopt;
        }
        // Searches only the names before this one. A repeated name would leave open which of the
        // columns is meant.
        if (std::find(names.begin(), names.begin() + i, names[i]) != names.begin() + i) {
            *error = "the header names the column " + Quote(names[i]) + " twice";
            return std::nullopt;
        }
        known += (i > 0 ? ", " : "") + Printable(names[i]);
        if (names[i] == column) {
            value = i;
        }
        if (names[i] == kTimeColumn) {
            layout.time = i;
        } else if (names[i] == kDueColumn) {
            layout.due = i;
        } else if (names[i] == kLockedColumn) {
            layout.locked = i;
        } else if (names[i] == kConnectedColumn) {
            layout.connected = i;
        }
    }
    if (!value) {
        *error = "no column " + Quote(column) + "; the columns are " + known;
        return std::nullopt;
    }
    layout.value = *value;
    return layout;
}

/// A flag field, 0 or 1.
std::optional<bool> Flag(std::string_view field) {
    if (field == "0" || field == "1") {
        return field == "1";
    }
    return std::nullopt;
}

/// The median of the steps between consecutive `times` (none for fewer than two).
std::optional<double> MedianStep(const std::vector<double>& times, std::vector<double>& steps) {
    // The size test keeps size() - 1 from wrapping around when there are no times.
    steps.resize(times.size() > 1 ? times.size() - 1 : 0);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i] = times[i + 1] - times[i];
    }
    if (steps.empty()) {
        return std::nullopt;
    }
    // Works on a copy, since nth_element reorders its range and ApplyTimes needs `steps` in the
    // order of the readings.
    std::vector<double> sorted = steps;
    // For an even count this is the upper of the two middle steps, not their average: with 4 steps
    // it is the third smallest. The result is therefore a step that occurs in the data.
    auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle;
}

/// Sets tau0 from the median step of `times` and places the values by them: with due times
/// (`due`) a step of k periods leaves k - 1 gap values (GapRule); with the times the polls ran
/// a step off the usual one by more than kStepTolerance leaves one.
std::optional<std::string> ApplyTimes(Result& result, const std::vector<double>& times,
                                      bool due) {
    std::vector<double> steps;
    const std::optional<double> median = MedianStep(times, steps);
    if (!median) {
        return std::nullopt; // a single reading: no step, and too few values for any analysis
    }
    const double tau0 = *median;
    // A few steps backwards do not fail here; only a median that is not above 0 does.
    if (!(tau0 > 0)) {
        return std::string(due ? "the due times do not advance" : "the time column does not advance");
    }
    result.series.tau0 = tau0;
    FrequencySeries split;
    split.tau0 = tau0;
    split.values.reserve(result.series.values.size());
    split.valid.reserve(result.series.values.size());
    // Needs one time and one validity flag per value: steps[i - 1] is the step that leads to value
    // i.
    for (std::size_t i = 0; i < result.series.values.size(); ++i) {
        if (i > 0) {
            const double step = steps[i - 1];
            std::size_t gaps = 0;
            if (due) {
                // With a tau0 of 0.3 s, a step of 0.9 s leaves 2 gap values and adds 2 to
                // missedPolls, but only 1 to irregularSteps, which counts places and not values.
                gaps = step > 0 ? GapRule::GapValues(step, tau0) : 1; // going back: split
                result.missedPolls += gaps;
            } else if (std::fabs(step - tau0) > kStepTolerance * tau0) {
                gaps = 1;
            }
            if (gaps > 0) {
                // Values no analysis takes: the data split here.
                split.values.insert(split.values.end(), gaps, kNaN);
                split.valid.insert(split.valid.end(), gaps, 0);
                ++result.irregularSteps;
            }
        }
        split.values.push_back(result.series.values[i]);
        split.valid.push_back(result.series.valid[i]);
    }
    result.series = std::move(split);
    return std::nullopt;
}

Result ParseRecording(Lines& lines, std::string_view header, const Request& request) {
    const std::string column =
        request.column.empty() ? std::string(request.defaultColumn) : request.column;
    std::string error;
    const std::optional<Layout> layout = ReadHeader(header, column, &error);
    if (!layout) {
        return Failure(lines.Number(), error);
    }
    std::optional<double> tau0;
    // The spacing has exactly one source: the rate when the header names neither time column,
    // otherwise the times themselves.
    if (!layout->time && !layout->due) {
        if (!(tau0 = TauFromRate(request, &error))) {
            return Failure(0, error);
        }
    } else if (request.rate) {
        return Failure(0, "the recording's time column gives the rate; leave out the rate");
    }
    // Every column other than phase_deg is treated as a frequency, so its values are gaps while
    // the loop is unlocked.
    const GapRule::Quantity quantity =
        column == "phase_deg" ? GapRule::Quantity::Phase : GapRule::Quantity::Frequency;
    // The due times win when both columns are present, because a poll that ran late then causes no
    // gap.
    const std::optional<std::size_t> timeIndex = layout->due ? layout->due : layout->time;
    const std::string_view timeName = layout->due ? kDueColumn : kTimeColumn;
    Result result;
    result.recording = true;
    result.column = column;
    result.unit = UnitOf(column);
    std::vector<double> times;
    // One data line into the series; why it cannot be read.
    const auto readLine = [&](std::string_view line) -> std::optional<std::string> {
        const std::vector<std::string_view> fields = Split(line);
        // Checked before any field is indexed, since the positions in `layout` come from the
        // header's field count.
        if (fields.size() != layout->fields) {
            return "expected " + std::to_string(layout->fields) +
                   " fields as in the header but found " + std::to_string(fields.size());
        }
        bool flags[2] = {true, true}; // locked, connected (a recording without them: 1)
        for (const auto& [index, name, flag] :
             {std::tuple{layout->locked, kLockedColumn, &flags[0]},
              std::tuple{layout->connected, kConnectedColumn, &flags[1]}}) {
            if (!index) {
                continue;
            }
            const std::optional<bool> value = Flag(fields[*index]);
            if (!value) {
                return std::string(name) + " " + Quote(fields[*index]) + " is not 0 or 1";
            }
            *flag = *value;
        }
        std::optional<double> time;
        if (timeIndex && !(time = Number(fields[*timeIndex]))) {
            return std::string(timeName) + " " + Quote(fields[*timeIndex]) + " is not a number";
        }
        const std::string_view field = fields[layout->value];
        const std::optional<double> value = Number(field);
        // An empty value field is a reading without a measurement and becomes a gap; any other
        // text that is not a number is an error. An empty time field, by contrast, is refused
        // above.
        if (!value && !field.empty()) {
            return column + " " + Quote(field) + " is not a number";
        }
        // Nothing is stored until every check has passed, so a line that is left out adds to none
        // of the three vectors and they stay equally long for ApplyTimes.
        if (time) {
            times.push_back(*time);
        }
        // IsUsable takes connected before locked, the reverse of their order in `flags`.
        const bool usable = GapRule::IsUsable(quantity, value.has_value(), flags[1], flags[0]);
        result.series.values.push_back(value.value_or(kNaN));
        result.series.valid.push_back(usable ? 1 : 0);
        return std::nullopt;
    };
    std::string_view line;
    while (lines.Next(line)) {
        // A last line that lacks its line end but reads correctly is kept; the missing end matters
        // only when the line cannot be read.
        if (const std::optional<std::string> why = readLine(line)) {
            // The recorder writes whole lines; one that ends the file without its line end is
            // the last reading of a recording cut short (the program stopped mid-write).
            if (lines.Unterminated()) {
                result.skippedLine = lines.Number();
                break;
            }
            return Failure(lines.Number(), *why);
        }
    }
    // Taken before ApplyTimes adds gap values, so that it counts data lines only.
    result.readings = result.series.values.size();
    // A header without any data line is not refused here; it gives an empty series with ok set.
    if (result.readings > 0 && result.series.ValidCount() == 0) {
        return Failure(0, GapRule::NothingMeasured(column, result.readings));
    }
    if (timeIndex && result.readings > 0) {
        if (const auto why = ApplyTimes(result, times, layout->due.has_value())) {
            return Failure(0, *why);
        }
    } else {
        // The fallback of 1.0 applies to a file that has a time column but no readings.
        result.series.tau0 = tau0.value_or(1.0);
    }
    result.ok = true;
    return result;
}

} // namespace

std::string HeaderLine() {
    std::string header;
    for (const Column& c : kColumns) {
        header += (header.empty() ? "" : ",") + std::string(c.name);
    }
    return header;
}

std::string UnitOf(std::string_view column) {
    for (const Column& c : kColumns) {
        if (c.name == column) {
            return std::string(c.unit);
        }
    }
    struct Ending {
        std::string_view suffix;
        std::string_view unit;
    };
    // The order of the endings does not matter, because the underscore keeps them apart: a name
    // ending in "_ms" does not end in "_s".
    constexpr Ending kEndings[] = {
        {"_hz", "Hz"}, {"_s", "s"}, {"_deg", "deg"}, {"_v", "V"}, {"_ms", "ms"}};
    for (const Ending& e : kEndings) {
        // A name that consists of the ending alone gets no unit.
        if (column.size() > e.suffix.size() && column.ends_with(e.suffix)) {
            return std::string(e.unit);
        }
    }
    return {};
}

Result Parse(std::istream& in, const Request& request) {
    Lines lines(in);
    std::string_view first;
    if (!lines.Next(first)) {
        if (lines.Failed()) {
            return Failure(0, "the file cannot be read");
        }
        return Failure(0, "no values");
    }
    Result result;
    // The whole line must be one number, so "1,2" does not start a list and is taken as a header.
    if (Number(first)) {
        result = ParseList(lines, first, request);
    } else if (first.find(',') != std::string_view::npos) {
        result = ParseRecording(lines, first, request);
    } else {
        return Failure(lines.Number(), Quote(first) +
                                           " is neither a number nor the header of a recording "
                                           "(column names separated by commas)");
    }
    // To the reading loops a read error looks like the end of the text. Without this check a file
    // read only in part would pass as complete.
    if (result.ok && lines.Failed()) {
        return Failure(0, "the file cannot be read to its end");
    }
    return result;
}

Result Read(const std::string& path, const Request& request) {
    std::error_code error;
    // Some platforms let a folder be opened like a file and fail only on reading. The error_code
    // form does not throw for a path that cannot be examined; the open below then reports the
    // reason.
    if (std::filesystem::is_directory(path, error)) {
        return Failure(0, "is a folder, not a file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Failure(0, std::string("cannot be opened: ") + std::strerror(errno));
    }
    return Parse(in, request);
}

} // namespace RecordingCsv
