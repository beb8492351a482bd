#pragma once

#include <QString>

/// The interface description (resources/Korvane.IKorvane.xml) as compiled into the library.
/// Empty when the resource is missing, which only a broken build can cause.
const QString& InterfaceDescriptionXml();

/// The <interface> elements of the description, as an object's introspection carries them.
QString InterfaceDescriptionFragment();
