/*
 * Turns three kinds of prompt into modal Qt dialogs and their outcomes into plain values. The
 * calls block in exec until the user closes the dialog. Message boxes report nothing, questions
 * give the index of the choice taken, and the save dialog gives a path or, when cancelled, no
 * value.
 */
#include "CQtUserPrompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>

#include <algorithm>

namespace {

QMessageBox::Icon ToQt(IUserPrompts::Icon icon) {
    switch (icon) {
    case IUserPrompts::Icon::Information:
        return QMessageBox::Information;
    case IUserPrompts::Icon::Warning:
        return QMessageBox::Warning;
    case IUserPrompts::Icon::Error:
        return QMessageBox::Critical;
    case IUserPrompts::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// A name like "*.txt" is a pattern, so GetSaveFileName does not propose it as a file name.
bool HasWildcard(const QString& name) {
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

} // namespace

int CQtUserPrompts::TitleBarWidth(const QWidget& window, const QString& title) {
    // The window system draws the title in its own, often bold, font, beside the window's icon
    // and its buttons (minimise, maximise, close), each about as wide as the bar is high.
    QFont font = window.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The larger height counts, as the style's figure may be lower than the bold font needs. A
    // title 60 pixels wide with a bar height of 30 gives 60 + 4 * 30 = 180.
    const int barHeight =
        std::max(window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window),
                 metrics.height() + kTitleBarPadding);
    return metrics.horizontalAdvance(title) + kTitleBarButtons * barHeight;
}

void CQtUserPrompts::MessageBox(QWidget* parent, const QString& text, Icon icon) {
    QMessageBox box(ToQt(icon), QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    parent);
    // A short text ("Cannot exit") would make a box too narrow for its own title: the box
    // keeps at least the title bar's width. It sizes itself from its layout's minimum width.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // The spacer has no height and spans a new last row, so it only forces the width; the
        // layout owns it.
        grid->addItem(new QSpacerItem(TitleBarWidth(box, box.windowTitle()), 0,
                                      QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
}

int CQtUserPrompts::Ask(QWidget* parent, const QString& text, const QStringList& choices) {
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::NoButton, parent);
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const bool last = i + 1 == choices.size();
        // Qt places buttons by role and platform, so the index comes from this list, which keeps
        // the order of choices, and not from the position on screen.
        buttons.append(
            box.addButton(choices[i], last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    if (!buttons.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
        box.setEscapeButton(buttons.back());
    }
    box.exec();
    // A box closed without one of these buttons gives -1 here and counts as the last choice; with
    // no choices at all the result is -1.
    const qsizetype taken = buttons.indexOf(box.clickedButton());
    return int(taken >= 0 ? taken : choices.size() - 1);
}

std::optional<QString> CQtUserPrompts::GetSaveFileName(QWidget* parent,
                                                       const SaveFileRequest& request) {
    QFileDialog dialog(parent, request.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.nameFilters.isEmpty()) {
        dialog.setNameFilters(request.nameFilters);
    }
    dialog.setDefaultSuffix(request.defaultExtension);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);

    if (!request.initialName.isEmpty()) {
        const QFileInfo initial(request.initialName);
        const bool folderOnly = request.initialName.endsWith(QLatin1Char('/')) ||
                                HasWildcard(initial.fileName()) || initial.fileName().isEmpty();
        const QString folder =
            request.initialName.endsWith(QLatin1Char('/')) ? request.initialName : initial.path();
        // A folder that does not exist is passed over, and the dialog keeps its own starting
        // place.
        if (QDir(folder).exists()) {
            dialog.setDirectory(folder);
        }
        if (!folderOnly) {
            dialog.selectFile(initial.fileName());
        }
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return QFileInfo(chosen.front()).absoluteFilePath();
}
