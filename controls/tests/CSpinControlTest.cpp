/*
 * Drives a spin control with mouse events sent to its parent window and checks the notifications,
 * state bits, button rectangles and single pixels that result. A RecordingBuddy is both the
 * control's Qt parent and the receiver of its notifications, and a CVirtualClock supplies its
 * timers. A test presses at a point given in control coordinates, advances the clock and reads the
 * buddy's lists, so exact milliseconds are checked without waiting.
 */
#include "CSpinControl.h"
#include "CVirtualClock.h"
#include "RecordingBuddy.h"

#include <QImage>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

/// A vertical 15 x 17 spin control at (10, 10) in a shown window that is its buddy; its
/// timers run on a virtual clock. Mouse input goes through the window, as the user's does.
class SpinControl : public ::testing::Test {
protected:
    void SetUp() override { Build(CSpinControl::kVertical, QSize(15, 17)); }

    // The window is large enough that a point off the control, such as (40, 40), still lies inside
    // it, at (50, 50). The timers are swapped before any press, so no repeat runs on real time.
    void Build(std::uint32_t style, QSize size) {
        buddy = std::make_unique<RecordingBuddy>();
        buddy->resize(120, 80);
        spin = new CSpinControl(buddy.get());
        ASSERT_EQ(spin->Create(style | CSpinControl::kVisible, QRect(QPoint(10, 10), size),
                               buddy.get(), 1000),
                  1);
        spin->SetTimerService(clock.CreateTimers());
        buddy->show();
        ASSERT_NE(buddy->windowHandle(), nullptr);
    }

    QPoint At(int x, int y) const { return spin->mapTo(buddy.get(), QPoint(x, y)); }
    void Press(int x, int y) {
        QTest::mousePress(buddy->windowHandle(), Qt::LeftButton, {}, At(x, y));
    }
    void Move(int x, int y) { QTest::mouseMove(buddy->windowHandle(), At(x, y)); }
    void Release(int x, int y) {
        QTest::mouseRelease(buddy->windowHandle(), Qt::LeftButton, {}, At(x, y));
    }
    std::size_t Notifications() const { return buddy->scrolls.size(); }
    QImage Picture() const { return spin->grab().toImage(); }
    // The mask drops the alpha byte, so 0xFF102030 compares equal to 0x102030. Each call renders
    // the control afresh in its present state.
    QRgb PixelAt(int x, int y) const { return Picture().pixel(x, y) & 0xFFFFFFu; }

    /// Distinct colours in the five slots, so every pixel tells what drew it.
    static constexpr CSpinControl::ColorValue kFace = 0x102030, kArrow = 0xC00000,
                                              kShadow = 0x00C000, kLight = 0x0000C0,
                                              kFrame = 0xC0C000;
    void UseTestColours() {
        const CSpinControl::ColorValue colours[] = {kFace, kArrow, kShadow, kLight, kFrame};
        for (int slot = 0; slot < 5; ++slot) {
            spin->SetColor(slot, colours[slot]);
        }
    }

    // Declared before the buddy because members are destroyed in reverse order: the buddy deletes
    // the control, whose timers come from this clock, while the clock still exists.
    CVirtualClock clock;
    std::unique_ptr<RecordingBuddy> buddy;
    CSpinControl* spin = nullptr;
};

// Of the 17 rows, 0 to 8 press the upper button and 9 to 16 the lower. The two rectangles overlap
// in row 8, the divider, and a press there counts as up.
TEST_F(SpinControl, HitTestSplitsBelowTheMiddleRow) {
    Press(7, 8);
    Release(7, 8);
    Press(7, 9);
    Release(7, 9);
    ASSERT_EQ(Notifications(), 2u);
    EXPECT_EQ(buddy->scrolls[0].code, ISpinBuddy::kLineUp);
    EXPECT_EQ(buddy->scrolls[0].orientation, Qt::Vertical);
    EXPECT_EQ(buddy->scrolls[0].spin, spin);
    EXPECT_EQ(buddy->scrolls[1].code, ISpinBuddy::kLineDown);
    EXPECT_EQ(spin->ButtonRect(true), QRect(0, 0, 15, 9));
    EXPECT_EQ(spin->ButtonRect(false), QRect(0, 8, 15, 9));
}

