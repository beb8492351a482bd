/*
 * Runs CDialogPlacement against a fake window and a temporary settings store, so no real dialog is
 * needed. Store tests set the fake's fields and then look at the file or the single values;
 * restore tests write a record as text and then look at what reached the fake. The fixture's
 * window and store live through a whole test, so a loop has to reset whatever an earlier pass
 * could leave behind.
 */
#include "CDialogPlacement.h"
#include "IWindowPlacement.h"
#include "TempStores.h"

#include <climits>

namespace {

/// A window as the placement records see it, with one 1920 x 1080 screen.
class FakeWindow final : public IWindowPlacement {
public:
    bool HasWindow() const override { return exists; }
    QRect NormalRect() const override { return normal; }
    ShowState GetShowState() const override { return state; }
    bool IsVisible() const override { return visible; }
    void SetNormalRect(const QRect& rect) override {
        normal = rect;
        ++moves;
    }
    void SetShowState(ShowState s) override { state = s; }
    void SetVisible(bool v) override { visible = v; }
    QList<QRect> ScreenAreas() const override { return screens; }

    bool exists = true;
    QRect normal{200, 100, 400, 300};
    ShowState state = ShowState::Normal;
    bool visible = false;
    // Counts the calls, so a test can tell a window that was left alone from one that was set to
    // the rectangle it already had.
    int moves = 0;
    // The usable height is 1040, not the full 1080; the centring test calculates with it.
    QList<QRect> screens{QRect(0, 0, 1920, 1040)};
};

const QString kSection = "WindowPositions\\ID=0x00000087";

class DialogPlacement : public TempStores {
protected:
    // Takes texts rather than numbers so that damaged values can be written too. Values not named
    // in a call keep what an earlier call stored. The helper returns void because ASSERT_TRUE
    // needs that; a failure leaves the helper, not the calling test.
    void WriteRecord(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            ASSERT_TRUE(store.WriteString(kSection, name, value));
        }
    }

    bool Restore(int flags = CDialogPlacement::kRestoreAll) {
        return CDialogPlacement::RestoreDialogPlacement(window, kSection, flags);
    }

    FakeWindow window;
};

TEST(PlacementNames, FromTheDialogResourceNumber) {
    // 135 is 8 * 16 + 7, hence 87 in hexadecimal, padded to eight digits.
    EXPECT_EQ(CDialogPlacement::PlacementName(135), "ID=0x00000087");
    EXPECT_EQ(CDialogPlacement::PlacementName(0xABCDEF12ul), "ID=0xabcdef12");
    EXPECT_EQ(CDialogPlacement::PlacementSection("ID=0x00000087"), kSection);
    EXPECT_EQ(CDialogPlacement::PlacementSection(""), "");
}

TEST_F(DialogPlacement, StoreWritesTheWholeRecord) {
    // The stored right and bottom edges lie one past the last pixel: 120 + 300 = 420 and 90 + 200
    // = 290, where QRect::right() would give 419.
    window.normal = QRect(120, 90, 300, 200);
    window.visible = true;
    window.state = IWindowPlacement::ShowState::Maximized;
    ASSERT_TRUE(CDialogPlacement::StoreDialogPlacement(window, kSection));
    // "(valid)" is the first line although its 1 is written last, because SetValue replaces the
    // line of the earlier 0 in place.
    EXPECT_EQ(ReadFile(UserFile()),
              "[Software\\Wendmark\\Korvane\\WindowPositions\\ID=0x00000087]\n"
              "(valid)=1\n"
              "Left=120\n"
              "Right=420\n"
              "Top=90\n"
              "Bottom=290\n"
              "Visibility=1\n"
              "State=1\n");
}

TEST_F(DialogPlacement, StoreWritesEachShowState) {
    const std::pair<IWindowPlacement::ShowState, int> cases[] = {
        {IWindowPlacement::ShowState::Normal, -1},
        {IWindowPlacement::ShowState::Minimized, 0},
        {IWindowPlacement::ShowState::Maximized, 1},
    };
    for (const auto& [state, stored] : cases) {
        window.state = state;
        ASSERT_TRUE(CDialogPlacement::StoreDialogPlacement(window, kSection));
        // The default 99 is none of the expected numbers, so a value that was not written fails
        // the test.
        EXPECT_EQ(store.ReadInt(kSection, "State", 99), stored);
        EXPECT_EQ(store.ReadInt(kSection, "Visibility", 99), 0);
    }
}

