#include "InterfaceDescription.h"

#include "AutomationNames.h"

#include <QFile>

const QString& InterfaceDescriptionXml() {
    static const QString text = [] {
        QFile file(QString::fromLatin1(kInterfaceDescriptionResource));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return text;
}

QString InterfaceDescriptionFragment() {
    const QString& xml = InterfaceDescriptionXml();
    const qsizetype first = xml.indexOf(QLatin1String("<interface"));
    const QLatin1String closing("</interface>");
    const qsizetype last = xml.lastIndexOf(closing);
    if (first < 0 || last < first) {
        return QString();
    }
    return QStringLiteral("  ") + xml.mid(first, last + closing.size() - first) + QLatin1Char('\n');
}
