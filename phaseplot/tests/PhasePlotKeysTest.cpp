// The phase plot dialog from the keyboard and for screen readers: Enter and Space press the
// focused button, and every control and display has a name in words.
#include "PhasePlotFixture.h"

#include "AccessibleNames.h"
#include "CEntryField.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace {

class PhasePlotKeys : public PhasePlotFixture {};

TEST_F(PhasePlotKeys, EnterAndSpaceOnAButtonPressThatButtonNotApply) {
    struct Case {
        int button;
        Qt::Key key;
    };
    for (const Case& c : {Case{CPhasePlotDlg::kStartAbortButton, Qt::Key_Return},
                          Case{CPhasePlotDlg::kStartAbortButton, Qt::Key_Space},
                          Case{CPhasePlotDlg::kCloseButton, Qt::Key_Return},
                          Case{CPhasePlotDlg::kCloseButton, Qt::Key_Enter}}) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " on " << c.button);
        auto dialog = OpenDialog();
        dialog->activateWindow();
        QApplication::setActiveWindow(dialog.get());
        const std::uint32_t samples = m_controller.GetPhaseSweepSamples();
        // a sample count typed but not applied: Apply would send it
        Type(dialog->Field(CPhasePlotDlg::kSamplesField), QStringLiteral("64"));
        QPushButton* button = dialog->Button(c.button);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, c.key);
        EXPECT_EQ(m_controller.GetPhaseSweepSamples(), samples) << "Apply did not run";
        if (c.button == CPhasePlotDlg::kCloseButton) {
            EXPECT_FALSE(dialog->isVisible());
        } else {
            EXPECT_EQ(m_controller.IsPhaseSweepMeasuring(), 1);
            m_controller.PhaseSweepAbort();
            // Enter in a field applies, whichever button pressed itself before
            Type(dialog->Field(CPhasePlotDlg::kSamplesField), QStringLiteral("64"));
            QTest::keyClick(dialog->Field(CPhasePlotDlg::kSamplesField), Qt::Key_Return);
            EXPECT_EQ(m_controller.GetPhaseSweepSamples(), 64u);
        }
    }
}

TEST_F(PhasePlotKeys, EveryControlAndDisplayHasANameInWords) {
    auto dialog = OpenDialog();
    EXPECT_EQ(AccessibleNames::Unnamed(dialog.get()).join(QLatin1Char('\n')).toStdString(), "")
        << "before a sweep";
    m_controller.SetPhaseSweepRange(149000.0, 151000.0);
    RunSweep(*dialog);
    Settle();
    EXPECT_EQ(AccessibleNames::Unnamed(dialog.get()).join(QLatin1Char('\n')).toStdString(), "")
        << "with the sweep and its fit";
}

} // namespace
