#include "CStripView.h"

#include <algorithm>

void CStripView::SetSpan(double seconds, double firstS, double lastS) {
    if (seconds <= 0.0) {
        m_wholeRun = true;
        m_span = std::max(lastS - firstS, kShortestSpan);
        m_end = lastS;
        return;
    }
    m_wholeRun = false;
    m_span = std::max(seconds, kShortestSpan);
}

void CStripView::SetPaused(bool paused, double firstS, double lastS) {
    if (paused == m_paused) {
        return;
    }
    if (paused) {
        const Range shown = Visible(firstS, lastS);
        m_end = shown.last;
        m_span = std::max(shown.Width(), kShortestSpan);
    } else if (!m_wholeRun) {
        m_end = lastS;
    }
    m_paused = paused;
}

CStripView::Range CStripView::Visible(double firstS, double lastS) const {
    if (m_paused) {
        return {m_end - m_span, m_end};
    }
    if (m_wholeRun) {
        return {firstS, std::max(lastS, firstS + kShortestSpan)};
    }
    return {lastS - m_span, lastS};
}

void CStripView::Zoom(double factor, double anchorS, double firstS, double lastS) {
    const Range shown = Visible(firstS, lastS);
    const double span = std::max(shown.Width() * factor, kShortestSpan);
    m_wholeRun = false;
    if (m_paused) {
        const double anchor = std::clamp(anchorS, shown.first, shown.last);
        const double share = shown.Width() > 0.0 ? (shown.last - anchor) / shown.Width() : 0.0;
        m_end = anchor + share * span;
    }
    m_span = span;
}

void CStripView::Pan(double deltaS, double firstS, double lastS) {
    SetPaused(true, firstS, lastS);
    // Some of the run stays in view: the end stays between the run's start and its newest.
    m_end = std::clamp(m_end + deltaS, std::min(firstS + kShortestSpan, lastS), lastS);
}

void CStripView::GoToStart(double firstS, double lastS) {
    SetPaused(true, firstS, lastS);
    m_end = std::min(firstS + m_span, std::max(lastS, firstS));
}
