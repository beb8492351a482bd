/*
 * Tests how dialog controls are found by number, the fixed pitch font, the window menu entries and
 * the user prompts. The tests on a dialog share a fixture that builds the form from
 * ui_TestDialog.h afresh and compare each control found with the form's own pointers. The prompts
 * are tested twice: through a scripted object that takes the place of the real one while it lives,
 * and through the real Qt boxes. Those boxes block their caller, so a test must queue its answer
 * with AnswerNextModal before it opens one; the answer then runs inside the box's own event loop.
 */
#include "CDialogServices.h"
#include "CEntryField.h"
#include "CQtUserPrompts.h"
#include "CScriptedPrompts.h"
#include "ui_TestDialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(ControlIds, NamesCarryTheIds) {
    EXPECT_EQ(CDialogServices::ControlName(1001), "id1001");
    // The prefix must be lower case and stand at the start, and only digits may follow it.
    // 1234567890 would still fit into a 32-bit int, so the last case shows that long numbers are
    // refused before they could overflow.
    const std::pair<const char*, int> cases[] = {
        {"id1001", 1001}, {"id0", 0},   {"id1", 1}, {"id", -1},   {"id12a", -1},
        {"ID1001", -1},   {"xid1", -1}, {"", -1},   {"id-5", -1}, {"id1234567890", -1},
    };
    for (const auto& [name, id] : cases) {
        QObject object;
        object.setObjectName(QString::fromLatin1(name));
        EXPECT_EQ(CDialogServices::ControlId(&object), id) << name;
    }
    EXPECT_EQ(CDialogServices::ControlId(nullptr), -1);
}

// The form's widgets are children of `dialog` and die with it; `ui` holds only pointers to them.
class DialogServices : public ::testing::Test {
protected:
    DialogServices() { ui.setupUi(&dialog); }

    QDialog dialog;
    Ui::TestDialog ui;
};

TEST_F(DialogServices, FindsControlsByIdAcrossGroupBoxesButNotInOtherWindows) {
    EXPECT_EQ(CDialogServices::FindControl(&dialog, 1001), ui.id1001);
    EXPECT_EQ(CDialogServices::FindControl(&dialog, 1012), ui.id1012) << "inside the group box";
    EXPECT_EQ(CDialogServices::FindControl<QComboBox>(&dialog, 1004), ui.id1004);
    // 1004 exists but is a combo box: asking for another class gives null, not a wrongly cast
    // pointer.
    EXPECT_EQ(CDialogServices::FindControl<QLineEdit>(&dialog, 1004), nullptr);
    EXPECT_EQ(CDialogServices::FindControl(&dialog, 9999), nullptr);
    EXPECT_EQ(CDialogServices::FindControl(nullptr, 1001), nullptr);

    // The inner dialog is a QObject child of the outer one, so a plain recursive search would find
    // its button. The outer search has to stop at a child window, while a search started at the
    // inner dialog finds the button.
    auto* childDialog = new QDialog(&dialog);
    auto* foreign = new QPushButton(childDialog);
    foreign->setObjectName("id1002");
    EXPECT_EQ(CDialogServices::FindControl(&dialog, 1002), nullptr);
    EXPECT_EQ(CDialogServices::FindControl(childDialog, 1002), foreign);
}

TEST_F(DialogServices, TheSpinInsideAFieldIsNoDialogControl) {
    // A local, so it is destroyed before the fixture's dialog. The field becomes a child of that
    // dialog, which would otherwise try to delete an object on the stack.
    CEntryField field;
    ASSERT_NE(field.Create(1001, &dialog, 0, "Hz", 2, 1.0, false, 0, 1e7, 1), 0);
    // The spin control has the same id as the form's own id1000. The search must return the form's
    // control, although a second one with that id now sits inside the field.
    EXPECT_EQ(CDialogServices::FindControl(&dialog, CEntryField::kSpinControlId), ui.id1000);
}

TEST(FixedPitchFont, IsFixedPitchAtTheGivenHeight) {
    const QFont font = CDialogServices::FixedPitchFont();
    // 14 is the height used when none is given; heights are pixels, not points, so they do not
    // change with the screen's resolution.
    EXPECT_EQ(font.pixelSize(), 14);
    EXPECT_TRUE(font.fixedPitch());
    EXPECT_EQ(font.weight(), QFont::Normal);
    EXPECT_FALSE(font.italic());
    EXPECT_FALSE(font.underline());
    EXPECT_EQ(CDialogServices::FixedPitchFont(20).pixelSize(), 20);
}