TEST_F(DialogPlacement, StoreRefusesWithoutWindowOrSection) {
    window.exists = false;
    EXPECT_FALSE(CDialogPlacement::StoreDialogPlacement(window, kSection));
    window.exists = true;
    EXPECT_FALSE(CDialogPlacement::StoreDialogPlacement(window, ""));
    // A refusal must come before the first write, so not even the file may exist.
    EXPECT_FALSE(QFileInfo::exists(UserFile()));
}

TEST_F(DialogPlacement, RoundTrip) {
    window.normal = QRect(50, 60, 700, 500);
    window.visible = true;
    ASSERT_TRUE(CDialogPlacement::StoreDialogPlacement(window, kSection));
    // Starts with another rectangle and hidden, so the matches below can only come from the
    // record.
    FakeWindow other;
    ASSERT_TRUE(
        CDialogPlacement::RestoreDialogPlacement(other, kSection, CDialogPlacement::kRestoreAll));
    EXPECT_EQ(other.normal, QRect(50, 60, 700, 500));
    EXPECT_TRUE(other.visible);
    EXPECT_EQ(other.state, IWindowPlacement::ShowState::Normal);
}

TEST_F(DialogPlacement, OnlyAValidRecordIsApplied) {
    // "2" shows that a number other than 0 is not enough, "abc" reads as 0, and nullptr leaves the
    // value out altogether.
    const char* const notValid[] = {"0", "", "2", "abc", nullptr};
    for (const char* valid : notValid) {
        // Without this the nullptr pass would still find the "(valid)" of the pass before.
        QFile::remove(UserFile());
        WriteRecord({{"Left", "0"},
                     {"Right", "10"},
                     {"Top", "0"},
                     {"Bottom", "10"},
                     {"Visibility", "1"},
                     {"State", "1"}});
        if (valid) {
            WriteRecord({{"(valid)", valid}});
        }
        EXPECT_FALSE(Restore()) << (valid ? valid : "(none)");
        EXPECT_EQ(window.moves, 0);
        EXPECT_FALSE(window.visible);
        EXPECT_EQ(window.state, IWindowPlacement::ShowState::Normal);
    }
    // The record is valid from here on, so the two refusals below are due to the empty section and
    // the missing window alone.
    WriteRecord({{"(valid)", "1"}});
    EXPECT_FALSE(CDialogPlacement::RestoreDialogPlacement(window, "", 3));
    window.exists = false;
    EXPECT_FALSE(Restore());
}

TEST_F(DialogPlacement, ReversedEdgesAreSwapped) {
    WriteRecord(
        {{"(valid)", "1"}, {"Left", "500"}, {"Right", "100"}, {"Top", "400"}, {"Bottom", "150"}});
    ASSERT_TRUE(Restore());
    // After the swap the edges are 100 to 500 and 150 to 400; the last pixel inside is therefore
    // (499, 399).
    EXPECT_EQ(window.normal, QRect(QPoint(100, 150), QPoint(499, 399)));
}

TEST_F(DialogPlacement, MissingEdgesKeepTheCurrentOnes) {
    WriteRecord({{"(valid)", "1"}, {"Left", "300"}});
    ASSERT_TRUE(Restore());
    // The window spans 200 to 600 across. With the left edge at 300 and the right one kept, it
    // becomes 300 wide instead of moving as a whole.
    EXPECT_EQ(window.normal, QRect(200, 100, 400, 300).adjusted(100, 0, 0, 0));
}

struct StateCase {
    const char* stored;
    int flags;
    IWindowPlacement::ShowState expected;
};

