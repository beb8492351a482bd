#include "CDialogServices.h"

#include "CQtUserPrompts.h"

#include <QAction>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <algorithm>
#include <deque>

namespace {

IUserPrompts* g_prompts = nullptr;

CQtUserPrompts& QtPrompts() {
    static CQtUserPrompts prompts;
    return prompts;
}

} // namespace

QString CDialogServices::ControlName(int id) {
    return QStringLiteral("id%1").arg(id);
}

int CDialogServices::ControlId(const QObject* control) {
    if (!control) {
        return -1;
    }
    static const QRegularExpression pattern(QStringLiteral("^id([0-9]{1,9})$"));
    const QRegularExpressionMatch match = pattern.match(control->objectName());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QWidget* CDialogServices::FindControl(const QWidget* dialog, int id) {
    if (!dialog) {
        return nullptr;
    }
    const QString name = ControlName(id);
    // Breadth first, so a control near the top wins, and never into another window.
    std::deque<const QWidget*> pending{dialog};
    while (!pending.empty()) {
        const QWidget* parent = pending.front();
        pending.pop_front();
        for (QObject* child : parent->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (!widget || widget->isWindow()) {
                continue;
            }
            if (widget->objectName() == name) {
                return widget;
            }
            pending.push_back(widget);
        }
    }
    return nullptr;
}

QString CDialogServices::PrintableAscii() {
    QString characters;
    for (char c = ' '; c <= '~'; ++c)
        characters += QLatin1Char(c);
    return characters;
}

bool CDialogServices::HasOneWidth(const QFont& font, const QString& characters) {
    if (characters.isEmpty())
        return true;
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(characters.front());
    return width > 0 && std::all_of(characters.begin(), characters.end(),
                                    [&](QChar c) { return metrics.horizontalAdvance(c) == width; });
}

QFont CDialogServices::FixedPitchFont(int pixelHeight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    font.setFixedPitch(true);
    font.setPixelSize(pixelHeight);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    // The face is judged by its measured widths, not by the flag the font configuration gives
    // it: some monospaced faces are marked dual-width for glyphs the readout never shows. The
    // desktop's own fixed font first, then the faces marked fixed, then any other.
    const QString characters = PrintableAscii();
    if (HasOneWidth(font, characters))
        return font;
    QStringList families = QFontDatabase::families();
    std::stable_partition(families.begin(), families.end(), [](const QString& family) {
        return QFontDatabase::isFixedPitch(family);
    });
    for (const QString& family : families) {
        QFont candidate = font;
        candidate.setFamilies({family});
        if (QFontInfo(candidate).family() == family && HasOneWidth(candidate, characters))
            return candidate;
    }
    return font; // no face on this machine has one width: the desktop's fixed font
}

QAction* CDialogServices::AddWindowMenuEntry(QWidget* dialog, const QString& text, int commandId,
                                             std::function<void(int)> handler) {
    if (!dialog) {
        return nullptr;
    }
    if (!dialog->actions().isEmpty()) {
        auto* separator = new QAction(dialog);
        separator->setSeparator(true);
        dialog->addAction(separator);
    }
    auto* action = new QAction(text, dialog);
    action->setData(commandId);
    QObject::connect(action, &QAction::triggered, dialog,
                     [handler = std::move(handler), commandId] {
                         if (handler) {
                             handler(commandId);
                         }
                     });
    dialog->addAction(action);
    dialog->setContextMenuPolicy(Qt::ActionsContextMenu);
    return action;
}

IUserPrompts& CDialogServices::Prompts() {
    return g_prompts ? *g_prompts : static_cast<IUserPrompts&>(QtPrompts());
}

IUserPrompts* CDialogServices::SetPrompts(IUserPrompts* prompts) {
    IUserPrompts* previous = g_prompts;
    g_prompts = prompts;
    return previous;
}

void CDialogServices::MessageBox(QWidget* parent, const QString& text, IUserPrompts::Icon icon) {
    Prompts().MessageBox(parent, text, icon);
}

std::optional<QString> CDialogServices::GetSaveFileName(QWidget* parent,
                                                        const SaveFileRequest& request) {
    return Prompts().GetSaveFileName(parent, request);
}
