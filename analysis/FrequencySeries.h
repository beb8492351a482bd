#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

/// Frequency readings taken every tau0 seconds, in the order they were taken. A reading flagged
/// invalid (the loop was unlocked, the board did not answer) is a gap: the stability analyses
/// and the spectrum split the data there and never take a term across it.
struct FrequencySeries {
    std::vector<double> values;      ///< in the readings' unit (Hz, or no unit when fractional)
    std::vector<std::uint8_t> valid; ///< 1 for a usable value; empty when every value is usable
    double tau0 = 1.0;               ///< time between readings, s

    bool IsValid(std::size_t i) const { return valid.empty() || valid[i] != 0; }
    /// Number of usable values.
    std::size_t ValidCount() const;
};

/// A run of consecutive usable values: indices [begin, end).
struct Stretch {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t Size() const { return end - begin; }
};

/// The runs of usable values, in order; invalid values (and values that are not finite) end a
/// run.
std::vector<Stretch> Stretches(const FrequencySeries& series);

/// The mean of the usable values (compensated sum); nothing when there are none.
std::optional<double> MeanOfValid(const FrequencySeries& series);

/// The series divided by the mean of its usable values (fractional frequency); nothing when
/// there is no usable value or their mean is 0 or not finite (their sum exceeds a double).
std::optional<FrequencySeries> Fractional(const FrequencySeries& series);
