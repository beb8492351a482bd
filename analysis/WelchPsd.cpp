/*
 * Estimates a spectrum by sliding half-overlapping segments over each stretch of valid values.
 * Every segment has its mean removed, is windowed and goes through one transform whose plan and
 * buffers are reused; the squared magnitudes add up per bin and are scaled once at the end. The
 * segment count used to choose a length follows the same stepping as the main loop, so the two
 * must change together. Input that yields no segment returns an empty spectrum before any plan is
 * made.
 */
#include "WelchPsd.h"

#include "FftwPlanner.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

namespace {

// Memory from fftw_alloc_* must go back through fftw_free, not delete.
struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};

/// A real-to-complex transform of `length` values with buffers of its own.
class RealTransform {
public:
    explicit RealTransform(std::size_t length)
        : m_in(fftw_alloc_real(length)), m_out(fftw_alloc_complex(length / 2 + 1)) {
        // FFTW's planner works on global state and is not thread-safe, so making and destroying
        // plans take the shared lock; fftw_execute needs none.
        const std::lock_guard lock(FftwPlannerLock());
        m_plan =
            fftw_plan_dft_r2c_1d(static_cast<int>(length), m_in.get(), m_out.get(), FFTW_ESTIMATE);
    }
    ~RealTransform() {
        const std::lock_guard lock(FftwPlannerLock());
        // Runs before the members are released, so the plan goes before the buffers it points to.
        fftw_destroy_plan(m_plan);
    }
    RealTransform(const RealTransform&) = delete;
    RealTransform& operator=(const RealTransform&) = delete;

    double* In() { return m_in.get(); }
    // Returns the object's own output buffer, which the next Execute overwrites; use the bins
    // before then.
    const fftw_complex* Execute() {
        fftw_execute(m_plan);
        return m_out.get();
    }

private:
    std::unique_ptr<double, FftwFree> m_in;
    std::unique_ptr<fftw_complex, FftwFree> m_out;
    fftw_plan m_plan = nullptr;
};

// Segments start every half length: 10 values at length 4 have hop 2 and (10 - 4) / 2 + 1 = 4
// segments, starting at 0, 2, 4 and 6. The comparison comes first because values - length would
// wrap below 0.
std::size_t SegmentsIn(std::size_t values, std::size_t length) {
    const std::size_t hop = std::max<std::size_t>(length / 2, 1);
    return values < length ? 0 : (values - length) / hop + 1;
}

std::size_t SegmentsOf(const std::vector<Stretch>& stretches, std::size_t length) {
    std::size_t segments = 0;
    for (const Stretch& s : stretches) {
        segments += SegmentsIn(s.Size(), length);
    }
    return segments;
}

std::size_t AutomaticLength(const std::vector<Stretch>& stretches) {
    std::size_t longest = 0;
    for (const Stretch& s : stretches) {
        longest = std::max(longest, s.Size());
    }
    if (longest < 2) {
        return 0;
    }
    // One stretch of 100 values starts at 64 with 2 segments, goes to 32 with 5 and stops at 16
    // with 11. The lower limit wins over the segment count: 40 values also stop at 16, with only 4
    // segments.
    std::size_t length = std::bit_floor(longest);
    while (length > WelchOptions::kShortestAutomaticSegment &&
           SegmentsOf(stretches, length) < WelchOptions::kMinSegments) {
        length /= 2;
    }
    return length;
}

} // namespace

std::vector<double> PowerSpectrum::AmplitudeDensity() const {
    std::vector<double> amplitude(density.size());
    std::transform(density.begin(), density.end(), amplitude.begin(),
                   [](double d) { return std::sqrt(d); });
    return amplitude;
}

PowerSpectrum WelchPsd(const FrequencySeries& series, const WelchOptions& options) {
    const std::vector<Stretch> stretches = Stretches(series);
    PowerSpectrum spectrum;
    const std::size_t length =
        options.segmentLength > 0 ? options.segmentLength : AutomaticLength(stretches);
    // The zero-segment test protects the division in scale; the negated comparison also turns away
    // a NaN tau0.
    if (length < 2 || SegmentsOf(stretches, length) == 0 || !(series.tau0 > 0)) {
        return spectrum;
    }
    const double rate = 1 / series.tau0;
    const std::size_t bins = length / 2 + 1;
    spectrum.segmentLength = length;
    spectrum.resolution = rate / static_cast<double>(length);

    // Periodic Hann window (the one whose 50 % overlapped copies add to a constant).
    std::vector<double> window(length);
    // Dividing by the sum of squared weights makes up for the power the window takes away. At
    // length 4 the weights 0, 0.5, 1, 0.5 give 1.5.
    double windowPower = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const double w =
            std::sin(std::numbers::pi * static_cast<double>(i) / static_cast<double>(length));
        window[i] = w * w;
        windowPower += window[i] * window[i];
    }

    RealTransform transform(length);
    std::vector<double> sum(bins, 0.0);
    const std::size_t hop = std::max<std::size_t>(length / 2, 1);
    for (const Stretch& stretch : stretches) {
        // Values after the last whole segment of a stretch are left out rather than padded.
        for (std::size_t start = stretch.begin; start + length <= stretch.end; start += hop) {
            const double* values = series.values.data() + start;
            // The mean goes before the window is applied; otherwise a large constant would leak
            // through the window into the bins next to 0.
            double mean = 0;
            for (std::size_t i = 0; i < length; ++i) {
                mean += values[i];
            }
            mean /= static_cast<double>(length);
            double* in = transform.In();
            for (std::size_t i = 0; i < length; ++i) {
                in[i] = (values[i] - mean) * window[i];
            }
            const fftw_complex* out = transform.Execute();
            for (std::size_t k = 0; k < bins; ++k) {
                sum[k] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
            }
            ++spectrum.segments;
        }
    }
    // One-sided: every bin but 0 and (for even L) L/2 holds the power of +f and -f.
    const double scale = 1 / (rate * windowPower * static_cast<double>(spectrum.segments));
    spectrum.frequencies.resize(bins);
    spectrum.density.resize(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        // At length 5 the bins are 0, 1 and 2, and only bin 0 is unpaired; at length 4 bins 0 and
        // 2 are.
        const bool unpaired = k == 0 || (length % 2 == 0 && k == length / 2);
        spectrum.frequencies[k] = static_cast<double>(k) * spectrum.resolution;
        spectrum.density[k] = sum[k] * scale * (unpaired ? 1.0 : 2.0);
    }
    return spectrum;
}
