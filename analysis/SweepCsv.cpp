/*
 * Turns sweep text into parallel vectors of frequency, phase and source line. Read gathers the
 * whole file in memory under a byte limit and hands it to Parse, which cuts off one line at a
 * time, splits it at its comma and checks both numbers before storing either. The first failure
 * ends the work with a fresh result from Bad, so points read before it are dropped.
 */
#include "SweepCsv.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace SweepCsv {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
/// Longest piece of a bad line quoted in an error.
constexpr std::size_t kQuoteLength = 40;

// Strips blanks and tabs only and returns a view into the caller's text, which must outlive it.
// Any other stray byte stays in the field and makes Number refuse it.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

/// The text as it may appear in a message: control bytes as '?', long text shortened.
std::string Quote(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text.substr(0, kQuoteLength)) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative,
        // compare below 0x20 and turn into '?'.
        quoted += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
    if (text.size() > kQuoteLength) {
        quoted += "...";
    }
    return quoted + "\"";
}

/// A whole field as a number, or nullopt when anything else is in it.
std::optional<double> Number(std::string_view field) {
    double value = 0;
    const char* end = field.data() + field.size();
    // from_chars ignores the locale, skips no blanks and takes no leading '+'. It does accept
    // "inf" and "nan", which FieldError then refuses as not finite. A value out of range such as
    // 1e999 sets ec and counts as not a number.
    const auto [ptr, ec] = std::from_chars(field.data(), end, value);
    if (field.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

ReadResult Bad(std::size_t line, const std::string& message) {
    ReadResult result;
    result.line = line;
    result.error = "line " + std::to_string(line) + ": " + message;
    return result;
}

/// Checks one field; empty when it is good.
std::string FieldError(std::string_view name, std::string_view field,
                       const std::optional<double>& value) {
    if (!value) {
        return "the " + std::string(name) + " " + Quote(field) + " is not a number";
    }
    if (!std::isfinite(*value)) {
        return "the " + std::string(name) + " " + Quote(field) + " is not a finite number";
    }
    return {};
}

} // namespace

ReadResult Parse(std::string_view text) {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    ReadResult result;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // A last line without a line end has no newline to skip, so the rest of the text is used
        // up and the loop ends.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (Trim(line).empty()) {
            continue;
        }
        const auto comma = line.find(',');
        if (comma == std::string_view::npos ||
            line.find(',', comma + 1) != std::string_view::npos) {
            return Bad(lineNumber, "expected \"frequency,phase\" but found " + Quote(line));
        }
        const std::string_view frequencyText = Trim(line.substr(0, comma));
        const std::string_view phaseText = Trim(line.substr(comma + 1));
        const auto frequency = Number(frequencyText);
        const auto phase = Number(phaseText);
        std::string error = FieldError("frequency", frequencyText, frequency);
        if (error.empty()) {
            error = FieldError("phase", phaseText, phase);
        }
        // Runs only when both fields passed, so the optional holds a value here.
        if (error.empty() && !(*frequency > 0)) {
            error = "the frequency " + Quote(frequencyText) + " is not above 0";
        }
        if (!error.empty()) {
            return Bad(lineNumber, error);
        }
        result.table.frequencies.push_back(*frequency);
        result.table.phasesDegrees.push_back(*phase);
        result.table.lines.push_back(lineNumber);
    }
    // Text without any point also ends here: ok, with empty vectors.
    result.ok = true;
    return result;
}

ReadResult Read(const std::string& path, std::size_t maxBytes) {
    ReadResult result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = "cannot open " + path + ": " + std::strerror(errno);
        return result;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any byte arrives; that is no failure, so the read
        // is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // The message is built before the close, which could change errno.
            result.error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return result;
        }
        if (got == 0) {
            break;
        }
        // Checked before appending, so the text never grows past maxBytes; a file of exactly
        // maxBytes is still accepted.
        if (text.size() + static_cast<std::size_t>(got) > maxBytes) {
            result.error =
                path + " is longer than " + std::to_string(maxBytes) + " bytes: not a sweep file";
            ::close(fd);
            return result;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return Parse(text);
}

} // namespace SweepCsv
