#include "CAboutDlg.h"

#include "ProgramIcon.h"

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "unknown"
#endif

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    m_ui.setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    m_ui.iconLabel->setPixmap(ProgramIconPixmap(48));
    m_ui.productLabel->setText(
        QStringLiteral("Korvane Version %1").arg(QStringLiteral(KORVANE_VERSION)));
    QFont bold = m_ui.productLabel->font();
    bold.setBold(true);
    m_ui.productLabel->setFont(bold);
    setWindowIcon(ProgramIcon());
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}
