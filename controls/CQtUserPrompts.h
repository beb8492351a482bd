#pragma once

#include "IUserPrompts.h"

/// Message boxes and the file-save dialog as Qt shows them (QMessageBox, QFileDialog).
class CQtUserPrompts final : public IUserPrompts {
public:
    void MessageBox(QWidget* parent, const QString& text, Icon icon) override;
    std::optional<QString> GetSaveFileName(QWidget* parent,
                                           const SaveFileRequest& request) override;
};
