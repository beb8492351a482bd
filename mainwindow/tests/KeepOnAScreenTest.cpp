/*
 * Table tests for KeepOnAScreen, which takes a stored position, a window size, the screens and an
 * icon size, and returns the position to use.
 */
#include "WindowPlacement.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct KeepCase {
    const char* name;
    QPoint stored;
    QSize window;
    QPoint expected;
};

TEST(WindowPlacement, KeepOnAScreenTable) {
    // A: 1280 x 1024 at the origin; B: 1024 x 768 on its right, top-aligned. The desktop's
    // bounding rectangle is 2304 x 1024; below B lies a corner no screen shows.
    const QList<QRect> screens = {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1024, 768)};
    const QSize icon(32, 32);
    const QSize window(400, 300);
    // A window with at least an icon's area on some screen stays put; otherwise it moves the
    // shortest way that shows one. From (1290, 1000), A's limit is (1280 - 32, 1024 - 32) = (1248,
    // 992), 42 left and 8 up, while B's limit y = 768 - 32 = 736 is 264 up, so A wins.
    const std::vector<KeepCase> cases = {
        {"on A", {100, 200}, window, {100, 200}},
        {"on B", {1500, 100}, window, {1500, 100}},
        {"across both", {1100, 100}, window, {1100, 100}},
        {"an icon's height still on B", {1500, 736}, window, {1500, 736}},
        {"in the corner, nearer to B", {1800, 900}, window, {1800, 736}},
        {"in the corner, nearer to A", {1290, 1000}, window, {1248, 992}},
        {"at the far corner", {2272, 992}, window, {2272, 736}},
        {"less than an icon on A", {1260, 900}, window, {1248, 900}},
        {"a window smaller than an icon, whole on A", {1255, 1000}, {20, 20}, {1255, 1000}},
        {"a window smaller than an icon, half on A", {1270, 1014}, {20, 20}, {1248, 992}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeepOnAScreen(c.stored, c.window, screens, icon), c.expected) << c.name;
}

TEST(WindowPlacement, KeepOnAScreenWithoutScreensKeepsThePlace) {
    EXPECT_EQ(KeepOnAScreen({5000, 5000}, {400, 300}, {}, {32, 32}), QPoint(5000, 5000));
}

} // namespace
