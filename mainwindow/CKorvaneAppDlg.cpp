#include "CKorvaneAppDlg.h"

#include "CAboutDlg.h"
#include "CConfigDlg.h"
#include "CDialogServices.h"
#include "CKorvane.h"
#include "CSettingsStore.h"
#include "IDialogAttachment.h"
#include "KorvaneEvents.h"
#include "ListenerEntry.h"
#include "ListenerEvent.h"
#include "ProgramIcon.h"
#include "StringTable.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

constexpr int kCenterFrqId = 1001;
constexpr int kOffsetFrqId = 1002;
constexpr int kStopRecordingId = 1013;
/// The offset stays within this share of the lock range width.
constexpr double kOffsetLimitShare = 0.45;
/// Height of the readout font, pixels.
constexpr int kReadoutFontHeight = 14;
/// Characters the readout box and the status line show in full.
constexpr int kReadoutColumns = 8 + kReadoutColumnWidth;
constexpr int kStatusColumns = 36;
/// How often a close request looks again whether the modal runs above the dialog have ended.
constexpr int kCloseRetryMs = 50;

const QString kCompactCaption = QStringLiteral(">>");
const QString kExpandedCaption = QStringLiteral("<<");
// what the compact button is called for screen readers, by what it does
const QString kExpandName = QStringLiteral("More controls");
const QString kCollapseName = QStringLiteral("Fewer controls");
const QString kSearchCaption = QStringLiteral("&Search");
const QString kAbortCaption = QStringLiteral("&Abort");

// the window's own messages in the string table
constexpr int kNoResonanceText = 200;
constexpr int kCenterBelowRangeText = 201;
constexpr int kCenterAboveRangeText = 202;
constexpr int kStopRecordingCaption = 203;
constexpr int kRecordingText = 204;
constexpr int kRecordedText = 205;
constexpr int kRecordingEndedText = 206;
constexpr int kQuitWhileRecordingText = 207;
constexpr int kStopAndQuitCaption = 208;
constexpr int kCancelCaption = 209;
constexpr int kRecordingEndedWithProgramText = 210;

QString FrequencyText(double hz) {
    return QString::fromStdString(FormatFrequencyText(hz));
}

// the "Position" record
const QString kCompany = QStringLiteral("Wendmark");
const QString kProduct = QStringLiteral("Korvane");
const QString kPosition = QStringLiteral("Position");

} // namespace

CKorvaneAppDlg::CKorvaneAppDlg(const InstrumentPlatform& platform, QWidget* parent)
    : QDialog(parent), m_platform(platform), m_icon(ProgramIcon()) {
    m_ui.setupUi(this);
    // The readout and the status line are displays: their text can be selected and copied.
    m_ui.id1017->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A running recording shows beside the status line, as the button that stops it.
    m_stopRecording = new QPushButton(ResourceString(kStopRecordingCaption), m_ui.body);
    m_stopRecording->setObjectName(CDialogServices::ControlName(kStopRecordingId));
    m_stopRecording->setAutoDefault(true);
    m_stopRecording->hide();
    m_stopRecording->installEventFilter(this); // its tool tip counts the readings when shown
    m_ui.bodyLayout->addWidget(m_stopRecording, 3, 1, 1, 3, Qt::AlignLeft);
    setTabOrder(m_ui.id1009, m_stopRecording);
    // What compact mode cuts off keeps its place in the layout while it is hidden.
    for (QWidget* lower : LowerPart()) {
        QSizePolicy policy = lower->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        lower->setSizePolicy(policy);
    }
    // Title bar with the window menu and a minimise box; no resizing, no maximising.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    ConnectControls();
}

CKorvaneAppDlg::~CKorvaneAppDlg() {
    DestroyWindow();
    if (m_automation) {
        m_automation->DetachDialog();
        m_automation = nullptr;
    }
}

// --- start-up and shutdown -------------------------------------------------------------------

