#include "CStripView.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

/// A run from 0 s to `last` s.
struct Step {
    const char* what;
    std::function<void(CStripView&)> action;
    double last;        ///< the run's newest reading after the step
    double shownFirst;  ///< what is shown then
    double shownLast;
    bool paused;
};

TEST(StripView, FollowsPausesZoomsAndPans) {
    const Step steps[] = {
        {"span 60 s follows the newest", [](CStripView& v) { v.SetSpan(60, 0, 100); }, 100, 40,
         100, false},
        {"it moves with the run", [](CStripView&) {}, 130, 70, 130, false},
        {"paused it stays", [](CStripView& v) { v.SetPaused(true, 0, 130); }, 200, 70, 130, true},
        {"a span chosen while paused keeps the end", [](CStripView& v) { v.SetSpan(10, 0, 200); },
         200, 120, 130, true},
        {"resumed it follows again", [](CStripView& v) { v.SetPaused(false, 0, 200); }, 210, 200,
         210, false},
        {"zoom out while following keeps the end at the newest",
         [](CStripView& v) { v.Zoom(4.0, 205, 0, 210); }, 210, 170, 210, false},
        {"a pan pauses", [](CStripView& v) { v.Pan(-30, 0, 210); }, 250, 140, 180, true},
        {"zoom in while paused keeps the anchor's place",
         [](CStripView& v) { v.Zoom(0.5, 150, 0, 250); }, 250, 145, 165, true},
        {"a pan stays within the run's start", [](CStripView& v) { v.Pan(-1000, 0, 250); }, 250,
         -19.5, 0.5, true},
        {"and within its newest", [](CStripView& v) { v.Pan(1000, 0, 250); }, 250, 230, 250,
         true},
        {"the start of the run", [](CStripView& v) { v.GoToStart(0, 250); }, 260, 0, 20, true},
        {"the whole run follows both ends", [](CStripView& v) {
             v.SetPaused(false, 0, 260);
             v.SetSpan(0, 0, 260);
         },
         300, 0, 300, false},
        {"zoomed in no further than the shortest span",
         [](CStripView& v) { v.Zoom(1e-9, 0, 0, 300); }, 300, 300 - CStripView::kShortestSpan,
         300, false},
    };
    CStripView view;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.action(view);
        const CStripView::Range shown = view.Visible(0.0, step.last);
        EXPECT_DOUBLE_EQ(shown.first, step.shownFirst);
        EXPECT_DOUBLE_EQ(shown.last, step.shownLast);
        EXPECT_EQ(view.IsPaused(), step.paused);
    }
}

TEST(StripView, TheWholeRunIsRememberedAcrossAPause) {
    CStripView view;
    view.SetSpan(0, 10, 50);
    EXPECT_TRUE(view.IsWholeRun());
    EXPECT_EQ(view.Span(), 0.0);
    view.SetPaused(true, 10, 50);
    EXPECT_DOUBLE_EQ(view.Visible(10, 90).first, 10);
    EXPECT_DOUBLE_EQ(view.Visible(10, 90).last, 50);
    view.SetPaused(false, 10, 90);
    EXPECT_DOUBLE_EQ(view.Visible(10, 90).last, 90);
    EXPECT_DOUBLE_EQ(view.Visible(10, 90).first, 10);
    // a run of one reading still shows the shortest span
    EXPECT_DOUBLE_EQ(view.Visible(10, 10).Width(), CStripView::kShortestSpan);
}

} // namespace
