#include "CAboutDlg.h"

#include "CDialogServices.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(AboutBox, ShowsProductMakerPartnersAndThanks) {
    CAboutDlg about;
    about.show();
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Korvane"));
    QString text;
    bool icon = false;
    for (QLabel* label : about.findChildren<QLabel*>()) {
        text += label->text() + QLatin1Char('\n');
        icon = icon || !label->pixmap().isNull();
        EXPECT_GE(label->width(), label->minimumSizeHint().width())
            << label->objectName().toStdString();
    }
    EXPECT_TRUE(icon);
    EXPECT_NE(text.indexOf(QStringLiteral("Korvane Version 1.0.0")), -1);
    EXPECT_NE(text.indexOf(QStringLiteral("Linux")), -1);
    EXPECT_NE(text.indexOf(QStringLiteral("Wendmark")), -1);
    EXPECT_NE(text.indexOf(QStringLiteral("hardware partners")), -1);
    EXPECT_NE(text.indexOf(QStringLiteral("Qt Charts")), -1);

    int rules = 0;
    for (QFrame* frame : about.findChildren<QFrame*>())
        rules += frame->frameShape() == QFrame::HLine;
    EXPECT_EQ(rules, 3);

    const auto buttons = about.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0], CDialogServices::FindControl(&about, 1));
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("OK"));
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

} // namespace