TEST_F(DialogPlacement, ShowStateOnlyWithItsFlag) {
    using S = IWindowPlacement::ShowState;
    // A number without a meaning, such as 7, is expected to give Normal. The last two cases leave
    // out kRestoreShowState, so their stored states must have no effect.
    const StateCase cases[] = {
        {"1", 3, S::Maximized}, {"0", 3, S::Minimized}, {"-1", 3, S::Normal},
        {"7", 3, S::Normal},    {"1", 2, S::Normal},    {"0", 0, S::Normal},
    };
    for (const StateCase& c : cases) {
        // Undoes the state of the pass before, which the cases without the flag would otherwise
        // still show.
        window.state = S::Normal;
        WriteRecord({{"(valid)", "1"},
                     {"Left", "10"},
                     {"Right", "410"},
                     {"Top", "20"},
                     {"Bottom", "320"},
                     {"State", c.stored}});
        ASSERT_TRUE(Restore(c.flags));
        EXPECT_EQ(window.state, c.expected) << c.stored << " with flags " << c.flags;
        EXPECT_EQ(window.normal, QRect(10, 20, 400, 300)) << "the normal rectangle either way";
    }
}

struct VisibilityCase {
    const char* stored; // nullptr: no value
    int flags;
    bool before;
    bool after;
};

TEST_F(DialogPlacement, VisibilityOnlyWhenStoredAndAsked) {
    // Without a stored value, or without kRestoreVisibility (flags 1), the window has to stay as
    // it was, so such cases are tried from both starting states.
    const VisibilityCase cases[] = {
        {"1", 3, false, true},      {"0", 3, true, false}, {nullptr, 3, true, true},
        {nullptr, 3, false, false}, {"5", 3, true, true},  {"1", 1, false, false},
        {"0", 1, true, true},
    };
    for (const VisibilityCase& c : cases) {
        // Removes the "Visibility" of the pass before; the nullptr cases need a record without
        // one.
        QFile::remove(UserFile());
        WriteRecord({{"(valid)", "1"}});
        if (c.stored) {
            WriteRecord({{"Visibility", c.stored}});
        }
        window.visible = c.before;
        ASSERT_TRUE(Restore(c.flags));
        EXPECT_EQ(window.visible, c.after)
            << (c.stored ? c.stored : "(none)") << " with flags " << c.flags;
    }
}

TEST_F(DialogPlacement, DamagedRecordsStillPutTheWindowOnAScreen) {
    const QRect screen = window.screens.front();
    struct Case {
        const char *left, *right, *top, *bottom;
    };
    // The third case spans 4294967295, more than an int holds, so the width has to be limited. In
    // the last two, left and right are equal, which would give a width of 0, and top lies below
    // bottom.
    const Case cases[] = {
        {"-5000", "-4000", "100", "400"},          // left of the screen
        {"3000", "3400", "2000", "2300"},          // below and right of it
        {"-2147483648", "2147483647", "0", "100"}, // wider than any window
        {"2147483647", "2147483647", "2147483647", "-2147483648"},
        {"abc", "xyz", "12abc", "-"}, // text: atoi gives 0, 0, 12, 0
    };
    for (const Case& c : cases) {
        WriteRecord({{"(valid)", "1"},
                     {"Left", c.left},
                     {"Right", c.right},
                     {"Top", c.top},
                     {"Bottom", c.bottom}});
        ASSERT_TRUE(Restore());
        // Only some overlap with the screen is asked for, not a particular position.
        EXPECT_TRUE(screen.intersects(window.normal))
            << c.left << " " << c.right << ": " << window.normal.x() << ", " << window.normal.y();
        EXPECT_GT(window.normal.width(), 0);
        EXPECT_LE(window.normal.width(), (1 << 24) - 1);
    }
    // A rectangle that touches the screen stays where it is.
    WriteRecord(
        {{"(valid)", "1"}, {"Left", "-300"}, {"Right", "100"}, {"Top", "-50"}, {"Bottom", "250"}});
    ASSERT_TRUE(Restore());
    // Columns 0 to 99 and rows 0 to 249 lie on the screen, which is enough to keep the position.
    // The size is 100 + 300 = 400 by 250 + 50 = 300.
    EXPECT_EQ(window.normal, QRect(-300, -50, 400, 300));
}

TEST_F(DialogPlacement, OffScreenRecordIsCentredOnTheFirstScreen) {
    WriteRecord(
        {{"(valid)", "1"}, {"Left", "5000"}, {"Right", "5400"}, {"Top", "100"}, {"Bottom", "400"}});
    ASSERT_TRUE(Restore());
    // The size is kept and the corner becomes (760, 370). The record's own top of 100 would have
    // fitted, yet both directions are centred.
    EXPECT_EQ(window.normal, QRect((1920 - 400) / 2, (1040 - 300) / 2, 400, 300));
}

} // namespace
