#include "CConfigDlg.h"

#include "CKorvane.h"
#include "ListenerEntry.h"
#include "ListenerEvent.h"
#include "ProgramIcon.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

constexpr int kSearchStartId = 1029;
constexpr int kSearchEndId = 1030;
constexpr int kCheckRateId = 1026;
constexpr int kQuartzId = 1027;
constexpr int kPhaseCalibrationId = 1031;
constexpr double kLowestPhaseCalibration = 0.01; ///< V, the smallest step of the field

/// The port number of a port text, read as atoi reads it.
int PortNumber(const std::string& text) {
    return std::atoi(text.c_str());
}

} // namespace

CConfigDlg::CConfigDlg(CKorvane& controller, QWidget* parent)
    : QDialog(parent), m_controller(controller) {
    m_ui.setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(ProgramIcon());

    // 1: the fields, with the controller's values (each clamps into its own range; the
    // controller takes neither a phase calibration of 0 V nor a poll faster than its timers)
    const QString hz = QStringLiteral("Hz");
    m_searchStart.Create(kSearchStartId, this, controller.GetSearchStartFrq(), hz, 0, 100, false, 0,
                         10000000, 1);
    m_searchEnd.Create(kSearchEndId, this, controller.GetSearchEndFrq(), hz, 0, 100, false, 0,
                       10000000, 1);
    m_quartz.Create(kQuartzId, this, controller.GetRefFrq(), hz, 2, 1.0, false, 23000000, 25000000,
                    1);
    m_phaseCalibration.Create(kPhaseCalibrationId, this, controller.GetPhaseCalibration(),
                              QStringLiteral("V"), 2, 0.1, false, kLowestPhaseCalibration, 10, 1);
    m_checkRate.Create(kCheckRateId, this, controller.GetCheckRate(), QStringLiteral("ms"), 0, 100,
                       false, CKorvane::kShortestCheckRate, 65000, 1);
    const int fieldWidth = fontMetrics().horizontalAdvance(QStringLiteral("25'000'000.00Hz")) +
                           CEntryField::kSpinWidth + 16;
    for (CEntryField* field :
         {&m_searchStart, &m_searchEnd, &m_quartz, &m_phaseCalibration, &m_checkRate})
        field->setMinimumWidth(fieldWidth);

    // The SCPI server: taken when the program starts next (its --scpi options win).
    m_remote = RemoteControlSetting::Load();
    auto* remote = new QGroupBox(QStringLiteral("Remote control"), this);
    remote->setObjectName(QStringLiteral("groupRemoteControl"));
    auto* remoteLayout = new QFormLayout(remote);
    m_remoteEnabled = new QCheckBox(QStringLiteral("Serve SCPI (VISA clients) from the next start"),
                                    remote);
    m_remoteEnabled->setChecked(m_remote.enabled);
    // No labels of their own (the two groups above line their labels up): the empty fields
    // say what they take, the tool tips say it always.
    m_remoteListen = new QLineEdit(m_remote.listen, remote);
    m_remoteListen->setPlaceholderText(QStringLiteral("Address: 127.0.0.1:5025"));
    m_remoteListen->setToolTip(QStringLiteral("Address and port: PORT, ADDRESS, ADDRESS:PORT or "
                                              "[IPV6]:PORT; empty for 127.0.0.1:5025"));
    m_remoteAllow = new QLineEdit(m_remote.allow, remote);
    m_remoteAllow->setPlaceholderText(QStringLiteral("Allowed networks: 192.168.1.0/24,..."));
    m_remoteAllow->setToolTip(QStringLiteral("The networks that may connect (CIDR, separated by "
                                             "commas); needed for an address off loopback"));
    m_remoteReadOnly = new QCheckBox(QStringLiteral("Queries only"), remote);
    m_remoteReadOnly->setChecked(m_remote.readOnly);
    remoteLayout->addRow(m_remoteEnabled);
    remoteLayout->addRow(m_remoteListen);
    remoteLayout->addRow(m_remoteAllow);
    remoteLayout->addRow(m_remoteReadOnly);
    if (auto* box = qobject_cast<QBoxLayout*>(layout()))
        box->insertWidget(box->count() - 1, remote);

    // 2, 3: the buttons and the port list
    connect(m_ui.id1, &QPushButton::clicked, this, &CConfigDlg::accept);
    connect(m_ui.id2, &QPushButton::clicked, this, &CConfigDlg::reject);
    const int port = PortNumber(controller.GetComPort());
    m_ui.id1028->setCurrentIndex(port >= 1 && port <= m_ui.id1028->count() ? port - 1 : -1);
    // The two groups lay out their rows apart: their label columns are made as wide as the
    // widest label, each label ending at the same edge, so the fields of both line up.
    const QList<QLabel*> labels = findChildren<QLabel*>();
    int widest = 0;
    for (const QLabel* label : labels)
        widest = std::max(widest, label->sizeHint().width());
    for (QLabel* label : labels) {
        label->setMinimumWidth(widest);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // 4: registered while open; changes made elsewhere are not followed
    m_controller.AddListener(Entry());
}

CConfigDlg::~CConfigDlg() {
    m_controller.RemoveListener(Entry());
}

ListenerEntry CConfigDlg::Entry() {
    return ListenerEntry{this, &CConfigDlg::IgnoreEvent};
}

void CConfigDlg::IgnoreEvent(void* /*listener*/, const ListenerEvent& /*event*/) {}

CEntryField& CConfigDlg::Field(int id) {
    switch (id) {
    case kSearchStartId:
        return m_searchStart;
    case kSearchEndId:
        return m_searchEnd;
    case kCheckRateId:
        return m_checkRate;
    case kQuartzId:
        return m_quartz;
    default:
        return m_phaseCalibration;
    }
}

void CConfigDlg::accept() {
    // 1: the port, when the user chose another one. Without a selection (the stored port is
    // none of LPT1 to LPT3) the port is left as it is.
    const int selected = m_ui.id1028->currentIndex();
    if (selected >= 0 && selected + 1 != PortNumber(m_controller.GetComPort()))
        m_controller.OpenPort(std::to_string(selected + 1), nullptr);
    // 2 to 6: the changed values
    if (m_checkRate.IsModified())
        m_controller.SetCheckRate(m_checkRate.GetIntValue());
    if (m_phaseCalibration.IsModified())
        m_controller.SetPhaseCalibration(m_phaseCalibration.GetValue());
    if (m_quartz.IsModified())
        m_controller.SetRefFrq(m_quartz.GetValue());
    if (m_searchStart.IsModified())
        m_controller.SetSearchStartFrq(m_searchStart.GetValue());
    if (m_searchEnd.IsModified())
        m_controller.SetSearchEndFrq(m_searchEnd.GetValue());
    RemoteControlSetting remote;
    remote.enabled = m_remoteEnabled->isChecked();
    remote.listen = m_remoteListen->text().trimmed();
    remote.allow = m_remoteAllow->text().trimmed();
    remote.readOnly = m_remoteReadOnly->isChecked();
    if (!(remote == m_remote))
        remote.Save();
    QDialog::accept();
}
