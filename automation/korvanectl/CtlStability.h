#pragma once

#include "StabilityAnalyzer.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// korvanectl stability: the frequency stability of a recording or of a list of values, read
// and analysed here (the analysis layer), without a bus or an instance of the program.
namespace CtlStability {

struct Options {
    std::vector<std::size_t> factors; ///< --tau, sorted, each once; empty: the octaves
    std::optional<double> rate;       ///< --rate, readings per second of a list
    QString column;                   ///< --column; empty: the default
    bool fractional = false;          ///< --fractional: divide by the mean
    bool json = false;                ///< --json
    QString file;
};

/// The options after the word "stability"; on failure says why.
std::optional<Options> Parse(const QStringList& args, QString* why);

/// What the command prints.
struct Report {
    std::string file;
    std::string column; ///< empty for a list of values
    std::string unit;   ///< of the values; empty when unknown or fractional
    bool fractional = false;
    double tau0 = 1;           ///< s
    std::size_t values = 0;    ///< valid values
    std::size_t stretches = 0; ///< runs of valid values
    double confidence = 0;     ///< of the intervals
    std::vector<StabilityPoint> points;
};

/// One JSON object on one line: tau0, n, m, tau, adev, oadev, mdev, tdev, totdev, adev_lo,
/// adev_hi; a value that does not exist (no terms, no interval) is null.
std::string FormatJson(const Report& report);
/// The table a person reads: what was read, units, then two lines a tau (the deviations, and
/// under each its interval in per cent).
std::string FormatTable(const Report& report);

/// Runs the command; returns korvanectl's exit code (0, or 2 for a bad option or file).
int Run(const QStringList& args, std::ostream& out, std::ostream& err);

} // namespace CtlStability
