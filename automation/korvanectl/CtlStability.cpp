#include "CtlStability.h"

#include "CtlExitCodes.h"
#include "CtlText.h"
#include "RecordingCsv.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace CtlStability {

namespace {

/// Averaging factors --tau takes: far beyond any recording, short of overflow in m^4.
constexpr long long kMaxFactor = 1'000'000'000;
constexpr std::size_t kMinValues = 3;

std::optional<std::vector<std::size_t>> Factors(const QString& list) {
    std::vector<std::size_t> factors;
    for (const QString& item : list.split(QLatin1Char(','))) {
        const auto m = CtlText::ParseInteger(item, 1, kMaxFactor);
        if (!m) {
            return std::nullopt;
        }
        factors.push_back(static_cast<std::size_t>(*m));
    }
    std::sort(factors.begin(), factors.end());
    factors.erase(std::unique(factors.begin(), factors.end()), factors.end());
    return factors;
}

std::string Json(double value) {
    return std::isfinite(value) ? CtlText::FormatDouble(value) : std::string("null");
}

template <typename Get> std::string JsonArray(const std::vector<StabilityPoint>& points, Get get) {
    std::string text = "[";
    for (std::size_t i = 0; i < points.size(); ++i) {
        text += (i > 0 ? ", " : "") + Json(get(points[i]));
    }
    return text + "]";
}

/// Six significant digits, the shortest way: times read from a recording's clock.
std::string Significant(double value) {
    char buffer[32];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string Scientific(double value) {
    if (!std::isfinite(value)) {
        return "-";
    }
    char buffer[32];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 3);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

/// A bound relative to the value in per cent: one decimal below 10, whole numbers above.
std::string Percent(double bound, double value) {
    if (std::isinf(bound)) {
        return "+inf";
    }
    const double p = (bound / value - 1) * 100;
    const std::string digits = CtlText::FormatFixed(std::fabs(p), std::fabs(p) < 10 ? 1 : 0);
    return (p < 0 ? "-" : "+") + digits;
}

std::string Interval(const StabilityDeviation& d) {
    if (!d.Ok() || !std::isfinite(d.low) || !(d.value > 0)) {
        return "";
    }
    return Percent(d.low, d.value) + "/" + Percent(d.high, d.value) + "%";
}

std::string Right(const std::string& text, std::size_t width) {
    return text.size() >= width ? " " + text : std::string(width - text.size(), ' ') + text;
}

std::string Left(const std::string& text, std::size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string Units(const Report& report) {
    if (report.fractional) {
        return "deviations as fractions (no unit), TDEV in s";
    }
    if (report.unit == "Hz") {
        return "deviations in Hz, TDEV in cycles (Hz s)";
    }
    if (!report.unit.empty()) {
        return "deviations in " + report.unit + ", TDEV in " + report.unit + " s";
    }
    return "deviations in the unit of the values, TDEV in that unit times s";
}

int Refuse(std::ostream& err, const std::string& message) {
    err << "korvanectl: " << message << std::endl;
    return kCtlUsage;
}

} // namespace

std::optional<Options> Parse(const QStringList& args, QString* why) {
    Options options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& word = args.at(i);
        const bool takesValue = word == QLatin1String("--tau") || word == QLatin1String("--rate") ||
                                word == QLatin1String("--column");
        if (takesValue && i + 1 >= args.size()) {
            *why = QStringLiteral("stability: %1 needs a value").arg(word);
            return std::nullopt;
        }
        if (word == QLatin1String("--tau")) {
            const auto factors = Factors(args.at(++i));
            if (!factors) {
                *why = QStringLiteral("stability: --tau '%1' is not a list of whole numbers "
                                      "from 1 (averaging factors M, tau = M tau0)")
                           .arg(args.at(i));
                return std::nullopt;
            }
            options.factors = *factors;
        } else if (word == QLatin1String("--rate")) {
            const auto rate = CtlText::ParseDouble(args.at(++i));
            if (!rate || !(*rate > 0)) {
                *why = QStringLiteral("stability: --rate '%1' is not a number of readings per "
                                      "second above 0")
                           .arg(args.at(i));
                return std::nullopt;
            }
            options.rate = rate;
        } else if (word == QLatin1String("--column")) {
            options.column = args.at(++i);
            if (options.column.isEmpty()) {
                *why = QStringLiteral("stability: --column needs a name");
                return std::nullopt;
            }
        } else if (word == QLatin1String("--fractional")) {
            options.fractional = true;
        } else if (word == QLatin1String("--json")) {
            options.json = true;
        } else if (word.startsWith(QLatin1String("--"))) {
            *why = QStringLiteral("stability: unknown option '%1'").arg(word);
            return std::nullopt;
        } else if (!options.file.isEmpty()) {
            *why = QStringLiteral("stability takes one file");
            return std::nullopt;
        } else {
            options.file = word;
        }
    }
    if (options.file.isEmpty()) {
        *why = QStringLiteral("stability needs a file (a recording or a list of values)");
        return std::nullopt;
    }
    return options;
}

std::string FormatJson(const Report& report) {
    const auto& p = report.points;
    std::string text =
        "{\"tau0\": " + Json(report.tau0) + ", \"n\": " + std::to_string(report.values);
    text += ", \"m\": " + JsonArray(p, [](const StabilityPoint& s) { return double(s.m); });
    text += ", \"tau\": " + JsonArray(p, [](const StabilityPoint& s) { return s.tau; });
    text += ", \"adev\": " + JsonArray(p, [](const StabilityPoint& s) { return s.adev.value; });
    text += ", \"oadev\": " + JsonArray(p, [](const StabilityPoint& s) { return s.oadev.value; });
    text += ", \"mdev\": " + JsonArray(p, [](const StabilityPoint& s) { return s.mdev.value; });
    text += ", \"tdev\": " + JsonArray(p, [](const StabilityPoint& s) { return s.tdev.value; });
    text += ", \"totdev\": " + JsonArray(p, [](const StabilityPoint& s) { return s.totdev.value; });
    text += ", \"adev_lo\": " + JsonArray(p, [](const StabilityPoint& s) { return s.adev.low; });
    text += ", \"adev_hi\": " + JsonArray(p, [](const StabilityPoint& s) { return s.adev.high; });
    return text + "}\n";
}

std::string FormatTable(const Report& report) {
    std::string text = report.file + ": ";
    text += report.column.empty()
                ? std::string("a list of values")
                : report.column + (report.unit.empty() ? "" : " in " + report.unit);
    if (report.fractional) {
        text += ", divided by its mean";
    }
    text += ", " + std::to_string(report.values) + " values";
    if (report.stretches != 1) {
        text += " in " + std::to_string(report.stretches) + " stretches";
    }
    text += ", tau0 = " + Significant(report.tau0) + " s\n";
    text += Units(report) + "\n";
    text += "under each value its " + CtlText::FormatFixed(report.confidence * 100, 1) +
            " % interval for the noise named (* taken from a shorter tau)\n";
    if (report.stretches > 1) {
        text += "a reading not locked, not connected or missing ends a stretch; no term spans "
                "two\n";
    }
    text += "\n";

    constexpr std::size_t kFactor = 9, kTau = 13, kNoise = 6, kValue = 13;
    text += Right("m", kFactor) + Right("tau/s", kTau) + "  " + Left("noise", kNoise);
    for (const char* name : {"ADEV", "OADEV", "MDEV", "TDEV", "TOTDEV"}) {
        text += Right(name, kValue);
    }
    text += "\n";
    for (const StabilityPoint& p : report.points) {
        const StabilityDeviation* deviations[] = {&p.adev, &p.oadev, &p.mdev, &p.tdev, &p.totdev};
        std::string noise = StabilityEdf::NoiseName(p.alpha);
        if (!p.alphaMeasured) {
            noise += "*";
        }
        std::string values = Right(std::to_string(p.m), kFactor) + Right(Significant(p.tau), kTau) +
                             "  " + Left(noise, kNoise);
        std::string intervals(kFactor + kTau + 2 + kNoise, ' ');
        for (const StabilityDeviation* d : deviations) {
            values += Right(Scientific(d->value), kValue);
            intervals += Right(Interval(*d), kValue);
        }
        text += values + "\n";
        const auto end = intervals.find_last_not_of(' ');
        text += (end == std::string::npos ? std::string() : intervals.substr(0, end + 1)) + "\n";
    }
    return text;
}

int Run(const QStringList& args, std::ostream& out, std::ostream& err) {
    QString why;
    const std::optional<Options> options = Parse(args, &why);
    if (!options) {
        err << "korvanectl: " << why.toStdString() << "\n"
            << "Try 'korvanectl --help' for more information.\n";
        return kCtlUsage;
    }
    const std::string file = options->file.toStdString();
    RecordingCsv::Request request;
    request.column = options->column.toStdString();
    request.rate = options->rate;
    if (options->fractional) {
        request.defaultColumn = RecordingCsv::kDefaultFractionalColumn;
    }
    RecordingCsv::Result read =
        RecordingCsv::Read(QFile::encodeName(options->file).toStdString(), request);
    if (!read.ok) {
        return Refuse(err, file + ": " + read.error);
    }
    if (read.skippedLine > 0) {
        err << "korvanectl: " << file << ": note: line " << read.skippedLine
            << " ends without a line end and is incomplete (the recording was cut short); it is "
               "left out"
            << std::endl;
    }
    const std::size_t count = read.series.ValidCount();
    if (count < kMinValues) {
        return Refuse(err, file + ": " + std::to_string(count) +
                               (count == 1 ? " value" : " values") +
                               (read.readings != count ? " that are not gaps" : "") +
                               "; the analysis needs at least 3");
    }
    FrequencySeries series = std::move(read.series);
    if (options->fractional) {
        std::optional<FrequencySeries> fractional = Fractional(series);
        if (!fractional) {
            return Refuse(err, file + ": the mean of the values " +
                                   (MeanOfValid(series) == 0.0 ? "is 0"
                                                                : "exceeds the range of a double") +
                                   "; there is no fractional frequency");
        }
        series = std::move(*fractional);
    }
    for (std::size_t m : options->factors) {
        if (m > count) {
            return Refuse(err, "stability: --tau " + std::to_string(m) + " is more than the " +
                                   std::to_string(count) + " values of " + file);
        }
    }

    const StabilityAnalyzer analyzer(series);
    const std::vector<std::size_t> factors =
        options->factors.empty() ? StabilityAnalyzer::Octaves(analyzer.LongestStretch())
                                 : options->factors;
    Report report;
    report.file = file;
    report.column = read.column;
    report.unit = read.unit;
    report.fractional = options->fractional;
    report.tau0 = series.tau0;
    report.values = analyzer.Count();
    report.stretches = analyzer.StretchCount();
    const StabilityAnalyzer::Options analysis;
    report.confidence = analysis.confidence;
    report.points = analyzer.Analyze(factors, analysis);
    const auto overflowed = std::find_if(report.points.begin(), report.points.end(),
                                         [](const StabilityPoint& p) { return p.Overflowed(); });
    if (overflowed != report.points.end()) {
        const std::string at = "at m = " + std::to_string(overflowed->m);
        if (!overflowed->mdev.overflow && overflowed->tdev.overflow) {
            return Refuse(err, file + ": tau0 is too large for the analysis: " + at +
                                   " TDEV exceeds the range of a double (about 1.8e308)");
        }
        return Refuse(err, file + ": the values are too large for the analysis: " + at +
                               " its sums of squares exceed the range of a double (about "
                               "1.8e308)" +
                               (options->fractional
                                    ? std::string()
                                    : "; analyse them in a smaller unit or with --fractional"));
    }
    out << (options->json ? FormatJson(report) : FormatTable(report)) << std::flush;
    return kCtlOk;
}

} // namespace CtlStability