TEST_F(SpinControl, ShortClickNotifiesOnce) {
    Press(7, 3);
    clock.Advance(399);
    Release(7, 3);
    // Long enough to expose a timer that outlived the release.
    clock.Advance(2000);
    EXPECT_EQ(Notifications(), 1u);
    EXPECT_EQ(spin->GetState(), 0);
    EXPECT_FALSE(spin->Timers().IsTimerRunning(CSpinControl::kInitialDelayTimerId));
    EXPECT_FALSE(spin->Timers().IsTimerRunning(CSpinControl::kRepeatTimerId));
}

TEST_F(SpinControl, HoldingRepeatsAfter400AndEvery50Milliseconds) {
    Press(7, 12);
    EXPECT_EQ(Notifications(), 1u);
    clock.Advance(399);
    EXPECT_EQ(Notifications(), 1u);
    clock.Advance(1);
    EXPECT_EQ(Notifications(), 2u);
    clock.Advance(49);
    EXPECT_EQ(Notifications(), 2u);
    clock.Advance(1);
    EXPECT_EQ(Notifications(), 3u);
    // Ticks at 500, 550 and so on up to 1000 make 11, which with the 3 so far give 14.
    clock.Advance(550); // one second in all
    EXPECT_EQ(Notifications(), 14u);
    Release(7, 12);
    clock.Advance(1000);
    EXPECT_EQ(Notifications(), 14u);
    for (const auto& scroll : buddy->scrolls) {
        EXPECT_EQ(scroll.code, ISpinBuddy::kLineDown);
    }
}

TEST_F(SpinControl, DraggingOffPausesAndDraggingBackResumes) {
    UseTestColours();
    Press(7, 3);
    EXPECT_EQ(PixelAt(13, 3), kFace) << "sunk: no shadow on the right";
    EXPECT_EQ(PixelAt(8, 3), kArrow) << "sunk: the arrow moves by one pixel";
    clock.Advance(450);
    EXPECT_EQ(Notifications(), 3u);

    Move(7, 14); // onto the lower button: off the pressed one
    EXPECT_EQ(spin->GetState() & CSpinControl::kStateOutside, CSpinControl::kStateOutside);
    EXPECT_EQ(PixelAt(13, 3), kShadow) << "drawn raised while the pointer is off";
    EXPECT_EQ(PixelAt(7, 2), kArrow);
    clock.Advance(500);
    EXPECT_EQ(Notifications(), 3u);
    EXPECT_TRUE(spin->Timers().IsTimerRunning(CSpinControl::kRepeatTimerId))
        << "paused, not stopped";

    // A different point of the pressed button will do. The clock stands at 950 ms and the timer
    // has kept its rhythm, so the next tick comes at 1000.
    Move(3, 5);
    EXPECT_EQ(PixelAt(13, 3), kFace);
    clock.Advance(50);
    EXPECT_EQ(Notifications(), 4u);
    // Qt keeps sending moves and the release to the widget that took the press, so the control
    // learns of both even out here.
    Move(40, 40); // far outside the control
    clock.Advance(100);
    EXPECT_EQ(Notifications(), 4u);
    Release(40, 40);
    EXPECT_EQ(spin->GetState(), 0);
}

// Qt delivers the second press as a double-click event, so the control has to treat that event as
// a press for the count to reach 2.
TEST_F(SpinControl, DoubleClickNotifiesForEachPress) {
    QTest::mouseDClick(buddy->windowHandle(), Qt::LeftButton, {}, At(7, 3));
    ASSERT_EQ(Notifications(), 2u);
    EXPECT_EQ(buddy->scrolls[1].code, ISpinBuddy::kLineUp);
    clock.Advance(1000);
    EXPECT_EQ(Notifications(), 2u);
}

