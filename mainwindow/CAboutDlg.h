#pragma once

#include "ui_dialog100.h"

#include <QDialog>

/// The About box (template 100, "About Korvane"): the icon, the product with its version and
/// the supported systems, the maker, the hardware partners, thanks for the toolkit, one OK
/// button.
class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

private:
    Ui::Dialog100 m_ui;
};
