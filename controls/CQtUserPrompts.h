#pragma once

#include "IUserPrompts.h"

class QString;
class QWidget;

/// Message boxes and the file-save dialog as Qt shows them (QMessageBox, QFileDialog).
class CQtUserPrompts final : public IUserPrompts {
public:
    /// A message box is at least as wide as its title bar needs (TitleBarWidth).
    void MessageBox(QWidget* parent, const QString& text, Icon icon) override;
    int Ask(QWidget* parent, const QString& text, const QStringList& choices) override;
    std::optional<QString> GetSaveFileName(QWidget* parent,
                                           const SaveFileRequest& request) override;

    /// The width a title bar needs to show `title` of `window` in full beside the window's
    /// icon and its three buttons.
    static int TitleBarWidth(const QWidget& window, const QString& title);

private:
    /// The icon and the minimise, maximise and close buttons.
    static constexpr int kTitleBarButtons = 4;
    /// Above and below the title's text, pixels.
    static constexpr int kTitleBarPadding = 12;
};
