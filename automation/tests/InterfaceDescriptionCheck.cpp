#include "InterfaceDescriptionCheck.h"

#include "AutomationMembers.h"
#include "InterfaceCatalog.h"

#include <QMap>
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
