#pragma once

/// Which stretch of time the strip chart shows: the newest `span` seconds while it follows the
/// readings, or a fixed stretch while it is paused; the whole run ("all") follows the first and
/// the newest reading. Zooming changes the span, panning moves a paused view through the run
/// (and pauses a following one). Plain arithmetic on the readings' times, in seconds.
class CStripView {
public:
    struct Range {
        double first = 0.0;
        double last = 0.0;
        double Width() const { return last - first; }
    };

    /// The shortest span a zoom reaches, s.
    static constexpr double kShortestSpan = 0.5;

    /// Shows the newest `seconds`; 0 or below: the whole run. A paused view keeps its end.
    void SetSpan(double seconds, double firstS, double lastS);
    /// The span set (0 for the whole run); the width shown is Visible().Width().
    double Span() const { return m_wholeRun ? 0.0 : m_span; }
    bool IsWholeRun() const { return m_wholeRun; }

    /// Holds the view where it is (true) or follows the newest reading again (false).
    void SetPaused(bool paused, double firstS, double lastS);
    bool IsPaused() const { return m_paused; }

    /// Multiplies the width shown by `factor` (below 1 zooms in), keeping the time `anchorS` at
    /// its place; a following view keeps its end at the newest reading.
    void Zoom(double factor, double anchorS, double firstS, double lastS);
    /// Moves the view by `deltaS` (positive: later), pausing it; it stays within the run.
    void Pan(double deltaS, double firstS, double lastS);
    /// Pauses at the start of the run.
    void GoToStart(double firstS, double lastS);

    /// What is shown when the run goes from `firstS` to `lastS`.
    Range Visible(double firstS, double lastS) const;

private:
    double m_span = 60.0;
    bool m_wholeRun = false;
    bool m_paused = false;
    double m_end = 0.0; ///< the view's end while paused
};
