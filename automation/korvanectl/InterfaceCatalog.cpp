#include "InterfaceCatalog.h"

#include "AutomationNames.h"
#include "InterfaceDescription.h"

#include <QXmlStreamReader>

#include <algorithm>

namespace {

const QLatin1String kNoUnit("no unit");
/// Width the listing keeps its lines to where it can.
constexpr qsizetype kListingWidth = 96;

/// "name: type unit" of an argument; the unit is left out when there is none.
QString ArgumentText(const CatalogArgument& argument) {
    QString text = InterfaceCatalog::TypeName(argument.type);
    if (!argument.name.isEmpty()) {
        text = argument.name + QStringLiteral(": ") + text;
    }
    if (!argument.unit.isEmpty() && argument.unit != kNoUnit) {
        text += QLatin1Char(' ') + argument.unit;
    }
    return text;
}

QString ArgumentsText(const std::vector<CatalogArgument>& arguments) {
    QStringList parts;
    for (const CatalogArgument& argument : arguments) {
        parts << ArgumentText(argument);
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

std::vector<CatalogArgument> CatalogMember::Parameters() const {
    std::vector<CatalogArgument> in;
    std::copy_if(arguments.begin(), arguments.end(), std::back_inserter(in),
                 [](const CatalogArgument& a) { return !a.out; });
    return in;
}

std::vector<CatalogArgument> CatalogMember::Results() const {
    std::vector<CatalogArgument> out;
    std::copy_if(arguments.begin(), arguments.end(), std::back_inserter(out),
                 [](const CatalogArgument& a) { return a.out; });
    return out;
}

InterfaceCatalog::InterfaceCatalog(const QString& xml) {
    QXmlStreamReader reader(xml.isEmpty() ? InterfaceDescriptionXml() : xml);
    QString interface;
    std::optional<CatalogMember> member;
    std::optional<CatalogArgument> argument;
    while (!reader.atEnd()) {
        reader.readNext();
        const auto name = reader.name();
        const QXmlStreamAttributes attrs = reader.attributes();
        if (reader.isStartElement()) {
            if (name == QLatin1String("interface")) {
                interface = attrs.value(QLatin1String("name")).toString();
            } else if (interface.startsWith(QLatin1String("Korvane.")) &&
                       (name == QLatin1String("property") || name == QLatin1String("method") ||
                        name == QLatin1String("signal"))) {
                member.emplace();
                member->interface = interface;
                member->name = attrs.value(QLatin1String("name")).toString();
                member->isProperty = name == QLatin1String("property");
                member->isSignal = name == QLatin1String("signal");
                member->type = attrs.value(QLatin1String("type")).toString();
                member->writable =
                    attrs.value(QLatin1String("access")) == QLatin1String("readwrite");
            } else if (member && name == QLatin1String("arg")) {
                argument.emplace();
                argument->name = attrs.value(QLatin1String("name")).toString();
                argument->type = attrs.value(QLatin1String("type")).toString();
                argument->out = member->isSignal ||
                                attrs.value(QLatin1String("direction")) == QLatin1String("out");
            } else if (member && name == QLatin1String("annotation")) {
                const auto key = attrs.value(QLatin1String("name"));
                const QString value = attrs.value(QLatin1String("value")).toString();
                if (key == QLatin1String(kDispatchIdAnnotation) && !argument) {
                    member->dispatchId = value.toInt();
                } else if (key == QLatin1String(kUnitAnnotation)) {
                    (argument ? argument->unit : member->unit) = value;
                } else if (key == QLatin1String(kDocStringAnnotation)) {
                    (argument ? argument->doc : member->doc) = value;
                }
            }
        } else if (reader.isEndElement()) {
            if (name == QLatin1String("interface")) {
                interface.clear();
            } else if (argument && name == QLatin1String("arg")) {
                if (argument->out) {
                    member->result = argument->type;
                } else if (member->parameter.isEmpty()) {
                    member->parameter = argument->name;
                    member->parameterType = argument->type;
                }
                member->arguments.push_back(*argument);
                argument.reset();
            } else if (member &&
                       (name == QLatin1String("property") || name == QLatin1String("method") ||
                        name == QLatin1String("signal"))) {
                (member->interface == QLatin1String(kAutomationInterface) ? m_members : m_others)
                    .push_back(*member);
                member.reset();
            }
        }
    }
    if (reader.hasError()) {
        m_error = reader.errorString();
        m_members.clear();
        m_others.clear();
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
    for (const auto* list : {&m_members, &m_others}) {
        for (const CatalogMember& member : *list) {
            if (member.name.compare(name, Qt::CaseInsensitive) == 0) {
                return &member;
            }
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
    if (signature == QLatin1String("i")) {
        return QStringLiteral("int32");
    }
    if (signature == QLatin1String("x")) {
        return QStringLiteral("int64");
    }
    if (signature == QLatin1String("t")) {
        return QStringLiteral("uint64");
    }
    return signature;
}

QString InterfaceCatalog::ListingText() const {
    const auto row = [](const QString& id, const QString& member, const QString& kind,
                        const QString& type, const QString& unit, const QString& access) {
        return QStringLiteral("%1  %2  %3  %4  %5  %6\n")
            .arg(id, 3)
            .arg(member, -34)
            .arg(kind, -8)
            .arg(type, -11)
            .arg(unit, -9)
            .arg(access);
    };
    QString text = QStringLiteral("%1:\n").arg(QLatin1String(kAutomationInterface)) +
                   row(QStringLiteral("id"), QStringLiteral("member"), QStringLiteral("kind"),
                       QStringLiteral("type"), QStringLiteral("unit"), QStringLiteral("access"));
    for (const CatalogMember& m : m_members) {
        if (m.isProperty) {
            text += row(QString::number(m.dispatchId), m.name, QStringLiteral("property"),
                        TypeName(m.type) + QStringLiteral(" (") + m.type + QLatin1Char(')'), m.unit,
                        m.writable ? QStringLiteral("read/write") : QStringLiteral("read"));
            continue;
        }
        const std::vector<CatalogArgument> results = m.Results();
        const QString signature =
            m.name + QLatin1Char('(') + ArgumentsText(m.Parameters()) + QLatin1Char(')');
        text += row(QString::number(m.dispatchId), signature, QStringLiteral("method"),
                    results.empty()
                        ? QStringLiteral("-")
                        : TypeName(m.result) + QStringLiteral(" (") + m.result + QLatin1Char(')'),
                    results.empty() ? QStringLiteral("-") : results.back().unit,
                    QStringLiteral("call"));
    }
    QString interface;
    for (const CatalogMember& m : m_others) {
        if (m.interface != interface) {
            interface = m.interface;
            text += QLatin1Char('\n') + interface + QStringLiteral(":\n");
        }
        if (m.isProperty) {
            text += row(QString(), m.name, QStringLiteral("property"),
                        TypeName(m.type) + QStringLiteral(" (") + m.type + QLatin1Char(')'), m.unit,
                        m.writable ? QStringLiteral("read/write") : QStringLiteral("read"));
            continue;
        }
        // A signal is listed as what it carries, after "signal".
        QString line = m.isSignal ? QStringLiteral("     signal ") + m.name
                                  : QStringLiteral("     ") + m.name + QLatin1Char('(') +
                                        ArgumentsText(m.Parameters()) + QLatin1Char(')');
        const std::vector<CatalogArgument> results = m.Results();
        if (!results.empty()) {
            // Results one after another, the lines kept short, continued under the first.
            line += QStringLiteral(" -> ");
            const qsizetype indent = line.size();
            qsizetype lineStart = 0;
            for (std::size_t i = 0; i < results.size(); ++i) {
                const QString part = ArgumentText(results[i]) +
                                     (i + 1 < results.size() ? QStringLiteral(",") : QString());
                if (line.size() - lineStart + part.size() > kListingWidth &&
                    line.size() - lineStart > indent) {
                    line += QLatin1Char('\n');
                    lineStart = line.size();
                    line += QString(indent, QLatin1Char(' '));
                } else if (i > 0) {
                    line += QLatin1Char(' ');
                }
                line += part;
            }
        }
        text += line + QLatin1Char('\n');
    }
    return text;
}
