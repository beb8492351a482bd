/*
 * Builds the list of frequencies by a running sum, so the rounding of each addition carries into
 * the points after it.
 */
#include "SweepGrid.h"

namespace SweepGrid {

std::vector<double> Frequencies(double start, double end, std::uint32_t samples,
                                std::uint32_t count) {
    // The test also keeps the unsigned samples - 1 from wrapping at 0.
    const double step = samples > 1 ? (end - start) / (samples - 1) : 0.0;
    std::vector<double> frequencies;
    frequencies.reserve(count);
    double f = start;
    for (std::uint32_t i = 0; i < count; ++i) {
        frequencies.push_back(f);
        f += step;
    }
    return frequencies;
}

} // namespace SweepGrid
