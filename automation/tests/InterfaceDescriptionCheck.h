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