bool CKorvaneAppDlg::Initialize() {
    // 1, 2: the frequency fields take the place of the template's text boxes
    m_centerFrq.Create(kCenterFrqId, this, 0.0, QStringLiteral("Hz"), 2, 1.0, false, 0.0,
                       10000000.0, 1);
    m_offsetFrq.Create(kOffsetFrqId, this, 0.0, QStringLiteral("Hz"), 2, 0.1, false, -2000.0,
                       2000.0, 1);

    // 4: the controller
    m_controller.reset(new (std::nothrow) CKorvane(m_platform));
    if (!m_controller) {
        CDialogServices::MessageBox(this, QStringLiteral("Not enough memory for this application!"),
                                    IUserPrompts::Icon::Warning);
        m_exitCode = 1;
        return false;
    }
    m_initialized = true;
    m_runLevel = QThread::currentThread()->loopLevel();

    // 5: listen before the configuration loads, so its notifications reach the controls
    m_controller->AddListener(Entry());

    // 6 to 8
    QString pendingStatus = QStringLiteral("Initializing...");
    m_controller->LoadConfig(kLastConfig);
    const std::string port = m_controller->GetComPort();
    if (!m_controller->OpenPort(port, nullptr))
        pendingStatus = PortDiagnosis();

    // 9: steps apply 100 ms after the last one
    for (CEntryField* field : {&m_centerFrq, &m_offsetFrq}) {
        field->SetChangeCallback(this, &CKorvaneAppDlg::OnFieldChanged);
        field->SetNotifyDelay(100);
    }

    // 10, 11
    SetUpReadoutFonts();
    ShowControllerSettings();

    // 12 to 15
    UpdateModeControls();
    UpdateTipGuardControls();
    RefreshStatusPanel();
    ShowStatusText(pendingStatus);
    m_ui.id1007->setEnabled(false);

    // 16, 17
    const QString about = ResourceString(101);
    if (!about.isEmpty())
        CDialogServices::AddWindowMenuEntry(this, about, kAboutCommand,
                                            [this](int command) { OnWindowMenu(command); });
    setWindowIcon(m_icon);

    // 18, 19
    LayOut();
    // Centred once shown, when the frame the window system adds is known.
    m_centreWhenShown = !RestoreMainWindowPlacement();
    m_centerFrq.setFocus();
    return true;
}

bool CKorvaneAppDlg::CanExit() {
    if (!m_automation)
        return true;
    CDialogServices::MessageBox(this, QStringLiteral("Cannot exit"));
    return false;
}

int CKorvaneAppDlg::exec() {
    const int outerLevel = m_runLevel;
    m_runLevel = QThread::currentThread()->loopLevel() + 1;
    const int result = QDialog::exec();
    m_runLevel = outerLevel;
    return result;
}

void CKorvaneAppDlg::RequestClose() {
    if (m_closeRequested || m_windowDestroyed)
        return;
    // A dialog running modally above this one (configuration, phase plot, a message box) still
    // uses the controller until its run returns: close it first, and this one afterwards.
    if (QThread::currentThread()->loopLevel() > m_runLevel) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != this)
            modal->close();
        m_closeRequested = true;
        QTimer::singleShot(kCloseRetryMs, this, [this] {
            m_closeRequested = false;
            RequestClose();
        });
        return;
    }
    // A hidden dialog ignores a close and its end would not end its run: show it, off screen.
    const bool hidden = !isVisible();
    if (hidden) {
        setAttribute(Qt::WA_DontShowOnScreen, true);
        show();
    }
    m_closingFromOutside = true;
    const bool closed = close();
    m_closingFromOutside = false;
    if (!closed && hidden) {
        QWidget::setVisible(false); // refused: hidden again, without ending the run
        setAttribute(Qt::WA_DontShowOnScreen, false);
    }
}

void CKorvaneAppDlg::closeEvent(QCloseEvent* event) {
    if (!CanExit()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event); // the cancel path
}

void CKorvaneAppDlg::reject() {
    if (!CanExit())
        return;
    // The user is asked before a running recording ends with the program; a request from
    // outside (the system ending the program) ends it without asking.
    if (m_controller && m_controller->IsRecording() && !m_closingFromOutside) {
        const QString question = ResourceString(kQuitWhileRecordingText)
                                     .arg(QString::fromStdString(m_controller->GetRecordingPath()))
                                     .arg(m_controller->GetRecordedReadings());
        const int choice = CDialogServices::Prompts().Ask(
            this, question, {ResourceString(kStopAndQuitCaption), ResourceString(kCancelCaption)});
        if (choice != 0)
            return;
        OnStopRecording();
    }
    if (m_controller && !m_controller->SaveConfig(kLastConfig)) {
        CDialogServices::MessageBox(
            this,
            QStringLiteral("The current settings could not be saved as \"%1\" in %2. "
                           "The next start will not restore them.")
                .arg(QLatin1String(kLastConfig),
                     QString::fromStdString(m_controller->GetProfilePath())),
            IUserPrompts::Icon::Warning);
    }
    QDialog::reject();
}

void CKorvaneAppDlg::done(int result) {
    QDialog::done(result);
    DestroyWindow();
}

