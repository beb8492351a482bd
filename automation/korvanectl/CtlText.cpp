#include "CtlText.h"

#include "ResonanceFit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace CtlText {

namespace {

/// The characters of a number, with apostrophes between digits removed.
std::optional<std::string> NumberChars(const QString& text) {
    const std::string raw = text.trimmed().toStdString();
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\'') {
            const bool between = i > 0 && i + 1 < raw.size() &&
                                 std::isdigit(static_cast<unsigned char>(raw[i - 1])) &&
                                 std::isdigit(static_cast<unsigned char>(raw[i + 1]));
            if (!between) {
                return std::nullopt;
            }
            continue;
        }
        out += raw[i];
    }
    if (out.empty()) {
        return std::nullopt;
    }
    return out;
}

/// Decimals that show two significant digits of `value`, at most `most` (also for 0).
int DecimalsForTwoDigits(double value, int most) {
    if (!(std::fabs(value) > 0.0) || !std::isfinite(value)) {
        return most;
    }
    const int firstDigit = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    return std::clamp(1 - firstDigit, 0, most);
}

} // namespace

std::optional<double> ParseDouble(const QString& text) {
    const std::optional<std::string> chars = NumberChars(text);
    if (!chars) {
        return std::nullopt;
    }
    const char* first = chars->data();
    const char* last = first + chars->size();
    if (*first == '+') {
        ++first;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || end != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<long long> ParseInteger(const QString& text, long long minimum, long long maximum) {
    const std::optional<std::string> chars = NumberChars(text);
    if (!chars) {
        return std::nullopt;
    }
    const char* first = chars->data();
    const char* last = first + chars->size();
    if (*first == '+') {
        ++first;
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, 10);
    if (ec != std::errc() || end != last || value < minimum || value > maximum) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> ParseBool(const QString& text) {
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("true") || word == QLatin1String("yes") ||
        word == QLatin1String("on") || word == QLatin1String("1")) {
        return true;
    }
    if (word == QLatin1String("false") || word == QLatin1String("no") ||
        word == QLatin1String("off") || word == QLatin1String("0")) {
        return false;
    }
    return std::nullopt;
}

std::optional<QVariant> ParseValue(const QString& text, const QString& signature, QString* why) {
    const auto fail = [&](const QString& message) -> std::optional<QVariant> {
        if (why) {
            *why = message;
        }
        return std::nullopt;
    };
    if (signature == QLatin1String("d")) {
        if (const auto x = ParseDouble(text)) {
            return QVariant(*x);
        }
        return fail(QStringLiteral("'%1' is not a finite number").arg(text));
    }
    if (signature == QLatin1String("n")) {
        if (const auto n = ParseInteger(text, std::numeric_limits<std::int16_t>::min(),
                                        std::numeric_limits<std::int16_t>::max())) {
            return QVariant::fromValue<short>(static_cast<short>(*n));
        }
        return fail(QStringLiteral("'%1' is not a whole number from -32768 to 32767").arg(text));
    }
    if (signature == QLatin1String("b")) {
        if (const auto b = ParseBool(text)) {
            return QVariant(*b);
        }
        return fail(QStringLiteral("'%1' is not true or false").arg(text));
    }
    if (signature == QLatin1String("s")) {
        return QVariant(text);
    }
    return fail(QStringLiteral("values of type '%1' are not supported").arg(signature));
}

std::string FormatDouble(double value) {
    // Plain decimals for the numbers of this instrument, exponents only far outside them.
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e15);
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value,
                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string FormatFixed(double value, int decimals) {
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buffer, end) : FormatDouble(value);
}

std::string FormatValue(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Double:
        return FormatDouble(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? "true" : "false";
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return std::to_string(value.toLongLong());
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return std::to_string(value.toULongLong());
    default:
        return value.toString().toStdString();
    }
}

std::optional<FitReport> FitReportFromReply(const QVariantList& values) {
    if (values.size() != 8 || values.at(7).metaType().id() != QMetaType::Int) {
        return std::nullopt;
    }
    double numbers[7];
    for (int i = 0; i < 7; ++i) {
        if (values.at(i).metaType().id() != QMetaType::Double) {
            return std::nullopt;
        }
        numbers[i] = values.at(i).toDouble();
    }
    FitReport fit;
    fit.f0 = numbers[0];
    fit.q = numbers[1];
    fit.offsetDegrees = numbers[2];
    fit.f0Uncertainty = numbers[3];
    fit.qUncertainty = numbers[4];
    fit.offsetUncertaintyDegrees = numbers[5];
    fit.rmsDegrees = numbers[6];
    fit.points = values.at(7).toInt();
    return fit;
}

FitReport FitReportFromFit(const ResonanceFit& fit) {
    FitReport report;
    report.f0 = fit.f0;
    report.q = fit.q;
    report.offsetDegrees = fit.OffsetDegrees();
    report.f0Uncertainty = fit.f0Uncertainty;
    report.qUncertainty = fit.qUncertainty;
    report.offsetUncertaintyDegrees = fit.OffsetUncertaintyDegrees();
    report.rmsDegrees = fit.RmsDegrees();
    report.points = fit.pointsUsed;
    return report;
}

std::string FormatFit(const FitReport& fit) {
    const auto measured = [](const char* name, double value, double uncertainty, int most,
                             const char* unit) {
        const int decimals = DecimalsForTwoDigits(uncertainty, most);
        std::string line = std::string(name) + " = " + FormatFixed(value, decimals) + " +/- " +
                           FormatFixed(uncertainty, decimals);
        if (*unit != '\0') {
            line += std::string(" ") + unit;
        }
        return line + "\n";
    };
    std::string text = measured("f0", fit.f0, fit.f0Uncertainty, 6, "Hz");
    text += measured("Q", fit.q, fit.qUncertainty, 4, "");
    text += measured("offset", fit.offsetDegrees, fit.offsetUncertaintyDegrees, 4, "deg");
    const int rmsDecimals = DecimalsForTwoDigits(fit.rmsDegrees, 6);
    text += "rms = " + FormatFixed(fit.rmsDegrees, rmsDecimals) + " deg\n";
    text += "points = " + std::to_string(fit.points) + "\n";
    return text;
}

bool SplitWords(const QString& line, QStringList& words, QString* why) {
    words.clear();
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < line.size() &&
                (line.at(i + 1) == QLatin1Char('"') || line.at(i + 1) == QLatin1Char('\\'))) {
                word += line.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c == QLatin1Char('#') && !inWord) {
            break;
        } else if (c.isSpace()) {
            if (inWord) {
                words << word;
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) {
        if (why) {
            *why = QStringLiteral("a quote is not closed");
        }
        return false;
    }
    if (inWord) {
        words << word;
    }
    return true;
}

} // namespace CtlText
