#include "AccessibleNames.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QRegularExpression>
#include <QWidget>

namespace AccessibleNames {

namespace {

/// Roles of what a user works with or reads; the containers around them (windows, groups,
/// panes) are named by their titles where they have one and are not asked for a name, and
/// are searched for the controls inside them.
bool IsControlOrDisplay(const QAccessibleInterface& item) {
    switch (item.role()) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ScrollBar:
    case QAccessible::ProgressBar:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::StaticText:
    case QAccessible::Graphic:
    case QAccessible::Chart:
    case QAccessible::Table:
    case QAccessible::List:
        return true;
    case QAccessible::Client:
        // a widget of its own kind with nothing inside it, or a view of something (a chart):
        // a control or a display
        return item.childCount() == 0 || qobject_cast<QAbstractScrollArea*>(item.object());
    default:
        return false;
    }
}

/// The item's name, or the name of the label that labels it, which is how a screen reader
/// names a control whose own name is its value (a list shows its item).
QString NameOf(QAccessibleInterface& item) {
    const QString own = item.text(QAccessible::Name);
    if (IsInWords(own))
        return own;
    for (const auto& [label, relation] : item.relations(QAccessible::Label)) {
        if (label && IsInWords(label->text(QAccessible::Name)))
            return label->text(QAccessible::Name);
    }
    return own;
}

QString Describe(QAccessibleInterface& item) {
    QString role = QString::number(item.role());
    const QString objectName = item.object() ? item.object()->objectName() : QString();
    const QString className =
        item.object() ? QString::fromLatin1(item.object()->metaObject()->className()) : QString();
    return QStringLiteral("role %1 %2 %3 \"%4\"")
        .arg(role, className, objectName, item.text(QAccessible::Name));
}

void Collect(QAccessibleInterface& parent, QStringList& unnamed, int depth) {
    if (depth > 64)
        return; // no real window nests deeper
    for (int i = 0; i < parent.childCount(); ++i) {
        QAccessibleInterface* child = parent.child(i);
        if (!child || child->state().invisible)
            continue;
        if (!IsControlOrDisplay(*child)) {
            Collect(*child, unnamed, depth + 1);
        } else if (!IsInWords(NameOf(*child))) {
            unnamed << Describe(*child);
        }
        // the parts of a control (a list's popup, a text box's viewport) are its business
    }
}

} // namespace

bool IsInWords(const QString& name) {
    static const QRegularExpression word(QStringLiteral("\\p{L}{2,}"));
    return word.match(name).hasMatch();
}

QStringList Unnamed(QWidget* window) {
    QStringList unnamed;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    if (!root)
        return {QStringLiteral("the window has no accessible interface")};
    Collect(*root, unnamed, 0);
    return unnamed;
}

} // namespace AccessibleNames