void CKorvaneAppDlg::DestroyWindow() {
    if (!m_initialized || m_windowDestroyed)
        return;
    m_windowDestroyed = true;
    // The monitor listens to the controller: it goes first.
    delete m_monitor.data();
    if (m_controller) {
        m_controller->RemoveListener(Entry());
        EndRecordingWithProgram();
        if (m_controller->IsConnected())
            m_controller->ClosePort();
        m_controller.reset();
    }
    SaveMainWindowPlacement();
}

void CKorvaneAppDlg::EndRecordingWithProgram() {
    if (!m_controller->IsRecording())
        return;
    m_controller->StopRecording();
    const QString text = ResourceString(kRecordingEndedWithProgramText)
                             .arg(QString::fromStdString(m_controller->GetRecordingPath()))
                             .arg(m_controller->GetRecordedReadings());
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

ListenerEntry CKorvaneAppDlg::Entry() {
    return ListenerEntry{this, &CKorvaneAppDlg::ControllerEventHandler};
}

void CKorvaneAppDlg::ControllerEventHandler(void* listener, const ListenerEvent& event) {
    static_cast<CKorvaneAppDlg*>(listener)->OnControllerEvent(event);
}

// --- layout -----------------------------------------------------------------------------------

void CKorvaneAppDlg::SetUpReadoutFonts() {
    const QFont font = CDialogServices::FixedPitchFont(kReadoutFontHeight);
    m_ui.id1017->setFont(font);
    m_ui.id1018->setFont(font);

    // The readout box shows its four lines in full, the status line its longest message.
    const QFontMetrics metrics(font);
    const int charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    const int boxFrame = 2 * m_ui.id1017->frameWidth();
    const int docMargin = 2 * static_cast<int>(m_ui.id1017->document()->documentMargin());
    m_ui.id1017->setFixedSize(kStatusColumns * charWidth + boxFrame + docMargin,
                              4 * metrics.lineSpacing() + boxFrame + docMargin + 2);
    m_ui.id1018->setMinimumWidth(m_ui.id1017->width());

    // The frequency fields show ten million with their unit beside the spin control.
    const QFontMetrics fieldMetrics(m_centerFrq.font());
    const int fieldWidth = fieldMetrics.horizontalAdvance(QStringLiteral("-10'000'000.00Hz")) +
                           CEntryField::kSpinWidth + 16;
    m_centerFrq.setMinimumWidth(fieldWidth);
    m_offsetFrq.setMinimumWidth(fieldWidth);
}

void CKorvaneAppDlg::LayOut() {
    // The body is laid out at its natural size; the dialog shows all of it (expanded) or its
    // upper part (compact), so its size is fixed apart from compact mode.
    QLayout* layout = m_ui.body->layout();
    layout->activate();
    m_ui.body->resize(m_ui.body->sizeHint().expandedTo(m_ui.body->minimumSizeHint()));
    layout->setGeometry(m_ui.body->rect());
    setFixedSize(m_ui.body->size());
}

void CKorvaneAppDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_centreWhenShown) {
        m_centreWhenShown = false;
        CentreOnScreen();
    }
}

void CKorvaneAppDlg::CentreOnScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - frameGeometry().width()) / 2,
         area.y() + (area.height() - frameGeometry().height()) / 2);
}

// --- controls -----------------------------------------------------------------------------------

void CKorvaneAppDlg::ConnectControls() {
    connect(m_ui.id1000, &QPushButton::clicked, this, [this] { ApplyFrequencies(); });
    connect(m_ui.id1003, &QPushButton::clicked, this, [this] { OnSearch(); });
    connect(m_ui.id1004, &QComboBox::activated, this, &CKorvaneAppDlg::OnLockRangeSelected);
    connect(m_ui.id1005, &QComboBox::activated, this, &CKorvaneAppDlg::OnInputGainSelected);
    connect(m_ui.id1006, &QComboBox::activated, this, &CKorvaneAppDlg::OnOutputGainSelected);
    connect(m_ui.id1007, &QPushButton::clicked, this, [this] { OnPhasePlot(); });
    connect(m_ui.id1012, &QPushButton::clicked, this, [this] { OpenMonitor(); });
    connect(m_ui.id1009, &QPushButton::clicked, this, [this] { OnCompactButton(); });
    connect(m_ui.id1010, &QPushButton::clicked, this, [this] { OnConfig(); });
    connect(m_ui.id1011, &QPushButton::clicked, this, [this] { OnAbout(); });
    connect(m_stopRecording, &QPushButton::clicked, this, [this] { OnStopRecording(); });

    // The boxes toggle themselves; the controller's notification then sets what it kept.
    const auto onBox = [this](QAbstractButton* box, int (CKorvane::*setter)(int)) {
        connect(box, &QAbstractButton::clicked, this, [this, setter](bool checked) {
            if (m_controller)
                ((*m_controller).*setter)(checked ? 1 : 0);
        });
    };
    onBox(m_ui.id1024, &CKorvane::SetInputAutoGain);
    onBox(m_ui.id1023, &CKorvane::SetOutputLP);
    onBox(m_ui.id1025, &CKorvane::SetOutputPol);
    onBox(m_ui.id1027, &CKorvane::SetAutoTipGuard);
    onBox(m_ui.id1028, &CKorvane::SetTipGuardPol);
    for (QAbstractButton* radio :
         {static_cast<QAbstractButton*>(m_ui.id1026), static_cast<QAbstractButton*>(m_ui.id1029)})
        connect(radio, &QAbstractButton::clicked, this, [this, radio] { OnModeClicked(radio); });
}

