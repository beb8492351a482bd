#pragma once

#include <QString>

class InterfaceCatalog;

/// What differs between a catalog read from an interface description and the dispatcher's
/// member table, one line per difference; empty when they agree.
QString DescriptionDifferences(const InterfaceCatalog& catalog);
/// Fails the current test for every difference.
void ExpectDescriptionMatchesTable(const InterfaceCatalog& catalog);
/// Fails the current test unless the interface Korvane.IKorvane in `xml` carries the type
/// library's name, version, locale and help string.
void ExpectTypeLibraryAnnotations(const QString& xml);
/// What is wrong with the units and descriptions of `catalog`, one line per property or
/// argument: each needs a unit of the known ones (Korvane.Unit) that fits its type, and a
/// description (org.freedesktop.DBus.DocString) that says it ("in Hz", "no unit", "a selection:
/// 0 = ..."). Empty when all is well.
QString UnitProblems(const InterfaceCatalog& catalog);
/// What differs between Korvane.Monitor in `catalog` and the members the dispatcher serves
/// (MonitorMembers.h): every property with its type and read-only access, the methods with
/// their parameters and results, the signal Reading with its arguments, each by name and type;
/// one line per difference, empty when they agree.
QString MonitorDifferences(const InterfaceCatalog& catalog);
