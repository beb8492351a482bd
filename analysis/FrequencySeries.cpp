/*
 * Turns flagged readings into runs of usable values, their mean and the series divided by that
 * mean. Usable decides for all of these, so a value counts only when it is both flagged valid and
 * finite. GapValues needs no series: it converts a time step into a number of gap values.
 */
#include "FrequencySeries.h"

#include <cmath>

namespace {

bool Usable(const FrequencySeries& series, std::size_t i) {
    return series.IsValid(i) && std::isfinite(series.values[i]);
}

} // namespace

std::size_t GapRule::GapValues(double stepS, double periodS) {
    // The negated comparison also refuses a NaN period.
    if (!(periodS > 0) || !std::isfinite(stepS)) {
        return 0;
    }
    // With a period of 0.3 s, a step of 0.9 s rounds to 3 slots and gives 2 gap values; 0.4 s
    // rounds to 1 and gives none.
    const double slots = std::round(stepS / periodS);
    if (!(slots > 1)) {
        return 0;
    }
    // Compared as doubles before the cast, because converting a double too large for size_t is
    // undefined.
    return slots - 1 >= double(kMaxGapFill) ? kMaxGapFill : static_cast<std::size_t>(slots - 1);
}

std::string GapRule::NothingMeasured(std::string_view column, std::size_t readings) {
    return "no measured value of " + std::string(column) + " in the " + std::to_string(readings) +
           " readings: each was not measured in the mode in force, taken without a board "
           "answering, or (for a frequency) with the loop unlocked";
}

std::size_t FrequencySeries::ValidCount() const {
    std::size_t count = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        count += Usable(*this, i) ? 1 : 0;
    }
    return count;
}

std::vector<Stretch> Stretches(const FrequencySeries& series) {
    std::vector<Stretch> runs;
    const std::size_t n = series.values.size();
    for (std::size_t i = 0; i < n;) {
        if (!Usable(series, i)) {
            ++i;
            continue;
        }
        Stretch run{i, i};
        while (run.end < n && Usable(series, run.end)) {
            ++run.end;
        }
        runs.push_back(run);
        i = run.end;
    }
    return runs;
}

std::optional<double> MeanOfValid(const FrequencySeries& series) {
    // Neumaier's compensated sum: a day of readings near 150 kHz loses no digits.
    double sum = 0;
    double compensation = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < series.values.size(); ++i) {
        if (!Usable(series, i)) {
            continue;
        }
        const double v = series.values[i];
        const double t = sum + v;
        // Recovers the digits the addition lost; the operand of larger magnitude must come first
        // in the subtraction for that to work.
        compensation += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
        sum = t;
        ++count;
    }
    if (count == 0) {
        return std::nullopt;
    }
    return (sum + compensation) / static_cast<double>(count);
}

std::optional<FrequencySeries> Fractional(const FrequencySeries& series) {
    const std::optional<double> mean = MeanOfValid(series);
    if (!mean || *mean == 0 || !std::isfinite(*mean)) {
        return std::nullopt;
    }
    FrequencySeries result = series;
    for (double& v : result.values) {
        v /= *mean;
    }
    return result;
}