void CKorvaneAppDlg::ShowControllerSettings() {
    m_centerFrq.SetValue(m_controller->GetCenterFrq());
    m_offsetFrq.SetValue(m_controller->GetOffsetFrq());
    m_ui.id1004->setCurrentIndex(m_controller->GetLockRange());
    m_ui.id1005->setCurrentIndex(m_controller->GetInputGain());
    m_ui.id1006->setCurrentIndex(m_controller->GetOutputGain());
    SetChecked(m_ui.id1024, m_controller->GetInputAutoGain());
    SetChecked(m_ui.id1023, m_controller->GetOutputLP());
    SetChecked(m_ui.id1025, m_controller->GetOutputPol());
    SetChecked(m_ui.id1027, m_controller->GetAutoTipGuard());
    SetChecked(m_ui.id1028, m_controller->GetTipGuardPol());
    SetModeButtons(m_controller->GetOpMode() == 0 ? 0 : 1); // 1029 for any mode but 0
}

void CKorvaneAppDlg::SetChecked(QAbstractButton* box, int value) {
    box->setChecked(value != 0);
}

void CKorvaneAppDlg::SetModeButtons(int opMode) {
    // Both are cleared first; a mode other than 0 or 1 leaves neither set.
    for (QRadioButton* radio : {m_ui.id1026, m_ui.id1029}) {
        radio->setAutoExclusive(false);
        radio->setChecked(false);
    }
    m_ui.id1026->setChecked(opMode == 0);
    m_ui.id1029->setChecked(opMode == 1);
    for (QRadioButton* radio : {m_ui.id1026, m_ui.id1029})
        radio->setAutoExclusive(true);
}

void CKorvaneAppDlg::UpdateModeControls() {
    const bool pllMode = m_controller && m_controller->GetOpMode() == 0;
    m_ui.id1004->setEnabled(pllMode);
    UpdateSearchButton();
}

void CKorvaneAppDlg::UpdateSearchButton() {
    // A search needs a board to search with; a running one can always be aborted.
    const bool searching = m_controller && m_controller->IsSearching();
    const bool pllMode = m_controller && m_controller->GetOpMode() == 0;
    m_ui.id1003->setEnabled(searching || (pllMode && m_boardPresent));
}

void CKorvaneAppDlg::UpdateTipGuardControls() {
    const bool pllMode = m_controller && m_controller->GetOpMode() == 0;
    m_ui.id1027->setEnabled(pllMode);
    m_ui.id1028->setEnabled(pllMode && m_ui.id1027->isChecked());
}

void CKorvaneAppDlg::ApplyFrequencies() {
    if (!m_controller)
        return;
    if (m_centerFrq.IsModified()) {
        m_centerFrq.ClearChanged();
        const double typed = m_centerFrq.GetValue();
        m_controller->SetCenterFrq(typed);
        const double set = m_controller->GetCenterFrq();
        m_centerFrq.SetValue(set);
        if (!ShowRefusal())
            ShowAdjustedCenter(typed, set);
    }
    if (m_offsetFrq.IsModified()) {
        m_offsetFrq.ClearChanged();
        const double limit = kOffsetLimitShare * m_controller->GetLockRangeWidth();
        const double offset = std::clamp(m_offsetFrq.GetValue(), -limit, limit);
        m_controller->SetOffsetFrq(offset);
        m_offsetFrq.SetValue(m_controller->GetOffsetFrq());
        ShowRefusal();
    }
}

