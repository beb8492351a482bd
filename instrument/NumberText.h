#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Number text that never depends on the user's locale: "." is always the decimal point.
namespace NumberText {

/// Fixed point with six decimals, as printf's "%f" in the C locale ("100000.000000").
std::string FormatFixed6(double value);
/// General form with 9 significant digits, as printf's "%.9g" in the C locale ("51764.7059").
std::string FormatGeneral9(double value);
/// Decimal text of a signed integer.
std::string FormatInt(std::int64_t value);

/// Reads a real the way scanf's "%lf" does: leading blanks, an optional sign, then the longest
/// number that fits (decimal, exponent, hexadecimal, "inf", "nan"); text after it is ignored.
/// Empty when no number is there.
std::optional<double> ParseReal(std::string_view text);

/// Whether the value's six-decimal text reads back as zero ("0.000000", "-0.000000"): all that a
/// profile keeps of it is 0.
bool SavesAsZero(double value);

/// Reads an integer as the C library's atoi does: leading blanks, an optional sign and the
/// leading decimal digits; 0 when there are none. Too many digits wrap in 32 bits instead of
/// being undefined.
std::int32_t ParseInt(std::string_view text);

} // namespace NumberText
