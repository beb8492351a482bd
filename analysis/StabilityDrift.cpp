#include "StabilityDrift.h"

#include <cmath>
#include <vector>

namespace StabilityDrift {

namespace {

/// The common coefficient k of target = (per stretch: a_s + b_s t, or a_s alone) + k u by least
/// squares: u and the target less their own fit within each stretch (Frisch-Waugh), then one
/// ratio. `withSlope` adds the stretch's own slope in t. Nothing when fewer than 3 values take
/// part or u is spent by the per-stretch terms.
template <typename Time, typename U, typename Target>
std::optional<double> CommonCoefficient(const std::vector<Stretch>& stretches, bool withSlope,
                                        Time time, U u, Target target) {
    double products = 0, squares = 0;
    std::size_t used = 0;
    for (const Stretch& s : stretches) {
        const std::size_t n = s.Size();
        if (n < (withSlope ? 3u : 2u)) {
            continue;
        }
        double mt = 0, mu = 0, mv = 0;
        for (std::size_t i = s.begin; i < s.end; ++i) {
            mt += time(i);
            mu += u(i);
            mv += target(i);
        }
        mt /= static_cast<double>(n);
        mu /= static_cast<double>(n);
        mv /= static_cast<double>(n);
        double stt = 0, stu = 0, stv = 0;
        if (withSlope) {
            for (std::size_t i = s.begin; i < s.end; ++i) {
                const double t = time(i) - mt;
                stt += t * t;
                stu += t * (u(i) - mu);
                stv += t * (target(i) - mv);
            }
        }
        const double ku = stt > 0 ? stu / stt : 0.0, kv = stt > 0 ? stv / stt : 0.0;
        for (std::size_t i = s.begin; i < s.end; ++i) {
            const double t = time(i) - mt;
            const double ru = u(i) - mu - ku * t;
            const double rv = target(i) - mv - kv * t;
            products += ru * rv;
            squares += ru * ru;
        }
        used += n;
    }
    if (used < 3 || !(squares > 0)) {
        return std::nullopt;
    }
    return products / squares;
}

} // namespace

std::optional<FrequencySeries> FrequencyFromPhase(const FrequencySeries& phase) {
    if (phase.values.size() < 2 || !(phase.tau0 > 0)) {
        return std::nullopt;
    }
    FrequencySeries y;
    y.tau0 = phase.tau0;
    const std::size_t n = phase.values.size() - 1;
    y.values.resize(n);
    y.valid.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = phase.values[i], b = phase.values[i + 1];
        const bool ok = phase.IsValid(i) && phase.IsValid(i + 1) && std::isfinite(a) &&
                        std::isfinite(b);
        y.values[i] = ok ? (b - a) / phase.tau0 : 0.0;
        y.valid[i] = ok ? 1 : 0;
    }
    return y;
}

std::optional<double> Remove(FrequencySeries& series, Removal removal) {
    if (removal == Removal::None) {
        return 0.0;
    }
    const std::vector<Stretch> stretches = Stretches(series);
    const double tau0 = series.tau0;
    const auto time = [tau0](std::size_t i) { return static_cast<double>(i) * tau0; };
    std::optional<double> drift;
    if (removal == Removal::Linear) {
        drift = CommonCoefficient(
            stretches, false, time, time, [&](std::size_t i) { return series.values[i]; });
    } else {
        // The phase at the end of each value's interval, each stretch from 0: x(t_{i+1}); the
        // stretch's own offset and frequency take up where it starts and its level.
        std::vector<double> phase(series.values.size(), 0.0);
        for (const Stretch& s : stretches) {
            double x = 0;
            for (std::size_t i = s.begin; i < s.end; ++i) {
                x += series.values[i] * tau0;
                phase[i] = x;
            }
        }
        const auto end = [&](std::size_t i) { return time(i + 1); };
        const std::optional<double> half = CommonCoefficient(
            stretches, true, end, [&](std::size_t i) { return end(i) * end(i); },
            [&](std::size_t i) { return phase[i]; });
        if (half) {
            drift = 2 * *half;
        }
    }
    if (!drift || !std::isfinite(*drift)) {
        return std::nullopt;
    }
    for (const Stretch& s : stretches) {
        for (std::size_t i = s.begin; i < s.end; ++i) {
            const double t = removal == Removal::Linear ? time(i) : time(i) + tau0 / 2;
            series.values[i] -= *drift * t;
        }
    }
    return *drift;
}

} // namespace StabilityDrift