void CKorvaneAppDlg::OnFieldChanged(CEntryField& /*field*/) {
    ApplyFrequencies();
}

void CKorvaneAppDlg::OnSearch() {
    if (!m_controller)
        return;
    if (m_controller->IsSearching())
        m_controller->SearchCenterFrqAbort();
    else
        m_controller->SearchCenterFrqStart();
}

void CKorvaneAppDlg::OnLockRangeSelected(int index) {
    if (!m_controller || index < 0)
        return;
    m_controller->SetLockRange(static_cast<std::uint32_t>(index));
    // The offset follows the new range at once: the field's callback applies it.
    const double limit = kOffsetLimitShare * m_controller->GetLockRangeWidth();
    if (m_controller->GetOffsetFrq() > limit)
        m_offsetFrq.SetValueAndNotify(limit);
    if (m_controller->GetOffsetFrq() < -limit)
        m_offsetFrq.SetValueAndNotify(-limit);
    RefreshStatusPanel();
}

void CKorvaneAppDlg::OnInputGainSelected(int index) {
    if (!m_controller || index < 0)
        return;
    m_controller->SetInputGain(static_cast<std::uint32_t>(index));
    RefreshStatusPanel();
    ShowRefusal();
}

void CKorvaneAppDlg::OnOutputGainSelected(int index) {
    if (!m_controller || index < 0)
        return;
    m_controller->SetOutputGain(static_cast<std::uint32_t>(index));
    RefreshStatusPanel();
}

void CKorvaneAppDlg::OnModeClicked(QAbstractButton* button) {
    if (!m_controller)
        return;
    const bool pllButton = button == m_ui.id1026;
    const bool set = button->isChecked();
    m_controller->SetOpMode(pllButton == set ? 0 : 1);
    ShowRefusal();
}

bool CKorvaneAppDlg::ShowRefusal() {
    const KorvaneRefusal why = m_controller->TakeRefusal();
    if (why == KorvaneRefusal::None)
        return false;
    // The controls show the settings in force, and the status line says why.
    ShowControllerSettings();
    ShowStatusText(QStringLiteral("Not changed: ") + QString::fromLatin1(KorvaneRefusalText(why)));
    return true;
}

void CKorvaneAppDlg::ShowAdjustedCenter(double typed, double set) {
    // The synthesizer's own steps are far below the field's hundredths: what shows another
    // value than the one typed was moved into the range the board runs.
    const QString typedText = FrequencyText(typed);
    const QString setText = FrequencyText(set);
    if (typedText == setText) {
        // set as typed: what an earlier message said no longer holds
        if (!m_heldStatus.isEmpty()) {
            m_heldStatus.clear();
            RefreshStatusPanel();
        }
        return;
    }
    const QString text = typed < set
                             ? ResourceString(kCenterBelowRangeText)
                                   .arg(setText, typedText, m_ui.id1004->currentText())
                             : ResourceString(kCenterAboveRangeText).arg(setText, typedText);
    RefreshStatusPanel();
    HoldStatusText(text);
}

void CKorvaneAppDlg::ShowSearchResult(std::int32_t result) {
    if (result != SearchResult::EndPassed)
        return;
    HoldStatusText(ResourceString(kNoResonanceText)
                       .arg(FrequencyText(m_controller->GetSearchStartFrq()),
                            FrequencyText(m_controller->GetSearchEndFrq())));
}

void CKorvaneAppDlg::OnStopRecording() {
    if (!m_controller || !m_controller->IsRecording())
        return;
    const bool complete = m_controller->StopRecording() != 0;
    const QString path = QString::fromStdString(m_controller->GetRecordingPath());
    ShowRecordingState();
    RefreshStatusPanel();
    HoldStatusText(
        complete ? ResourceString(kRecordedText).arg(m_controller->GetRecordedReadings()).arg(path)
                 : ResourceString(kRecordingEndedText)
                       .arg(path, QString::fromStdString(m_controller->GetRecordingError())));
}

bool CKorvaneAppDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_stopRecording && event->type() == QEvent::ToolTip)
        ShowRecordingState();
    return QDialog::eventFilter(watched, event);
}

void CKorvaneAppDlg::ShowRecordingState() {
    const bool recording = m_controller && m_controller->IsRecording();
    if (recording) {
        const QString text = ResourceString(kRecordingText)
                                 .arg(QString::fromStdString(m_controller->GetRecordingPath()))
                                 .arg(m_controller->GetRecordedReadings());
        if (m_stopRecording->toolTip() != text) {
            m_stopRecording->setToolTip(text);
            m_stopRecording->setAccessibleDescription(text);
        }
    }
    if (m_stopRecording->isHidden() == recording)
        m_stopRecording->setVisible(recording);
}

