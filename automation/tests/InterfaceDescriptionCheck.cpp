#include "InterfaceDescriptionCheck.h"

#include "AutomationMembers.h"
#include "AutomationNames.h"
#include "InterfaceCatalog.h"
#include "MonitorMembers.h"

#include <QMap>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

QString DescriptionDifferences(const InterfaceCatalog& catalog) {
    QStringList differences;
    const auto members = AutomationMembers();
    if (catalog.Members().size() != members.size()) {
        differences << QStringLiteral("%1 members described, %2 in the table")
                           .arg(catalog.Members().size())
                           .arg(members.size());
    }
    for (const AutomationMember& member : members) {
        const QString name = QLatin1String(member.name);
        const CatalogMember* described = catalog.Find(name);
        if (!described || described->name != name) {
            differences << QStringLiteral("%1 is not described").arg(name);
            continue;
        }
        const auto differ = [&](const char* what, const QString& got, const QString& want) {
            if (got != want) {
                differences << QStringLiteral("%1: %2 is '%3', the table says '%4'")
                                   .arg(name, QLatin1String(what), got, want);
            }
        };
        differ("dispatch id", QString::number(described->dispatchId),
               QString::number(member.dispatchId));
        differ("kind", described->isProperty ? "property" : "method",
               member.isProperty ? "property" : "method");
        if (member.isProperty) {
            differ("type", described->type, QLatin1String(WireSignature(member.type)));
            differ("access", described->writable ? "readwrite" : "read",
                   member.readOnly ? "read" : "readwrite");
        } else {
            differ("result", described->result, QLatin1String(WireSignature(member.type)));
            differ("parameter", described->parameter,
                   member.parameter ? QLatin1String(member.parameter) : QString());
            differ("parameter type", described->parameterType,
                   QLatin1String(WireSignature(member.parameterType)));
        }
    }
    return differences.join(QLatin1Char('\n'));
}

void ExpectDescriptionMatchesTable(const InterfaceCatalog& catalog) {
    const QString differences = DescriptionDifferences(catalog);
    EXPECT_TRUE(differences.isEmpty()) << differences.toStdString();
    ASSERT_EQ(catalog.Members().size(), 40u);
    for (int id = 1; id <= 40; ++id) {
        EXPECT_EQ(catalog.Members().at(static_cast<std::size_t>(id - 1)).dispatchId, id);
        EXPECT_EQ(catalog.Members().at(static_cast<std::size_t>(id - 1)).isProperty, id <= 32);
    }
}

void ExpectTypeLibraryAnnotations(const QString& xml) {
    QXmlStreamReader reader(xml);
    QMap<QString, QString> annotations;
    int depth = 0;
    bool inInterface = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (reader.name() == QLatin1String("interface")) {
                inInterface = reader.attributes().value(QLatin1String("name")) ==
                              QLatin1String("Korvane.IKorvane");
                depth = 0;
            } else if (inInterface && depth == 1 && reader.name() == QLatin1String("annotation")) {
                annotations.insert(reader.attributes().value(QLatin1String("name")).toString(),
                                   reader.attributes().value(QLatin1String("value")).toString());
            }
        } else if (reader.isEndElement()) {
            --depth;
            if (reader.name() == QLatin1String("interface")) {
                inInterface = false;
            }
        }
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(annotations.value(QStringLiteral("Korvane.TypeLibrary.Name")),
              QStringLiteral("Korvane"));
    EXPECT_EQ(annotations.value(QStringLiteral("Korvane.TypeLibrary.Version")),
              QStringLiteral("1.0"));
    EXPECT_EQ(annotations.value(QStringLiteral("Korvane.TypeLibrary.HelpString")),
              QStringLiteral("Korvane Application Server v1.0"));
    EXPECT_EQ(annotations.value(QStringLiteral("Korvane.TypeLibrary.Locale")),
              QStringLiteral("0x0409"));
    EXPECT_EQ(annotations.value(QStringLiteral("Korvane.Class.Name")), QStringLiteral("Korvane"));
    for (const char* id :
         {"Korvane.TypeLibrary.Uuid", "Korvane.Interface.Uuid", "Korvane.Class.Uuid"}) {
        EXPECT_EQ(annotations.value(QLatin1String(id)).size(), 36) << id;
    }
}

namespace {

/// The problems of one property or argument, `what` naming it.
void CheckUnit(const QString& what, const QString& type, const QString& unit, const QString& doc,
               QStringList& problems) {
    static const QStringList physical = {QStringLiteral("Hz"),  QStringLiteral("s"),
                                         QStringLiteral("ms"),  QStringLiteral("rad"),
                                         QStringLiteral("deg"), QStringLiteral("V")};
    const auto problem = [&](const QString& text) {
        problems << what + QStringLiteral(": ") + text;
    };
    if (doc.trimmed().isEmpty()) {
        problem(QStringLiteral("no description"));
    }
    static const QStringList numbers = {QStringLiteral("d"), QStringLiteral("n"),
                                        QStringLiteral("i"), QStringLiteral("x"),
                                        QStringLiteral("t")};
    if (physical.contains(unit)) {
        const QRegularExpression says(QStringLiteral("\\bin %1\\b").arg(unit));
        if (!doc.contains(says)) {
            problem(QStringLiteral("the description does not say 'in %1'").arg(unit));
        }
        if (!numbers.contains(type)) {
            problem(QStringLiteral("a unit for a value of type '%1'").arg(type));
        }
    } else if (unit == QLatin1String("points") || unit == QLatin1String("readings")) {
        if (!doc.contains(QLatin1String("in ") + unit) || type == QLatin1String("d") ||
            !numbers.contains(type)) {
            problem(QStringLiteral("a count of %1 must be whole and say 'in %1'").arg(unit));
        }
    } else if (unit == QLatin1String("selection")) {
        if (!doc.contains(QLatin1String("a selection: ")) || !doc.contains(QLatin1String("0 = ")) ||
            type != QLatin1String("n")) {
            problem(QStringLiteral("a selection must be int16 and say what each value selects"));
        }
    } else if (unit == QLatin1String("no unit")) {
        if (!doc.contains(QLatin1String("no unit"))) {
            problem(QStringLiteral("the description does not say 'no unit'"));
        }
    } else {
        problem(QStringLiteral("no known unit ('%1')").arg(unit));
    }
    if ((type == QLatin1String("b") || type == QLatin1String("s")) &&
        unit != QLatin1String("no unit")) {
        problem(QStringLiteral("a boolean or a text has no unit"));
    }
}

} // namespace

