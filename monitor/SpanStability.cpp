#include "SpanStability.h"

#include "CReadingStore.h"
#include "FrequencySeries.h"

#include <algorithm>
#include <cmath>

namespace {

/// Readings read from disk at a time.
constexpr std::size_t kBlock = 8192;
/// Spacings looked at for the median.
constexpr std::size_t kSpacingSample = 4096;

/// Builds the series value by value, averaging blocks of `factor`.
class SeriesBuilder {
public:
    SeriesBuilder(std::size_t factor, std::size_t expected) : m_factor(factor) {
        m_series.values.reserve(expected / factor + 1);
        m_series.valid.reserve(expected / factor + 1);
    }

    void Add(double value, bool valid) {
        m_sum += value;
        m_valid = m_valid && valid;
        if (++m_count == m_factor) {
            m_series.values.push_back(m_valid ? m_sum / double(m_factor) : 0.0);
            m_series.valid.push_back(m_valid ? 1 : 0);
            m_sum = 0.0;
            m_count = 0;
            m_valid = true;
        }
    }
    FrequencySeries Take(double tau0) {
        m_series.tau0 = tau0 * double(m_factor);
        return std::move(m_series);
    }

private:
    std::size_t m_factor;
    FrequencySeries m_series;
    double m_sum = 0.0;
    std::size_t m_count = 0;
    bool m_valid = true;
};

/// The median spacing of the first readings of the span, s; 0 when they do not advance.
double MedianSpacing(const CReadingStore& store, std::uint64_t first, std::uint64_t end) {
    const std::size_t count = std::size_t(std::min<std::uint64_t>(end - first, kSpacingSample));
    std::vector<StoredReading> readings(count);
    if (count < 2 || !store.ReadReadings(first, count, readings.data())) {
        return 0.0;
    }
    std::vector<double> steps;
    for (std::size_t i = 1; i < count; ++i) {
        const double step = readings[i].timeS - readings[i - 1].timeS;
        if (step > 0.0) {
            steps.push_back(step);
        }
    }
    if (steps.empty()) {
        return 0.0;
    }
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    return steps[steps.size() / 2];
}

} // namespace

SpanStability AnalyzeSpan(const CReadingStore& store, double firstS, double lastS,
                          std::size_t maxValues) {
    SpanStability result;
    const std::uint64_t first = store.IndexAt(firstS);
    const std::uint64_t end = store.IndexAfter(lastS);
    result.readings = end > first ? end - first : 0;
    if (result.readings < kMinStabilityValues) {
        result.problem = "too few readings in the span";
        return result;
    }
    const double tau0 = MedianSpacing(store, first, end);
    if (!(tau0 > 0.0)) {
        result.problem = "the readings' times do not advance";
        return result;
    }
    // Values the span holds at tau0, missing readings included; averaged down to maxValues.
    std::vector<StoredReading> readings(kBlock);
    if (!store.ReadReadings(first, 1, readings.data())) {
        result.problem = "the readings of the span are not on disk";
        return result;
    }
    StoredReading previous = readings[0];
    StoredReading lastReading;
    if (!store.ReadReadings(end - 1, 1, &lastReading)) {
        result.problem = "the readings of the span are not on disk";
        return result;
    }
    const double slots = (lastReading.timeS - previous.timeS) / tau0 + 1.0;
    std::size_t factor = 1;
    while (slots / double(factor) > double(std::max<std::size_t>(maxValues, 1))) {
        factor *= 2;
    }
    result.averaged = factor;

    SeriesBuilder builder(factor, std::size_t(std::min(slots, 4.0 * double(maxValues) * factor)));
    for (std::uint64_t at = first; at < end;) {
        const auto n = std::size_t(std::min<std::uint64_t>(end - at, kBlock));
        if (!store.ReadReadings(at, n, readings.data())) {
            result.problem = "the readings of the span are not on disk";
            return result;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const StoredReading& reading = readings[k];
            if (at + k > first) {
                // a pause of the poll: the readings it missed are gaps
                const std::size_t missing = GapRule::GapValues(reading.timeS - previous.timeS, tau0);
                for (std::size_t m = 0; m < missing; ++m) {
                    builder.Add(0.0, false);
                }
            }
            builder.Add(reading.inputFrqHz, reading.IsValid());
            previous = reading;
        }
        at += n;
    }
    FrequencySeries series = builder.Take(tau0);
    result.tau0 = series.tau0;
    result.values = series.values.size();
    result.validValues = series.ValidCount();
    result.stretches = Stretches(series).size();
    if (result.validValues == 0) {
        result.problem = GapRule::NothingMeasured("the input frequency", std::size_t(result.readings));
        return result;
    }
    if (result.validValues < kMinStabilityValues) {
        result.problem = "too few locked readings in the span";
        return result;
    }
    const StabilityAnalyzer analyzer(series);
    if (analyzer.LongestStretch() < 2) {
        result.problem = "no two locked readings in a row";
        return result;
    }
    result.points = analyzer.Analyze(StabilityAnalyzer::Octaves(analyzer.LongestStretch()));
    result.spectrum = WelchPsd(series);
    result.ok = true;
    return result;
}