void CKorvaneAppDlg::OnPhasePlot() {
    if (m_controller && m_phasePlotRunner)
        m_phasePlotRunner(*m_controller, this);
}

QWidget* CKorvaneAppDlg::OpenMonitor() {
    if (!m_monitor && m_controller && m_monitorFactory)
        m_monitor = m_monitorFactory(*m_controller, this);
    if (m_monitor) {
        m_monitor->show();
        m_monitor->raise();
        m_monitor->activateWindow();
    }
    return m_monitor;
}

void CKorvaneAppDlg::OnConfig() {
    if (!m_controller)
        return;
    CConfigDlg dialog(*m_controller, this);
    dialog.exec();
}

void CKorvaneAppDlg::OnAbout() {
    CAboutDlg dialog(this);
    dialog.exec();
}

void CKorvaneAppDlg::OnWindowMenu(int commandId) {
    if ((commandId & ~0xF) == kAboutCommand)
        OnAbout();
}

// --- controller notifications -----------------------------------------------------------------

void CKorvaneAppDlg::OnControllerEvent(const ListenerEvent& event) {
    if (!m_controller)
        return;
    switch (event.code) {
    case KorvaneEvent::Changed:
        if (event.data)
            OnSettingChanged(*static_cast<const std::int32_t*>(event.data));
        break;
    case KorvaneEvent::SearchStepping:
        SetSearchCaption(true);
        ShowStatusText(QStringLiteral("Searching input frequency"));
        break;
    case KorvaneEvent::SearchAveraging:
        SetSearchCaption(true);
        ShowStatusText(QStringLiteral("Adjusting center frequency"));
        break;
    case KorvaneEvent::SearchStep: {
        const double hz = event.data ? *static_cast<const double*>(event.data) : 0.0;
        SetSearchCaption(true);
        ShowStatusText(QStringLiteral("Searching InputFrq=") +
                       QString::fromStdString(FormatFrequencyText(hz)));
        break;
    }
    case KorvaneEvent::SearchEnded:
        SetSearchCaption(false);
        m_centerFrq.SetValue(m_controller->GetCenterFrq());
        // The search's last message goes: the status line shows the board's state again, or
        // says that the search found nothing.
        RefreshStatusPanel();
        if (event.data)
            ShowSearchResult(*static_cast<const std::int32_t*>(event.data));
        break;
    default:
        break; // the list's end and the sweep are not this dialog's
    }
}

void CKorvaneAppDlg::OnSettingChanged(int subCode) {
    CKorvane& k = *m_controller;
    switch (subCode) {
    case KorvaneChange::OpMode:
        SetModeButtons(k.GetOpMode());
        UpdateModeControls();
        UpdateTipGuardControls();
        break;
    case KorvaneChange::CenterFrq:
        m_centerFrq.SetValue(k.GetCenterFrq());
        break;
    case KorvaneChange::OffsetFrq:
        m_offsetFrq.SetValue(k.GetOffsetFrq());
        break;
    case KorvaneChange::LockRange:
        m_ui.id1004->setCurrentIndex(k.GetLockRange());
        break;
    case KorvaneChange::InputAutoGain:
        SetChecked(m_ui.id1024, k.GetInputAutoGain());
        RefreshStatusPanel();
        break;
    case KorvaneChange::InputGain:
        m_ui.id1005->setCurrentIndex(k.GetInputGain());
        break;
    case KorvaneChange::OutputGain:
        m_ui.id1006->setCurrentIndex(k.GetOutputGain());
        break;
    case KorvaneChange::OutputLP:
        SetChecked(m_ui.id1023, k.GetOutputLP());
        RefreshStatusPanel();
        break;
    case KorvaneChange::OutputPol:
        SetChecked(m_ui.id1025, k.GetOutputPol());
        RefreshStatusPanel();
        break;
    case KorvaneChange::AutoTipGuard:
        SetChecked(m_ui.id1027, k.GetAutoTipGuard());
        UpdateTipGuardControls();
        RefreshStatusPanel();
        break;
    case KorvaneChange::TipGuardPol:
        SetChecked(m_ui.id1028, k.GetTipGuardPol());
        break;
    case KorvaneChange::PllFrq:
    case KorvaneChange::InputFrq:
    case KorvaneChange::InputPhase:
    case KorvaneChange::InputGainCheck:
    case KorvaneChange::Communication:
    case KorvaneChange::Locked:
        RefreshStatusPanel();
        break;
    case KorvaneChange::Recording:
        ShowRecordingState();
        // A recording that ended on its own (a full disk): say why.
        if (!k.IsRecording() && !k.GetRecordingError().empty()) {
            RefreshStatusPanel();
            HoldStatusText(ResourceString(kRecordingEndedText)
                               .arg(QString::fromStdString(k.GetRecordingPath()),
                                    QString::fromStdString(k.GetRecordingError())));
        }
        break;
    default:
        break; // search, calibration and sweep settings are not shown here
    }
}

