#include "PlotAxisScale.h"

#include <cmath>
#include <utility>

namespace PlotAxisScale {

namespace {
/// Thinning stops here: 2^30 times the step is beyond any label that can be shown.
constexpr int kMaxDoublings = 30;
} // namespace

Range TidyRange(double dataMin, double dataMax) {
    if (!std::isfinite(dataMin) || !std::isfinite(dataMax)) {
        return {-1.0, 1.0, 2.0 / kAutoScaleSteps};
    }
    if (dataMax < dataMin) {
        std::swap(dataMin, dataMax);
    }
    if (dataMax == dataMin) {
        const double widen = dataMin == 0.0 ? 1.0 : std::fabs(dataMin) * 0.1;
        dataMin -= widen;
        dataMax += widen;
    }
    // Smallest tidy step whose multiples hold the data within five steps.
    const double rough = (dataMax - dataMin) / kAutoScaleSteps;
    double decade = std::pow(10.0, std::floor(std::log10(rough)));
    static constexpr double kMantissas[] = {1.0, 2.0, 5.0};
    for (;;) {
        for (double mantissa : kMantissas) {
            const double step = mantissa * decade;
            if (!std::isfinite(step)) {
                return {dataMin, dataMax, (dataMax - dataMin) / kAutoScaleSteps};
            }
            // The small allowance keeps a bound that is a multiple of the step (89.2 for 0.2)
            // from falling a whole step through rounding.
            const double low = std::floor(dataMin / step + 1e-9) * step;
            const double high = low + kAutoScaleSteps * step;
            if (high >= dataMax - step * 1e-9) {
                return {low, high, step};
            }
        }
        decade *= 10.0;
    }
}

Thinning ThinLabels(double labelStep, double span, double pixels, double minPixels) {
    Thinning result{labelStep, 0};
    if (!(labelStep > 0.0) || !(span > 0.0) || !(pixels > 0.0)) {
        return result;
    }
    while (pixels * result.labelStep / span < minPixels && result.doublings < kMaxDoublings) {
        result.labelStep *= 2.0;
        ++result.doublings;
    }
    return result;
}

} // namespace PlotAxisScale
