/*
 * Joins a line edit to the value logic in m_model. The model reads and writes the text and its
 * modification flag through the IEntryTextBox overrides at the end, while keys and spin
 * notifications arrive here and go on to the model as steps. A step starts the notify timer; its
 * tick returns through OnTimer to the model, which calls m_callback. Create gives the field its
 * place in the dialog and can do so only once.
 */
#include "CEntryField.h"

#include "CDialogServices.h"
#include "CSpinControl.h"
#include "CWindowTimers.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLayout>

namespace {
/// The native edit control's client area starts inside a two-pixel sunken edge; the spin
/// control's place is given in those client coordinates.
constexpr int kClientEdge = 2;
} // namespace

CEntryField::CEntryField(QWidget* parent)
    : QLineEdit(parent), m_model(static_cast<IEntryTextBox&>(*this)),
      m_timers(std::make_unique<CWindowTimers>(this)) {
    m_timers->SetHandler([this](int id) { OnTimer(id); });
    m_model.SetTimerService(m_timers.get());
    // Looks m_callback up at call time, so the owner can set or replace it later without the model
    // being told.
    m_model.SetChangeCallback([this] {
        if (m_callback) {
            m_callback(*this);
        }
    });
}

CEntryField::~CEntryField() = default;

int CEntryField::Create(int id, QWidget* dialog, double value, const QString& unit,
                        std::uint16_t decimals, double step, bool logarithmic, double minimum,
                        double maximum, int showSpin) {
    if (m_attached || !dialog) {
        return 0;
    }
    auto* old = CDialogServices::FindControl<QLineEdit>(dialog, id);
    if (!old || old == this || qobject_cast<CEntryField*>(old) || !TakeOver(old)) {
        return 0;
    }
    // Set only after TakeOver has worked, so a failed attempt leaves the field free for another
    // Create.
    m_attached = true;

    m_spin = new CSpinControl(this);
    const int created = m_spin->Create(CSpinControl::kVertical, SpinRect(), this, kSpinControlId);
    if (created) {
        m_spin->SetBuddy(this);
        if (showSpin == 1) {
            m_spin->show();
            setTextMargins(0, 0, kSpinWidth, 0);
        }
    }
    // SetParameters clamps a value outside the range and thereby marks the field as changed: 50
    // with a range of 0 to 10 shows 10 and makes IsModified true.
    m_model.SetInitialValue(value);
    SetParameters(unit, decimals, step, logarithmic, minimum, maximum);
    return created;
}

bool CEntryField::TakeOver(QLineEdit* old) {
    QWidget* parent = old->parentWidget();
    if (!parent) {
        return false;
    }
    const QString name = old->objectName();
    // Reparenting hides a widget, so the visibility is settled near the end by setVisible.
    setParent(parent);
    old->setObjectName(name + QStringLiteral("_replaced"));
    setObjectName(name);

    setGeometry(old->geometry());
    setSizePolicy(old->sizePolicy());
    setMinimumSize(old->minimumSize());
    setMaximumSize(old->maximumSize());
    if (old->testAttribute(Qt::WA_SetFont)) {
        setFont(old->font());
    }
    if (old->testAttribute(Qt::WA_SetPalette)) {
        setPalette(old->palette());
    }
    setToolTip(old->toolTip());
    setStatusTip(old->statusTip());
    setWhatsThis(old->whatsThis());
    setAccessibleName(old->accessibleName());
    setAccessibleDescription(old->accessibleDescription());
    // WA_ForceDisabled marks a widget disabled in its own right. Copying isEnabled instead would
    // turn a parent's passing disabled state into the field's own.
    setEnabled(!old->testAttribute(Qt::WA_ForceDisabled));
    setFocusPolicy(old->focusPolicy());
    setAlignment(old->alignment());
    setReadOnly(old->isReadOnly());
    setFrame(old->hasFrame());
    setMaxLength(old->maxLength());
    setPlaceholderText(old->placeholderText());

    if (QLayout* layout = parent->layout()) {
        // replaceWidget hands back the old layout item, which the caller then owns, or null when
        // the edit is not in the layout; deleting null does nothing.
        delete layout->replaceWidget(old, this);
    }
    QWidget::setTabOrder(old, this);
    for (QLabel* label : old->window()->findChildren<QLabel*>()) {
        if (label->buddy() == old) {
            label->setBuddy(this);
        }
    }
    stackUnder(old);
    // Read before hide, which takes the focus away from the old edit.
    const bool hadFocus = old->hasFocus();
    // isHidden tells the edit's own state; isVisible would be false for each child while the
    // dialog is not yet shown.
    setVisible(!old->isHidden());
    old->hide();
    old->setEnabled(false);
    old->setFocusPolicy(Qt::NoFocus);
    if (hadFocus) {
        setFocus(Qt::OtherFocusReason);
    }
    return true;
}

