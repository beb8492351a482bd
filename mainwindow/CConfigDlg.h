#pragma once

#include "CEntryField.h"
#include "RemoteControlSetting.h"
#include "ui_dialog131.h"

#include <QDialog>

class CKorvane;
class QCheckBox;
class QLineEdit;
struct ListenerEntry;
struct ListenerEvent;

/// The configuration dialog (template 131, "Korvane Configuration"): the search range, the
/// status update rate, the quartz frequency, the phase calibration and the parallel port.
/// It shows the controller's values when it opens and on OK sends only what the user changed,
/// in a fixed order (port, rate, calibration, quartz, search start, search end); Cancel sends
/// nothing. While open it does not follow changes made elsewhere. Its "Remote control" group
/// keeps the SCPI server's setting (RemoteControlSetting), written on OK and taken when the
/// program starts next.
class CConfigDlg : public QDialog {
public:
    /// The controller must outlive the dialog.
    explicit CConfigDlg(CKorvane& controller, QWidget* parent = nullptr);
    ~CConfigDlg() override;

    /// The entry field with `id` (1026, 1027, 1029, 1030, 1031).
    CEntryField& Field(int id);

    /// OK: sends the changes, then ends the dialog.
    void accept() override;

private:
    static void IgnoreEvent(void* listener, const ListenerEvent& event);
    ListenerEntry Entry();

    CKorvane& m_controller;
    Ui::Dialog131 m_ui;
    CEntryField m_searchStart;      ///< 1029
    CEntryField m_searchEnd;        ///< 1030
    CEntryField m_checkRate;        ///< 1026
    CEntryField m_quartz;           ///< 1027
    CEntryField m_phaseCalibration; ///< 1031
    // the remote control group
    RemoteControlSetting m_remote;
    QCheckBox* m_remoteEnabled = nullptr;
    QLineEdit* m_remoteListen = nullptr;
    QLineEdit* m_remoteAllow = nullptr;
    QCheckBox* m_remoteReadOnly = nullptr;
};
