#pragma once

/// The arithmetic of the plot's axes, free of any widget: tidy ranges for automatic scaling and
/// the thinning of labels that would overlap.
namespace PlotAxisScale {

/// An axis range with the distance between two labels.
struct Range {
    double min = 0.0;
    double max = 0.0;
    double labelStep = 0.0;
};

/// Number of label steps across an automatically scaled axis.
inline constexpr int kAutoScaleSteps = 5;

/// The range of an automatically scaled axis for data from `dataMin` to `dataMax`: widened
/// outward to multiples of a tidy step (1, 2 or 5 times a power of ten), with the label step one
/// fifth of the range. Equal values get a range around them; values that are not finite give
/// the range -1 to 1.
Range TidyRange(double dataMin, double dataMax);

/// Labels thinned so that they do not overlap.
struct Thinning {
    double labelStep = 0.0;
    int doublings = 0; ///< how often the label step was doubled
};

/// Doubles `labelStep` as often as needed for neighbouring labels on an axis of `span` units
/// drawn over `pixels` pixels to stand at least `minPixels` apart. A step, span or pixel count
/// that is not positive leaves the step as it is.
Thinning ThinLabels(double labelStep, double span, double pixels, double minPixels);

} // namespace PlotAxisScale
