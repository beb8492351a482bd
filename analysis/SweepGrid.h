#pragma once

#include <cstdint>
#include <vector>

/// Frequencies of a phase sweep's points, as the controller steps them and as its sweep file
/// lists them.
namespace SweepGrid {

/// The first `count` frequencies of a sweep from `start` to `end` in `samples` points:
/// start, start + step, ... with step = (end - start) / (samples - 1), accumulated by repeated
/// addition exactly as the controller does. With fewer than 2 samples the step is 0.
std::vector<double> Frequencies(double start, double end, std::uint32_t samples,
                                std::uint32_t count);

} // namespace SweepGrid
