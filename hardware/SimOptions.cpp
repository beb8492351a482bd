/*
 * Reads simulation settings from text such as "f0=32768, q=5000, ports=1+3". Parse cuts the text
 * at commas, splits each item at its first "=", and hands the value to a parser for its kind. It
 * works on a copy of the caller's options and stores it only when every item was accepted, so a
 * failure leaves them unchanged and sets only the error text. A key given twice takes its last
 * value.
 */
#include "SimOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// Shown when a key is unknown; keep it in step with the chain of keys in Parse.
constexpr const char* kKnownKeys = "f0, q, amplitude, noise, ports, trace, quartz, seed";

// Returns a view into the same characters, so the result lives only as long as the text behind it.
// Text of blanks alone becomes empty.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    // The unsigned char parameter matters: tolower is undefined for negative char values.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

/// Parses the whole text as a finite number ("." as the decimal point, whatever the locale).
bool ParseNumber(std::string_view text, double& out) {
    // from_chars does not accept a leading plus sign, so it is removed here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing text such as "5Hz". from_chars also reads "inf" and "nan",
    // hence the finite test.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() ||
        !std::isfinite(value))
        return false;
    out = value;
    return true;
}

// Decimal digits only: a sign is refused, and 4294967296 fails as out of range for 32 bits.
bool ParseSeed(std::string_view text, std::uint32_t& out) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return false;
    out = value;
    return true;
}

/// "1", "13", "1+3", "none": the LPT numbers, each 1 to 3.
bool ParsePorts(std::string_view text, std::set<int>& out) {
    std::set<int> ports;
    // "none" is the one way to ask for an empty set; an empty value or a lone "+" is refused
    // below.
    if (Lower(text) == "none") {
        out = ports;
        return true;
    }
    // Digits are taken one by one and "+" is skipped, so "13", "1+3" and "311" all give {1, 3},
    // while "4" or a blank inside fails.
    for (char c : text) {
        if (c >= '1' && c <= '3')
            ports.insert(c - '0');
        else if (c != '+')
            return false;
    }
    if (ports.empty())
        return false;
    out = ports;
    return true;
}

// Quotes the key as the user typed it, not in lower case.
std::string BadValue(std::string_view key, std::string_view value, const char* expected) {
    return "bad value '" + std::string(value) + "' for simulation option '" + std::string(key) +
           "': expected " + expected;
}

} // namespace

bool SimOptions::Parse(const std::string& text, SimOptions& out, std::string& error) {
    // Starts from the caller's values, so keys that are not mentioned keep them.
    SimOptions parsed = out;
    std::string_view rest(text);
    while (true) {
        const std::size_t comma = rest.find(',');
        // Without a comma the length is npos, and substr then takes all the remaining text.
        const std::string_view item = Trim(rest.substr(0, comma));
        // Empty items are skipped, so empty text, a doubled comma and a trailing comma are
        // accepted.
        if (!item.empty()) {
            // Only the first "=" separates: "trace=a=b" gives the path "a=b". A path cannot
            // contain a comma, though.
            const std::size_t eq = item.find('=');
            if (eq == std::string_view::npos) {
                error = "simulation option '" + std::string(item) + "' is not key=value";
                return false;
            }
            const std::string_view rawKey = Trim(item.substr(0, eq));
            const std::string key = Lower(rawKey);
            const std::string_view value = Trim(item.substr(eq + 1));
            double number = 0;
            if (key == "f0") {
                // number is compared only if parsing succeeded. The comma operator in the return
                // sets the error text and then yields false.
                if (!ParseNumber(value, number) || number <= 0)
                    return error = BadValue(rawKey, value, "a resonance in Hz above 0"), false;
                parsed.f0 = number;
            } else if (key == "q") {
                if (!ParseNumber(value, number) || number <= 0)
                    return error = BadValue(rawKey, value, "a quality factor above 0"), false;
                parsed.q = number;
            } else if (key == "amplitude") {
                if (!ParseNumber(value, number) || number < 0)
                    return error = BadValue(rawKey, value, "an amplitude in V, 0 or more"), false;
                parsed.amplitude = number;
            } else if (key == "noise") {
                if (!ParseNumber(value, number) || number < 0)
                    return error = BadValue(rawKey, value, "an rms noise in Hz, 0 or more"), false;
                parsed.noise = number;
            } else if (key == "quartz") {
                if (!ParseNumber(value, number) || number <= 0)
                    return error = BadValue(rawKey, value, "a reference in Hz above 0"), false;
                parsed.quartz = number;
            } else if (key == "seed") {
                // Can write straight into parsed, because ParseSeed changes its output only on
                // success.
                if (!ParseSeed(value, parsed.seed))
                    return error = BadValue(rawKey, value, "a whole number"), false;
            } else if (key == "ports") {
                if (!ParsePorts(value, parsed.ports))
                    return error = BadValue(rawKey, value,
                                            "LPT numbers 1 to 3 such as 1, 13 or 1+3, or none"),
                           false;
            } else if (key == "trace") {
                if (value.empty())
                    return error = BadValue(rawKey, value, "a file path"), false;
                // Case and inner blanks of the path are kept; only the ends were trimmed.
                parsed.trace = std::string(value);
            } else {
                error = "unknown simulation option '" + std::string(rawKey) +
                        "' (known: " + kKnownKeys + ")";
                return false;
            }
        }
        // Must be tested before the cut below: npos + 1 wraps to 0, so nothing would be removed
        // and the last item would repeat forever.
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    // Reached only when all items passed; clearing the error removes a message left from an
    // earlier call.
    out = parsed;
    error.clear();
    return true;
}
