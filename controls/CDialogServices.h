#pragma once

#include "IUserPrompts.h"

#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QObject;

/// The services the dialogs share on top of Qt Widgets.
///
/// Dialog templates are Designer .ui files; a control's numeric id is kept in its object name
/// ("id1001" is control 1001), so code finds controls by the ids of the dialog templates.
/// Numbered timers per window are CWindowTimers (ITimerService). Message boxes and the
/// file-save dialog go through Prompts(), which tests replace (see CScriptedPrompts).
class CDialogServices {
public:
    CDialogServices() = delete;

    // --- controls by id
    /// The object name that carries control id `id`: "id<id>".
    static QString ControlName(int id);
    /// The id in a control's object name, or -1 when the name is not of the form "id<digits>".
    static int ControlId(const QObject* control);
    /// The control with `id` in `dialog`, searched through nested widgets but not into other
    /// windows (a child dialog keeps its own ids). Null when there is none.
    static QWidget* FindControl(const QWidget* dialog, int id);
    template <class T> static T* FindControl(const QWidget* dialog, int id) {
        return qobject_cast<T*>(FindControl(dialog, id));
    }

    // --- fonts
    /// The fixed-pitch font of the readout: `pixelHeight` pixels high, normal weight, upright,
    /// in a face whose printable ASCII characters (all the readout shows) have one width as
    /// measured: the desktop's fixed font when it has, else the first face on the machine
    /// that has (the desktop's fixed font when none has).
    static QFont FixedPitchFont(int pixelHeight = 14);
    /// True when every character of `characters` advances by the same width in `font`.
    static bool HasOneWidth(const QFont& font, const QString& characters);
    /// The printable ASCII characters, blank to tilde.
    static QString PrintableAscii();

    // --- window menu
    /// Adds a separator and an entry `text` to the dialog's window menu, shown when the user
    /// right-clicks the dialog outside its input controls. Choosing it calls `handler` with
    /// `commandId`. Returns the entry's action (owned by the dialog).
    static QAction* AddWindowMenuEntry(QWidget* dialog, const QString& text, int commandId,
                                       std::function<void(int commandId)> handler);

    // --- message boxes and the file-save dialog
    /// The prompts in use: the installed ones, else Qt's dialogs.
    static IUserPrompts& Prompts();
    /// Installs `prompts` (not owned; null: Qt's dialogs again); returns the previous ones
    /// (null when Qt's dialogs were in use).
    static IUserPrompts* SetPrompts(IUserPrompts* prompts);
    /// A modal message box with an OK button, through Prompts().
    static void MessageBox(QWidget* parent, const QString& text,
                           IUserPrompts::Icon icon = IUserPrompts::Icon::None);
    /// The file-save dialog through Prompts(): the chosen full path, or nothing on cancel.
    static std::optional<QString> GetSaveFileName(QWidget* parent, const SaveFileRequest& request);
};