QString UnitProblems(const InterfaceCatalog& catalog) {
    QStringList problems;
    int checked = 0;
    for (const auto* list : {&catalog.Members(), &catalog.OtherMembers()}) {
        for (const CatalogMember& member : *list) {
            if (member.isProperty) {
                CheckUnit(member.name, member.type, member.unit, member.doc, problems);
                ++checked;
                continue;
            }
            int position = 0;
            for (const CatalogArgument& argument : member.arguments) {
                ++position;
                const QString name = argument.name.isEmpty()
                                         ? QStringLiteral("result %1").arg(position)
                                         : argument.name;
                CheckUnit(member.name + QLatin1Char('.') + name, argument.type, argument.unit,
                          argument.doc, problems);
                ++checked;
            }
        }
    }
    if (checked == 0) {
        problems << QStringLiteral("nothing to check");
    }
    return problems.join(QLatin1Char('\n'));
}

namespace {

/// "name: type" of each argument, in order, as the description and the table give them.
QStringList Signatures(const std::vector<CatalogArgument>& arguments) {
    QStringList list;
    for (const CatalogArgument& argument : arguments) {
        list << argument.name + QStringLiteral(": ") + argument.type;
    }
    return list;
}

QStringList Signatures(std::span<const MonitorArgument> arguments) {
    QStringList list;
    for (const MonitorArgument& argument : arguments) {
        list << QLatin1String(argument.name) + QStringLiteral(": ") +
                    QLatin1String(argument.signature);
    }
    return list;
}

} // namespace

QString MonitorDifferences(const InterfaceCatalog& catalog) {
    QStringList differences;
    const QString interface = QLatin1String(kMonitorInterface);
    QStringList described;
    for (const CatalogMember& member : catalog.OtherMembers()) {
        if (member.interface == interface) {
            described << member.name;
        }
    }
    QStringList served;
    const auto find = [&](const char* name) -> const CatalogMember* {
        served << QLatin1String(name);
        for (const CatalogMember& member : catalog.OtherMembers()) {
            if (member.interface == interface && member.name == QLatin1String(name)) {
                return &member;
            }
        }
        differences << QStringLiteral("%1 is not described").arg(QLatin1String(name));
        return nullptr;
    };
    for (const MonitorProperty& property : MonitorProperties()) {
        const CatalogMember* member = find(property.name);
        if (member && (!member->isProperty || member->writable ||
                       member->type != QLatin1String(property.signature))) {
            differences << QStringLiteral("%1: described as %2 %3 %4, served as a read-only "
                                          "property %5")
                               .arg(member->name,
                                    member->isProperty ? QStringLiteral("a property")
                                                       : QStringLiteral("no property"),
                                    member->type,
                                    member->writable ? QStringLiteral("readwrite")
                                                     : QStringLiteral("read"),
                                    QLatin1String(property.signature));
        }
    }
    for (const MonitorMethod& method : MonitorMethods()) {
        const CatalogMember* member = find(method.name);
        if (!member) {
            continue;
        }
        if (member->isProperty || member->isSignal) {
            differences << QStringLiteral("%1 is not described as a method").arg(member->name);
        }
        if (Signatures(member->Parameters()) != Signatures(method.parameters) ||
            Signatures(member->Results()) != Signatures(method.results)) {
            differences << QStringLiteral("%1: described (%2) -> (%3), served (%4) -> (%5)")
                               .arg(member->name,
                                    Signatures(member->Parameters()).join(QStringLiteral(", ")),
                                    Signatures(member->Results()).join(QStringLiteral(", ")),
                                    Signatures(method.parameters).join(QStringLiteral(", ")),
                                    Signatures(method.results).join(QStringLiteral(", ")));
        }
    }
    if (const CatalogMember* reading = find(kReadingSignal)) {
        if (!reading->isSignal) {
            differences << QStringLiteral("Reading is not described as a signal");
        }
        if (Signatures(reading->arguments) != Signatures(ReadingArguments())) {
            differences << QStringLiteral("Reading: described (%1), sent (%2)")
                               .arg(Signatures(reading->arguments).join(QStringLiteral(", ")),
                                    Signatures(ReadingArguments()).join(QStringLiteral(", ")));
        }
    }
    for (const QString& name : described) {
        if (!served.contains(name)) {
            differences << QStringLiteral("%1 is described but not served").arg(name);
        }
    }
    return differences.join(QLatin1Char('\n'));
}