// Measured, whatever the font configuration calls the face (some monospaced faces are marked
// dual-width): digits, signs, letters and blanks advance alike at every height.
TEST(FixedPitchFont, EveryCharacterTheReadoutShowsHasOneWidth) {
    const QString ascii = CDialogServices::PrintableAscii();
    // The printable codes run from 0x20 to 0x7E, blank included: 126 - 32 + 1 = 95.
    ASSERT_EQ(ascii.size(), 95);
    for (int height : {9, 14, 20}) {
        SCOPED_TRACE(height);
        const QFont font = CDialogServices::FixedPitchFont(height);
        const QFontMetricsF metrics(font);
        EXPECT_TRUE(CDialogServices::HasOneWidth(font, ascii))
            << QFontInfo(font).family().toStdString();
        // The text has 15 characters, so it must be as wide as 15 zeros. A narrower apostrophe or
        // point, or kerning between two characters, would break the equality.
        EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("-1'000'123.45Hz")),
                  15 * metrics.horizontalAdvance(QLatin1Char('0')));
    }
}

TEST(FixedPitchFont, OneWidthFailsOnACharacterOfAnotherWidth) {
    const QFont font = CDialogServices::FixedPitchFont();
    const QChar combiningAcute(0x0301); // no advance of its own, in any face
    EXPECT_FALSE(CDialogServices::HasOneWidth(font, QStringLiteral("0") + combiningAcute));
    // Alone the mark fails too, so the check does more than compare the characters of a text with
    // each other.
    EXPECT_FALSE(CDialogServices::HasOneWidth(font, QString(combiningAcute)));
    EXPECT_TRUE(CDialogServices::HasOneWidth(font, QStringLiteral("0")));
    // An empty text has no character that could differ, so it passes.
    EXPECT_TRUE(CDialogServices::HasOneWidth(font, QString()));
}

TEST_F(DialogServices, WindowMenuEntryReachesTheDialogWithItsCommand) {
    std::vector<int> commands;
    QAction* about = CDialogServices::AddWindowMenuEntry(&dialog, "&About Korvane...", 16,
                                                         [&](int id) { commands.push_back(id); });
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), "&About Korvane...");
    EXPECT_TRUE(dialog.actions().contains(about));
    // With this policy Qt builds the context menu from the widget's own action list, so adding the
    // action is enough to show it.
    EXPECT_EQ(dialog.contextMenuPolicy(), Qt::ActionsContextMenu);
    about->trigger();
    EXPECT_EQ(commands, std::vector<int>{16});

    QAction* second = CDialogServices::AddWindowMenuEntry(&dialog, "More", 32, nullptr);
    const QList<QAction*> actions = dialog.actions();
    // Two entries make three actions: the first entry, a separator and the second entry. The
    // separator comes with the later entry; the first one gets none before it.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2], second);
    second->trigger(); // no handler: nothing happens
    EXPECT_EQ(commands.size(), 1u);
    EXPECT_EQ(CDialogServices::AddWindowMenuEntry(nullptr, "x", 1, nullptr), nullptr);
}