void CKorvaneAppDlg::SetSearchCaption(bool searching) {
    m_ui.id1003->setText(searching ? kAbortCaption : kSearchCaption);
}

// --- readout panel --------------------------------------------------------------------------

void CKorvaneAppDlg::RefreshStatusPanel() {
    if (!m_controller)
        return;
    const CKorvane& k = *m_controller;
    ReadoutValues v;
    v.connected = k.IsConnected();
    v.communicationUp = k.IsCommunicationUp();
    v.locked = k.IsLocked();
    v.inputGainCheck = k.GetInputGainCheck();
    v.opMode = k.GetOpMode();
    if (!v.connected)
        v.portProblem = PortDiagnosis().toStdString();
    v.inputFrq = k.GetCurrentInputFrq();
    v.pllFrq = k.GetCurrentPLLFrq();
    v.phase = k.GetCurrentInputPhase();
    v.inputRange = k.GetInputRange(k.GetInputGain());
    v.fmSensitivity = k.GetOutputSensitivity();
    v.outputSensitivity = k.GetOutputSensitivity(k.GetOutputGain());
    v.phaseSensitivity = k.GetPhaseSensitivity();
    v.outputGainFactor = k.GetOutputGainFactor(k.GetOutputGain());
    v.inputAutoGain = k.GetInputAutoGain();
    v.outputLP = k.GetOutputLP();
    v.outputPol = k.GetOutputPol();
    v.autoTipGuard = k.GetAutoTipGuard();
    const ReadoutText text = BuildReadout(v);

    m_ui.id1007->setEnabled(text.boardPresent);
    m_boardPresent = text.boardPresent;
    UpdateSearchButton();
    m_readoutText = text.readout;
    // The box keeps its lines with the toolkit's own line breaks. It is rewritten whenever it
    // shows anything else, and left alone otherwise (a selection in it stays).
    QString shown = QString::fromStdString(text.readout);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (m_ui.id1017->toPlainText() != shown)
        m_ui.id1017->setPlainText(shown);
    ShowRecordingState();
    m_boardStatus = text.status;
    // A held message stays while the board stays as it was or is unlocked.
    const bool keepHeld =
        !m_heldStatus.isEmpty() && (text.status == m_heldOver || (text.boardPresent && !v.locked));
    if (!keepHeld)
        m_heldStatus.clear();
    SetStatusLine(keepHeld ? m_heldStatus : QString::fromStdString(text.status));
}

QString CKorvaneAppDlg::PortDiagnosis() const {
    const QString port = QString::fromStdString(m_controller->GetComPort());
    QString text = QStringLiteral("LPT%1 is not available!").arg(port);
    // Why, when the port backend knows more (no permission, in use by another program).
    const QString reason = QString::fromStdString(m_controller->GetPortError());
    if (!reason.isEmpty() && reason != text)
        text += QLatin1Char(' ') + reason;
    return text;
}

void CKorvaneAppDlg::ShowStatusText(const QString& text) {
    m_heldStatus.clear();
    SetStatusLine(text);
}

void CKorvaneAppDlg::HoldStatusText(const QString& text) {
    m_heldStatus = text;
    m_heldOver = m_boardStatus;
    SetStatusLine(text);
}

void CKorvaneAppDlg::SetStatusLine(const QString& text) {
    if (m_ui.id1018->text() == text)
        return;
    m_ui.id1018->setText(text);
    m_ui.id1018->setCursorPosition(0);
    m_ui.id1018->setToolTip(text);
}

// --- placement and compact mode ---------------------------------------------------------------

bool CKorvaneAppDlg::IsCompact() const {
    return m_ui.id1009->text() == kCompactCaption;
}

void CKorvaneAppDlg::OnCompactButton() {
    SetCompactMode(IsCompact());
}

