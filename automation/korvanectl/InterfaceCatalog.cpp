#include "InterfaceCatalog.h"

#include "AutomationNames.h"
#include "InterfaceDescription.h"

#include <QXmlStreamReader>

#include <algorithm>

InterfaceCatalog::InterfaceCatalog(const QString& xml) {
    QXmlStreamReader reader(xml.isEmpty() ? InterfaceDescriptionXml() : xml);
    bool inInterface = false;
    std::optional<CatalogMember> member;
    while (!reader.atEnd()) {
        reader.readNext();
        const auto name = reader.name();
        const QXmlStreamAttributes attrs = reader.attributes();
        if (reader.isStartElement()) {
            if (name == QLatin1String("interface")) {
                inInterface =
                    attrs.value(QLatin1String("name")) == QLatin1String(kAutomationInterface);
            } else if (inInterface &&
                       (name == QLatin1String("property") || name == QLatin1String("method"))) {
                member.emplace();
                member->name = attrs.value(QLatin1String("name")).toString();
                member->isProperty = name == QLatin1String("property");
                member->type = attrs.value(QLatin1String("type")).toString();
                member->writable =
                    attrs.value(QLatin1String("access")) == QLatin1String("readwrite");
            } else if (member && name == QLatin1String("annotation") &&
                       attrs.value(QLatin1String("name")) == QLatin1String(kDispatchIdAnnotation)) {
                member->dispatchId = attrs.value(QLatin1String("value")).toInt();
            } else if (member && name == QLatin1String("arg")) {
                if (attrs.value(QLatin1String("direction")) == QLatin1String("out")) {
                    member->result = attrs.value(QLatin1String("type")).toString();
                } else {
                    member->parameter = attrs.value(QLatin1String("name")).toString();
                    member->parameterType = attrs.value(QLatin1String("type")).toString();
                }
            }
        } else if (reader.isEndElement()) {
            if (name == QLatin1String("interface")) {
                inInterface = false;
            } else if (member &&
                       (name == QLatin1String("property") || name == QLatin1String("method"))) {
                m_members.push_back(*member);
                member.reset();
            }
        }
    }
    if (reader.hasError()) {
        m_error = reader.errorString();
        m_members.clear();
        return;
    }
    if (m_members.empty()) {
        m_error = QStringLiteral("the description has no interface %1")
                      .arg(QLatin1String(kAutomationInterface));
    }
    std::stable_sort(
        m_members.begin(), m_members.end(),
        [](const CatalogMember& a, const CatalogMember& b) { return a.dispatchId < b.dispatchId; });
}

const CatalogMember* InterfaceCatalog::Find(const QString& name) const {
    for (const CatalogMember& member : m_members) {
        if (member.name.compare(name, Qt::CaseInsensitive) == 0) {
            return &member;
        }
    }
    return nullptr;
}

QString InterfaceCatalog::TypeName(const QString& signature) {
    if (signature == QLatin1String("d")) {
        return QStringLiteral("double");
    }
    if (signature == QLatin1String("n")) {
        return QStringLiteral("int16");
    }
    if (signature == QLatin1String("b")) {
        return QStringLiteral("boolean");
    }
    if (signature == QLatin1String("s")) {
        return QStringLiteral("text");
    }
    return signature;
}

QString InterfaceCatalog::ListingText() const {
    QString text = QStringLiteral("%1  %2  %3  %4  %5\n")
                       .arg(QStringLiteral("id"), 3)
                       .arg(QStringLiteral("member"), -34)
                       .arg(QStringLiteral("kind"), -8)
                       .arg(QStringLiteral("type"), -11)
                       .arg(QStringLiteral("access"));
    for (const CatalogMember& m : m_members) {
        QString signature = m.name;
        QString type;
        QString access;
        if (m.isProperty) {
            type = TypeName(m.type) + QStringLiteral(" (") + m.type + QLatin1Char(')');
            access = m.writable ? QStringLiteral("read/write") : QStringLiteral("read");
        } else {
            signature += QLatin1Char('(');
            if (!m.parameter.isEmpty()) {
                signature += m.parameter + QStringLiteral(": ") + TypeName(m.parameterType);
            }
            signature += QLatin1Char(')');
            type = m.result.isEmpty()
                       ? QStringLiteral("-")
                       : TypeName(m.result) + QStringLiteral(" (") + m.result + QLatin1Char(')');
            access = QStringLiteral("call");
        }
        text += QStringLiteral("%1  %2  %3  %4  %5\n")
                    .arg(m.dispatchId, 3)
                    .arg(signature, -34)
                    .arg(m.isProperty ? QStringLiteral("property") : QStringLiteral("method"), -8)
                    .arg(type, -11)
                    .arg(access);
    }
    return text;
}
