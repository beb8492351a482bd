#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

/// The gap rule: which readings of the instrument a series of one quantity may use. Every
/// analysis of readings (the recording's reader, the monitor's Stability tab, korvanectl
/// stability) takes its values by this rule, and leaves a gap for every other reading:
/// - a value the reading does not carry (the mode does not measure it, the board gave none) is
///   a gap: nothing is filled in, nothing interpolated;
/// - a reading taken while no board answered is a gap;
/// - a reading taken while the loop was unlocked is a gap for the frequency quantities (the
///   phase of the constant-frequency mode needs no lock);
/// - during a search or a sweep the poll takes no reading: the time between is a gap;
/// - a poll that ran late is no gap: readings are placed by the time they were due;
/// - a step of k poll periods between two due times (k - 1 polls missed, or the poll paused)
///   leaves k - 1 gap values, at most kMaxGapFill (a longer pause is a gap of that many).
/// A series in which no value is usable is refused, never analysed.
namespace GapRule {

enum class Quantity { Frequency, Phase };

/// Whether a reading's value of `quantity` is usable.
constexpr bool IsUsable(Quantity quantity, bool measured, bool connected, bool locked) {
    return measured && connected && (locked || quantity == Quantity::Phase);
}

/// Most gap values one pause leaves.
inline constexpr std::size_t kMaxGapFill = 1000;

/// Gap values between two readings whose due times are `stepS` apart on a schedule of
/// `periodS`: the polls between them that were due and not taken.
std::size_t GapValues(double stepS, double periodS);

/// Why a series of `column` with `readings` readings and no usable value is refused.
std::string NothingMeasured(std::string_view column, std::size_t readings);

} // namespace GapRule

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
