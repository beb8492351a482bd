#include "InterfaceDescriptionCheck.h"

#include "AutomationMembers.h"
#include "InterfaceCatalog.h"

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
    if (physical.contains(unit)) {
        const QRegularExpression says(QStringLiteral("\\bin %1\\b").arg(unit));
        if (!doc.contains(says)) {
            problem(QStringLiteral("the description does not say 'in %1'").arg(unit));
        }
        if (type != QLatin1String("d") && type != QLatin1String("n")) {
            problem(QStringLiteral("a unit for a value of type '%1'").arg(type));
        }
    } else if (unit == QLatin1String("points")) {
        if (!doc.contains(QLatin1String("in points")) || type == QLatin1String("d")) {
            problem(QStringLiteral("a count of points must be whole and say 'in points'"));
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