TEST_F(SpinControl, ColourSlotsRepaintAndFallBackToTheirDefaults) {
    const QRgb face = spin->palette().color(QPalette::Active, QPalette::Button).rgb() & 0xFFFFFFu;
    EXPECT_EQ(PixelAt(3, 3), face);
    EXPECT_EQ(spin->SetColor(0, 0xFF0000), CSpinControl::kDefaultColor);
    EXPECT_EQ(spin->GetColor(0), 0xFF0000);
    EXPECT_EQ(PixelAt(3, 3), 0xFF0000u);
    // The default value hands the slot back to the palette; the result is the colour it replaces.
    EXPECT_EQ(spin->SetColor(0, CSpinControl::kDefaultColor), 0xFF0000);
    EXPECT_EQ(PixelAt(3, 3), face);

    // Slots run from 0 to 4; outside them the calls return 0.
    EXPECT_EQ(spin->SetColor(5, 0x123456), 0);
    EXPECT_EQ(spin->GetColor(5), 0);
    EXPECT_EQ(spin->GetColor(-1), 0);
    EXPECT_EQ(spin->ResolvedColor(3).rgb() & 0xFFFFFFu, 0xFFFFFFu) << "light side: white";
}

struct PixelCase {
    int x, y;
    CSpinControl::ColorValue colour;
};

// The frame and the divider in row 8 leave columns 1 to 13 and rows 1 to 7 for the upper bevel,
// where shadow wins the shared corners (13, 1) and (1, 7). The upper arrow widens from one pixel
// in row 2 to seven in row 5, columns 4 to 10, with face on both sides.
TEST_F(SpinControl, DrawsFrameDividerBevelsAndArrows) {
    UseTestColours();
    const PixelCase raised[] = {
        {0, 0, kFrame},   {14, 16, kFrame},  {14, 5, kFrame},  {5, 8, kFrame},  // frame, divider
        {5, 7, kShadow},  {13, 3, kShadow},  {13, 1, kShadow}, {13, 0, kFrame}, // upper shadow
        {1, 3, kLight},   {5, 1, kLight},    {12, 1, kLight},  {1, 7, kShadow}, // upper light
        {5, 15, kShadow}, {13, 12, kShadow}, {1, 12, kLight},  {6, 9, kLight},  // lower bevel
        {7, 2, kArrow},   {7, 4, kArrow},    {4, 5, kArrow},   {10, 5, kArrow}, // upper arrow
        {3, 5, kFace},    {7, 1, kLight},    {3, 3, kFace},    {11, 5, kFace},
        {7, 13, kArrow},  {4, 10, kArrow},   {10, 10, kArrow}, {7, 14, kFace}, // lower arrow
    };
    const QImage picture = Picture();
    for (const PixelCase& c : raised) {
        EXPECT_EQ(picture.pixel(c.x, c.y) & 0xFFFFFFu, QRgb(c.colour)) << c.x << ", " << c.y;
    }
}

// The upper arrow keeps its left slope in the arrow colour, its base turns light from column 4 to
// 9, and pixels inside it, filled when enabled, show the face.
TEST_F(SpinControl, DisabledControlDrawsHollowArrowsAndNeverNotifies) {
    UseTestColours();
    spin->setEnabled(false);
    EXPECT_EQ(spin->GetState() & CSpinControl::kStateDisabled, CSpinControl::kStateDisabled);
    const PixelCase disabled[] = {
        {7, 2, kArrow},  {6, 3, kArrow},  {5, 4, kArrow},   {4, 5, kLight},  {9, 5, kLight},
        {10, 5, kFace},  {7, 4, kFace},   {8, 3, kFace}, // upper: hollow
        {4, 10, kArrow}, {9, 10, kArrow}, {10, 10, kLight}, {7, 13, kLight}, {7, 11, kFace},
    };
    const QImage picture = Picture();
    for (const PixelCase& c : disabled) {
        EXPECT_EQ(picture.pixel(c.x, c.y) & 0xFFFFFFu, QRgb(c.colour)) << c.x << ", " << c.y;
    }

    Press(7, 3);
    clock.Advance(1000);
    Release(7, 3);
    EXPECT_EQ(Notifications(), 0u);

    spin->setEnabled(true);
    EXPECT_EQ(spin->GetState(), 0);
    EXPECT_EQ(PixelAt(7, 4), QRgb(kArrow));
}

// Holding for 1000 ms would otherwise bring 14 notifications. Comparing the whole state with
// kStateDisabled shows that no bit of the press is left.
TEST_F(SpinControl, DisablingOrHidingWhilePressedEndsTheRepeat) {
    Press(7, 3);
    spin->setEnabled(false);
    clock.Advance(1000);
    EXPECT_EQ(Notifications(), 1u);
    EXPECT_EQ(spin->GetState(), CSpinControl::kStateDisabled);
    Release(7, 3);

    spin->setEnabled(true);
    Press(7, 3);
    spin->hide();
    clock.Advance(1000);
    EXPECT_EQ(Notifications(), 2u);
}

