#include "QtWaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

void QtWaitCursor::Show() {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void QtWaitCursor::Restore() {
    QGuiApplication::restoreOverrideCursor();
}