QRect CEntryField::SpinRect() const {
    // Left W - 19, right W - 4, top 0, bottom H - 4 in client coordinates of the W x H field.
    const int w = width();
    const int h = height();
    // QRect includes its second corner, hence the extra - 1. For a 100 x 24 field, x runs from 83
    // to 97, which is the 15 pixels of kSpinWidth, and y from 2 to 21.
    return QRect(QPoint(kClientEdge + w - 19, kClientEdge),
                 QPoint(kClientEdge + w - 4 - 1, kClientEdge + h - 4 - 1));
}

void CEntryField::SetParameters(const QString& unit, std::uint16_t decimals, double step,
                                bool logarithmic, double minimum, double maximum) {
    m_model.SetParameters(unit.toStdString(), decimals, step, logarithmic, minimum, maximum);
}

void CEntryField::SetValue(double value) {
    m_model.SetValue(value);
}

void CEntryField::SetValueAndNotify(double value) {
    m_model.SetValueAndNotify(value);
}

double CEntryField::GetValue() {
    return m_model.GetValue();
}

int CEntryField::GetIntValue() {
    return m_model.GetIntValue();
}

bool CEntryField::IsModified() const {
    return m_model.IsModified();
}

void CEntryField::ClearChanged() {
    m_model.ClearChanged();
}

void CEntryField::SetNotifyDelay(int ms) {
    m_model.SetNotifyDelay(ms);
}

void CEntryField::StepUp() {
    m_model.StepUp();
}

void CEntryField::StepDown() {
    m_model.StepDown();
}

void CEntryField::UpdateText() {
    m_model.UpdateText();
}

void CEntryField::SetChangeCallback(ChangeCallback callback) {
    m_callback = std::move(callback);
}

void CEntryField::SetTimerService(std::unique_ptr<ITimerService> timers) {
    if (!timers) {
        return;
    }
    // The old service is stopped first because the assignment destroys it; a notification still
    // pending is dropped. The model keeps the old pointer until the last line hands it the new
    // one.
    m_timers->StopTimer(kNotifyTimerId);
    m_timers = std::move(timers);
    m_timers->SetHandler([this](int id) { OnTimer(id); });
    m_model.SetTimerService(m_timers.get());
}

void CEntryField::OnTimer(int id) {
    if (id == kNotifyTimerId) {
        m_model.OnNotifyTimer();
    }
}

void CEntryField::OnSpinScroll(CSpinControl&, Qt::Orientation, int code) {
    setFocus(Qt::OtherFocusReason);
    if (code == kLineUp) {
        StepUp();
    } else if (code == kLineDown) {
        StepDown();
    }
}

void CEntryField::OnSpinBuddyCommand(CSpinControl&, int, int) {}

void CEntryField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
        StepUp();
        event->accept();
        return;
    case Qt::Key_Down:
        StepDown();
        event->accept();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

// m_spin is still null while TakeOver sets the geometry, so a resize at that point only reaches
// the base class.
void CEntryField::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    // Dialog layouts size the field after its creation: keep the spin inside the right edge.
    if (m_spin) {
        m_spin->setGeometry(SpinRect());
    }
}

std::string CEntryField::GetText() const {
    return text().toStdString();
}

void CEntryField::ReplaceText(const std::string& text) {
    setText(QString::fromStdString(text));
    // GetValue in the model allows for this reset and sets the flag again after the text is
    // replaced.
    setModified(false);
}

bool CEntryField::IsEdited() const {
    return isModified();
}

void CEntryField::SetEdited(bool edited) {
    setModified(edited);
}
