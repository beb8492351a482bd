#pragma once

#include <string>

// Text of the readout, as the main dialog's panel and korvanectl show it, without any widget:
// the two number formatters and
// the rules that turn the controller's state into the four readout lines and the status line.
// Every number is formatted with "." as the decimal point, whatever the user's locale.

/// Width of the value/scale columns of the readout box, in characters.
inline constexpr int kReadoutColumnWidth = 22;

/// Degrees per radian as the board's scaling defines it (90 / 1.570796325).
inline constexpr double kDegreesPerRadian = 57.29577957855229;

/// A frequency in Hz with two decimals, apostrophes between groups of three integer digits
/// and the unit glued on: 1234.5 gives 1'234.50Hz.
std::string FormatFrequencyText(double hz);

/// A column of `width` characters: the scale `x` with `digits` significant digits, an SI prefix
/// ("k" from 1000, "m" below 1) and `unit`, right-aligned, with `valueText` written over its
/// leading blanks. A value text too long for them is followed by one blank and the whole scale
/// (the column is then wider), so no digit or sign of the scale is ever hidden.
std::string FormatScaleColumn(const std::string& valueText, int width, int digits,
                              const std::string& unit, double x);

/// What the readout panel shows, as read from the controller.
struct ReadoutValues {
    // connection and supervision
    int connected = 0;       ///< the parallel port is open
    int communicationUp = 0; ///< the board answered the last test
    int locked = 0;          ///< the loop is locked
    int inputGainCheck = 0;  ///< -1 input too low, 0 in range, +1 too high
    int opMode = 0;          ///< 0 PLL FM detector, otherwise constant frequency and phase
    /// Why the port is not open ("LPT2 is not available!" and the reason), shown instead of
    /// "Communication down" while it is not; empty when nothing more is known.
    std::string portProblem;
    // measurements
    double inputFrq = 0.0; ///< Hz
    double pllFrq = 0.0;   ///< deviation from center + offset, Hz
    double phase = 0.0;    ///< radians
    // scales
    double inputRange = 0.0;        ///< V, of the selected input gain
    double fmSensitivity = 0.0;     ///< Hz/V at output gain factor 1
    double outputSensitivity = 0.0; ///< Hz/V at the selected output gain
    double phaseSensitivity = 0.0;  ///< rad/V
    double outputGainFactor = 1.0;  ///< 0.1, 1, 10 or 100
    // flags
    int inputAutoGain = 0;
    int outputLP = 0;
    int outputPol = 1; ///< non-zero: positive polarity
    int autoTipGuard = 0;
};

/// The panel's texts and the one enable state it decides.
struct ReadoutText {
    std::string readout;       ///< four lines, each ended with CR LF
    std::string status;        ///< the status line
    bool boardPresent = false; ///< enables the phase plot button
};

/// Builds the readout box, the status line and the board-present flag from the values.
ReadoutText BuildReadout(const ReadoutValues& v);