TEST(Prompts, ScriptedPromptsAnswerWhileTheyLive) {
    // Kept to check at the end that the very same object is back once the scripted one is gone.
    IUserPrompts* const real = &CDialogServices::Prompts();
    EXPECT_NE(dynamic_cast<CQtUserPrompts*>(real), nullptr);
    {
        CScriptedPrompts prompts;
        EXPECT_EQ(&CDialogServices::Prompts(), &prompts);
        CDialogServices::MessageBox(nullptr, "Cannot exit", IUserPrompts::Icon::Warning);
        ASSERT_EQ(prompts.Messages().size(), 1u);
        EXPECT_EQ(prompts.Messages()[0].text, "Cannot exit");
        EXPECT_EQ(prompts.Messages()[0].icon, IUserPrompts::Icon::Warning);

        SaveFileRequest request;
        request.nameFilters = {"Comma separated value (*.csv)"};
        request.defaultExtension = "csv";
        request.initialName = "/data/*.csv";
        // A queued empty answer means that the user cancels. It gives the same result as an empty
        // queue, but uses up one answer, so the path queued next goes to the next call.
        prompts.AnswerSaveFile(std::nullopt);
        EXPECT_EQ(CDialogServices::GetSaveFileName(nullptr, request), std::nullopt)
            << "a queued cancel";
        prompts.AnswerSaveFile(QString("/data/sweep.csv"));
        EXPECT_EQ(CDialogServices::GetSaveFileName(nullptr, request), QString("/data/sweep.csv"));
        EXPECT_EQ(CDialogServices::GetSaveFileName(nullptr, request), std::nullopt)
            << "no answer queued: cancelled";
        // Every request is recorded, also the one that found no answer: three calls, three
        // entries, with the wildcard name kept as it was passed.
        ASSERT_EQ(prompts.SaveRequests().size(), 3u);
        EXPECT_EQ(prompts.SaveRequests()[0].initialName, "/data/*.csv");
    }
    EXPECT_EQ(&CDialogServices::Prompts(), real);
}

/// Runs `answer` on the next modal window as soon as the event loop shows it. Event driven:
/// it looks again on every pass of the loop until the window is there.
void AnswerNextModal(std::function<void(QWidget*)> answer) {
    // A zero timer fires on the next pass of whichever event loop runs, also the nested one of a
    // modal box. The lambda is mutable because it moves `answer` on to the next try when no modal
    // window is up yet.
    QTimer::singleShot(0, qApp, [answer = std::move(answer)]() mutable {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // The answer has to close the window; otherwise the prompt under test does not return
            // and the test hangs.
            answer(modal);
        } else {
            AnswerNextModal(std::move(answer));
        }
    });
}

TEST(QtPrompts, MessageBoxShowsTheTextAndReturnsWhenClosed) {
    QString shown;
    QMessageBox::StandardButtons buttons;
    AnswerNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // The wrong window is closed as well, so the test fails instead of waiting in the modal
        // loop for good.
        if (!box) {
            ADD_FAILURE() << "no message box";
            modal->close();
            return;
        }
        shown = box->text();
        buttons = box->standardButtons();
        box->accept();
    });
    CQtUserPrompts prompts;
    prompts.MessageBox(nullptr, "An error occured on writing to:\n/x.csv",
                       IUserPrompts::Icon::None);
    EXPECT_EQ(shown, "An error occured on writing to:\n/x.csv");
    EXPECT_EQ(buttons, QMessageBox::Ok);
}

TEST(QtPrompts, SaveDialogStartsInTheFolderAndAddsTheExtension) {
    // A new, empty folder: no sweep.csv exists in it, so accepting raises no overwrite question,
    // which would be a second modal box that nobody answers.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SaveFileRequest request;
    request.nameFilters = {"Comma separated value (*.csv)"};
    request.defaultExtension = "csv";
    request.initialName = folder.path() + "/*.csv";

    QString startFolder;
    bool confirmsOverwrite = false;
    AnswerNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "no file dialog";
            modal->close();
            return;
        }
        startFolder = dialog->directory().absolutePath();
        // The Qt option is the negative one, so it must be off for the dialog to ask.
        confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->nameFilters(), request.nameFilters);
        // Chosen without an extension, so that the default one has to be added: "sweep" comes back
        // as "sweep.csv".
        dialog->selectFile(folder.path() + "/sweep");
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so it
        // still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept(); // the file dialog checks the name
    });
    CQtUserPrompts prompts;
    const std::optional<QString> chosen = prompts.GetSaveFileName(nullptr, request);
    EXPECT_EQ(startFolder, QDir(folder.path()).absolutePath());
    EXPECT_TRUE(confirmsOverwrite);
    EXPECT_EQ(chosen, QDir(folder.path()).absoluteFilePath("sweep.csv"));

    // Closing the dialog counts as cancelling, which gives no path rather than an empty one.
    AnswerNextModal([](QWidget* modal) { modal->close(); });
    EXPECT_EQ(prompts.GetSaveFileName(nullptr, request), std::nullopt);
}

} // namespace