void CKorvaneAppDlg::SetCompactMode(bool expand) {
    QWidget* button = m_ui.id1009;
    QWidget* group = m_ui.id1030;
    const int buttonBottom = button->mapToGlobal(QPoint(0, button->height())).y();
    const int groupBottom = group->mapToGlobal(QPoint(0, group->height())).y();
    const int d = groupBottom - buttonBottom;
    const QString caption = m_ui.id1009->text();
    if (caption == kCompactCaption && expand) {
        setFixedSize(width(), height() + d);
        m_ui.id1009->setText(kExpandedCaption);
        m_ui.id1009->setAccessibleName(kCollapseName);
        ShowLowerPart(true);
    } else if (caption == kExpandedCaption && !expand) {
        // What is cut off is hidden too, so neither Tab nor a mnemonic reaches it.
        ShowLowerPart(false);
        setFixedSize(width(), height() - d);
        m_ui.id1009->setText(kCompactCaption);
        m_ui.id1009->setAccessibleName(kExpandName);
    }
}

QList<QWidget*> CKorvaneAppDlg::LowerPart() const {
    return {m_ui.groupInput, m_ui.id1030, m_ui.groupTipGuard,
            m_ui.groupMode,  m_ui.id1010, m_ui.id1011};
}

void CKorvaneAppDlg::ShowLowerPart(bool shown) {
    for (QWidget* lower : LowerPart())
        lower->setVisible(shown);
}

bool CKorvaneAppDlg::RestoreMainWindowPlacement() {
    const CSettingsStore store(kCompany, kProduct);
    const int flags = store.ReadInt(kPosition, QStringLiteral("flags"), -1);
    const int showCmd = store.ReadInt(kPosition, QStringLiteral("showCmd"), -1);
    const int x1 = store.ReadInt(kPosition, QStringLiteral("x1"), -1);
    const int y1 = store.ReadInt(kPosition, QStringLiteral("y1"), -1);
    if (flags == -1 || showCmd == -1 || x1 == -1 || y1 == -1)
        return false;

    m_placementFlags = flags;
    // The record holds screen pixels; the toolkit places the window in logical pixels, which
    // differ from them on a scaled screen: the screen showing the point converts it.
    const QScreen* where = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens())
        if (ScreenPixelRect(screen->geometry(), screen->devicePixelRatio())
                .contains(QPoint(x1, y1)))
            where = screen;
    QPoint stored(x1, y1);
    if (where)
        stored = FromScreenPixels(stored, where->geometry(), where->devicePixelRatio());
    QRect desktop(0, 0, 1024, 768);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        desktop = screen->virtualGeometry();
    const int icon = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    const QSize iconSize(icon, icon);
    const QPoint onDesktop = PullBackOnScreen(stored, frameGeometry().size(), desktop, iconSize);
    // The desktop's bounding rectangle may have corners no screen shows.
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->geometry());
    move(KeepOnAScreen(onDesktop, frameGeometry().size(), screens, iconSize));
    if (IsMinimizedShowCommand(showCmd))
        setWindowState(windowState() | Qt::WindowMinimized);
    else
        setWindowState(windowState() & ~Qt::WindowMinimized);

    if (store.ReadInt(kPosition, QStringLiteral("more"), 1) == 0) {
        m_ui.id1009->setText(kExpandedCaption);
        SetCompactMode(false);
    }
    return true;
}

void CKorvaneAppDlg::SaveMainWindowPlacement() {
    const CSettingsStore store(kCompany, kProduct);
    const QRect normal = frameGeometry();
    // in screen pixels, converted by the screen the window is on
    QPoint topLeft = normal.topLeft();
    QPoint bottomRight(normal.x() + normal.width(), normal.y() + normal.height());
    if (const QScreen* where = screen()) {
        topLeft = ToScreenPixels(topLeft, where->geometry(), where->devicePixelRatio());
        bottomRight = ToScreenPixels(bottomRight, where->geometry(), where->devicePixelRatio());
    }
    const int showCmd = isMinimized() ? ShowCommand::Minimized : ShowCommand::Normal;
    store.WriteInt(kPosition, QStringLiteral("more"), IsCompact() ? 0 : 1);
    store.WriteInt(kPosition, QStringLiteral("flags"), m_placementFlags);
    store.WriteInt(kPosition, QStringLiteral("showCmd"), showCmd);
    store.WriteInt(kPosition, QStringLiteral("x1"), topLeft.x());
    store.WriteInt(kPosition, QStringLiteral("y1"), topLeft.y());
    store.WriteInt(kPosition, QStringLiteral("x2"), bottomRight.x());
    store.WriteInt(kPosition, QStringLiteral("y2"), bottomRight.y());
}
