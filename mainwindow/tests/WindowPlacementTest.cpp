/*
 * Checks the placement arithmetic on plain values, without opening a window: pulling a lost window
 * back onto the desktop, telling minimised show states from others, and converting between logical
 * and screen pixels. Most checks run through tables whose rows sit on and around the limits.
 */
#include "WindowPlacement.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PullBackCase {
    const char* name;
    QPoint stored;
    QPoint expected;
};

// The top-left corner is limited so that one icon's size stays visible on each side. Here x runs
// from 32 - 640 = -608 to 1280 - 32 = 1248, and y from 32 - 260 = -228 to 1024 - 32 = 992.
TEST(WindowPlacement, PullBackOnScreenTable) {
    const QRect screen(0, 0, 1280, 1024);
    const QSize window(640, 260);
    const QSize icon(32, 32);
    const std::vector<PullBackCase> cases = {
        {"inside", {100, 200}, {100, 200}},
        {"beyond the right edge", {5000, 200}, {1248, 200}},
        {"one pixel short of the limit", {1247, 200}, {1247, 200}},
        {"at the limit", {1248, 200}, {1248, 200}},
        {"beyond the bottom", {100, 3000}, {100, 992}},
        {"beyond both", {9999, 9999}, {1248, 992}},
        {"partly beyond the left edge stays", {-5, 10}, {-5, 10}},
        {"an icon's width still on screen", {-608, 10}, {-608, 10}},
        {"lost beyond the left edge", {-5000, 10}, {-608, 10}},
        {"lost above the top", {10, -2000}, {10, -228}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PullBackOnScreen(c.stored, window, screen, icon), c.expected) << c.name;
}

TEST(WindowPlacement, PullBackOnADesktopNotAtTheOrigin) {
    // two screens side by side, the left one at negative coordinates
    const QRect desktop(-1920, 0, 3200, 1080);
    EXPECT_EQ(PullBackOnScreen({-1500, 100}, {640, 260}, desktop, {32, 32}), QPoint(-1500, 100));
    // The right edge is -1920 + 3200 = 1280, not the width, so the limit is 1248.
    EXPECT_EQ(PullBackOnScreen({1300, 100}, {640, 260}, desktop, {32, 32}), QPoint(1248, 100));
    EXPECT_EQ(PullBackOnScreen({-9000, 100}, {640, 260}, desktop, {32, 32}),
              QPoint(-1920 + 32 - 640, 100));
}

TEST(WindowPlacement, MinimisedShowStates) {
    for (int showCmd : {2, 6, 7})
        EXPECT_TRUE(IsMinimizedShowCommand(showCmd)) << showCmd;
    for (int showCmd : {0, 1, 3, 4, 5, 9, -1})
        EXPECT_FALSE(IsMinimizedShowCommand(showCmd)) << showCmd;
}

// Only the distance from the screen's origin is scaled: 1300 on a screen starting at 1280 with
// ratio 2 gives 1280 + 20 * 2 = 1320.
TEST(WindowPlacement, ScreenPixelsAndLogicalPixels) {
    struct Case {
        QRect screen; ///< logical geometry
        double ratio;
        QPoint logical;
        QPoint device;
    };
    const Case cases[] = {
        {{0, 0, 1280, 1024}, 1.0, {100, 60}, {100, 60}},
        {{0, 0, 533, 400}, 1.5, {100, 60}, {150, 90}},
        {{0, 0, 533, 400}, 1.5, {-20, 0}, {-30, 0}},
        {{1280, 0, 512, 384}, 2.0, {1300, 10}, {1320, 20}}, // the origin stays where it is
        {{1280, 0, 683, 512}, 1.5, {1280, 0}, {1280, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToScreenPixels(c.logical, c.screen, c.ratio), c.device) << c.ratio;
        EXPECT_EQ(FromScreenPixels(c.device, c.screen, c.ratio), c.logical) << c.ratio;
    }
    // 683 * 1.5 = 1024.5 is rounded up to 1025.
    EXPECT_EQ(ScreenPixelRect({1280, 0, 683, 512}, 1.5), QRect(1280, 0, 1025, 768));
    // A ratio of 0 leaves the point unchanged instead of dividing by it.
    EXPECT_EQ(FromScreenPixels({10, 20}, {0, 0, 100, 100}, 0.0), QPoint(10, 20));
}

} // namespace
