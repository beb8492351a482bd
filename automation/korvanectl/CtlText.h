#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <string>

struct ResonanceFit;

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

/// A resonance fit as korvanectl prints it.
struct FitReport {
    double f0 = 0; ///< Hz
    double q = 0;
    double offsetDegrees = 0;
    double f0Uncertainty = 0; ///< Hz
    double qUncertainty = 0;
    double offsetUncertaintyDegrees = 0;
    double rmsDegrees = 0;
    int points = 0;
};
/// The values of Korvane.Analysis.FitPhaseSweep in its order: f0, q, offset, the three
/// uncertainties, rms, points. Nothing when the answer has other values.
std::optional<FitReport> FitReportFromReply(const QVariantList& values);
/// A successful fit of the analysis layer as a report.
FitReport FitReportFromFit(const ResonanceFit& fit);
/// One line a value, "name = value +/- uncertainty unit", each value to the second
/// significant digit of its uncertainty:
///   f0 = 150000.012 +/- 0.021 Hz
///   Q = 301.2 +/- 4.1
///   offset = 0.02 +/- 0.11 deg
///   rms = 0.084 deg
///   points = 30
std::string FormatFit(const FitReport& fit);

/// Splits a command line into words: blanks separate, double quotes group (a backslash inside
/// them escapes a quote or a backslash), '#' outside quotes starts a comment. False on an
/// unterminated quote.
bool SplitWords(const QString& line, QStringList& words, QString* why);

} // namespace CtlText
