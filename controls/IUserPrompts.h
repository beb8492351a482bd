#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

/// What the file-save dialog is asked for.
struct SaveFileRequest {
    /// Window title; empty for the platform's standard title of a save dialog.
    QString title;
    /// Name filters in Qt's form, for example "Comma separated value (*.csv)".
    QStringList nameFilters;
    /// Appended to a chosen name that has no extension ("csv", without the dot).
    QString defaultExtension;
    /// Folder and file name to start with; a name with wildcards ("/data/*.csv") only picks the
    /// folder.
    QString initialName;
    /// Ask before an existing file is overwritten.
    bool overwritePrompt = true;
};

/// The questions the program puts to the user: message boxes and the file-save dialog. The
/// windows reach them through CDialogServices::Prompts(), so tests can answer them.
class IUserPrompts {
public:
    enum class Icon { None, Information, Warning, Error };

    virtual ~IUserPrompts() = default;

    /// A modal message box with `text` and an OK button; returns when it is closed.
    virtual void MessageBox(QWidget* parent, const QString& text, Icon icon) = 0;
    /// A modal question with `text` and a button for each of `choices`, the last one taking the
    /// place of cancel (Esc, the close button): the index of the choice taken.
    virtual int Ask(QWidget* parent, const QString& text, const QStringList& choices) = 0;
    /// The modal file-save dialog: the chosen full path, or nothing when it was cancelled.
    virtual std::optional<QString> GetSaveFileName(QWidget* parent,
                                                   const SaveFileRequest& request) = 0;
};
