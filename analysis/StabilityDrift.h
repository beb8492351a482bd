#pragma once

#include "FrequencySeries.h"

#include <optional>

/// What comes before a stability analysis: frequency from phase data, and the removal of a
/// drift. Gaps stay gaps; each stretch keeps its own level (a relock may land elsewhere), so the
/// fits below share the drift over the stretches but not their offsets.
namespace StabilityDrift {

enum class Removal {
    None,
    Linear,    ///< a straight line through the frequency, least squares
    Quadratic, ///< a parabola through the phase, least squares
};

/// Frequency from phase readings x_i (time error in s, every tau0): y_i = (x_{i+1} - x_i) /
/// tau0, fractional; usable where both ends are. One value fewer; nothing with fewer than 2.
std::optional<FrequencySeries> FrequencyFromPhase(const FrequencySeries& phase);

/// Removes the drift from the usable values and returns it, in the values' unit per second
/// (0 for None; nothing when there is too little to fit: fewer than 3 usable values, or all
/// in stretches too short to show a slope). Linear: y_i = a_s + D t_i, t_i = i tau0, the
/// stretch's own a_s. Quadratic: the phase x(t) = c_s + b_s t + (D / 2) t^2 of each stretch
/// (the running sum of its values times tau0, at the end of each value's interval; its own
/// c_s and b_s), D the frequency drift; each value then loses D times the middle of its
/// interval.
std::optional<double> Remove(FrequencySeries& series, Removal removal);

} // namespace StabilityDrift
