#pragma once

#include <QString>
#include <QStringList>

class QWidget;

/// What a screen reader or a UI test finds in a window through QAccessible: every control and
/// display that is shown (buttons, boxes, lists, entry fields, texts, charts and the other
/// widgets that stand alone) must carry a name in words, not only symbols such as "<<". A
/// control whose own name is its value (a list names itself by its item on Linux) may take
/// its name from the label that labels it, as screen readers do.
namespace AccessibleNames {

/// True when `name` holds a word: two letters or more in a row.
bool IsInWords(const QString& name);

/// The controls and displays of `window` whose accessible name is not in words, each as
/// "<role> <object name> \"<name>\"". Empty when every one has a name.
QStringList Unnamed(QWidget* window);

} // namespace AccessibleNames
