#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <string>

// Text of korvanectl: numbers read and written with "." as the decimal point whatever the
// locale, values typed for a member's signature, and the words of a command line.
namespace CtlText {

/// A decimal number; apostrophes between digits are allowed (150'000.5). Only finite numbers.
std::optional<double> ParseDouble(const QString& text);
/// A whole number in [minimum, maximum].
std::optional<long long> ParseInteger(const QString& text, long long minimum, long long maximum);
/// true/false, yes/no, on/off, 1/0 (any case).
std::optional<bool> ParseBool(const QString& text);

/// `text` as a value of the D-Bus `signature` ("d", "n", "b" or "s"); on failure says why.
std::optional<QVariant> ParseValue(const QString& text, const QString& signature, QString* why);

/// The shortest text that reads back as the same double: plain decimals from 1e-5 to 1e15,
/// an exponent outside.
std::string FormatDouble(double value);
/// `value` with exactly `decimals` decimals.
std::string FormatFixed(double value, int decimals);
/// A value as the bus delivered it: doubles as FormatDouble, booleans true/false.
std::string FormatValue(const QVariant& value);

/// Splits a command line into words: blanks separate, double quotes group (a backslash inside
/// them escapes a quote or a backslash), '#' outside quotes starts a comment. False on an
/// unterminated quote.
bool SplitWords(const QString& line, QStringList& words, QString* why);

} // namespace CtlText