TEST_F(SpinControl, BuddyHandOverAndOptions) {
    EXPECT_EQ(spin->GetBuddy(), buddy.get());
    // Naming the same buddy again still runs the full hand-over, lost before became. The count of
    // 2 also shows that Create sent no command.
    EXPECT_EQ(spin->SetBuddy(buddy.get()), buddy.get());
    ASSERT_EQ(buddy->commands.size(), 2u);
    EXPECT_EQ(buddy->commands[0].code, ISpinBuddy::kLostBuddy);
    EXPECT_EQ(buddy->commands[1].code, ISpinBuddy::kBecameBuddy);
    EXPECT_EQ(buddy->commands[1].controlId, 1000);

    RecordingBuddy other;
    EXPECT_EQ(spin->SetBuddy(&other), buddy.get());
    EXPECT_EQ(buddy->commands.back().code, ISpinBuddy::kLostBuddy);
    ASSERT_EQ(other.commands.size(), 1u);
    EXPECT_EQ(other.commands[0].code, ISpinBuddy::kBecameBuddy);
    // A null buddy is refused: the result is null and the present buddy stays.
    EXPECT_EQ(spin->SetBuddy(nullptr), nullptr);
    EXPECT_EQ(spin->GetBuddy(), &other);

    // The control is still a child of the first window, so the click goes in there while the
    // notification goes to the new buddy.
    Press(7, 3);
    Release(7, 3);
    EXPECT_EQ(other.scrolls.size(), 1u);
    EXPECT_EQ(Notifications(), 0u);
    // Has to come before the local buddy is destroyed at the end of the test, or the control would
    // keep pointing at it.
    spin->SetBuddy(buddy.get());

    // SetOption takes 0 or 1 and returns the previous setting in the same form, while GetOption
    // reports it as 0 or 4.
    EXPECT_EQ(spin->GetOption(), 0);
    EXPECT_EQ(spin->SetOption(1), 0);
    EXPECT_EQ(spin->GetOption(), 4);
    EXPECT_EQ(spin->SetOption(1), 1);
    EXPECT_EQ(spin->SetOption(0), 1);
    EXPECT_EQ(spin->GetOption(), 0);
}

TEST_F(SpinControl, CreateNeedsAParentAndCanStartHidden) {
    CSpinControl orphan;
    EXPECT_EQ(orphan.Create(CSpinControl::kVertical, QRect(0, 0, 15, 17), nullptr, 1000), 0);

    auto* hidden = new CSpinControl(buddy.get());
    EXPECT_EQ(hidden->Create(CSpinControl::kVertical, QRect(50, 10, 15, 17), buddy.get(), 7), 1);
    EXPECT_TRUE(hidden->isHidden());
    EXPECT_EQ(hidden->ControlId(), 7);
    EXPECT_EQ(hidden->focusPolicy(), Qt::NoFocus);
}

// Without kVertical the buttons lie side by side, and left is up. Both rectangles contain column
// 15 of the 31, but a click there belongs to the left button, so x = 15 and x = 16 give different
// codes.
TEST(SpinControlHorizontal, ButtonsSideBySide) {
    CVirtualClock clock;
    RecordingBuddy buddy;
    buddy.resize(100, 60);
    auto* spin = new CSpinControl(&buddy);
    spin->Create(CSpinControl::kVisible, QRect(10, 10, 31, 15), &buddy, 1000);
    spin->SetTimerService(clock.CreateTimers());
    buddy.show();
    QWindow* window = buddy.windowHandle();
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(10 + 15, 17));
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(10 + 16, 17));
    ASSERT_EQ(buddy.scrolls.size(), 2u);
    EXPECT_EQ(buddy.scrolls[0].orientation, Qt::Horizontal);
    EXPECT_EQ(buddy.scrolls[0].code, ISpinBuddy::kLineUp);
    EXPECT_EQ(buddy.scrolls[1].code, ISpinBuddy::kLineDown);
    EXPECT_EQ(spin->ButtonRect(true), QRect(0, 0, 16, 15));
    EXPECT_EQ(spin->ButtonRect(false), QRect(15, 0, 16, 15));
}

} // namespace
