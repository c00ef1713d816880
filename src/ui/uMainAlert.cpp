// The main window's side of an automatic backup that went wrong or was missed: the mark
// (kept in "QXMentes.ini" until the operator has answered its box), the warning picture
// and tooltip of the notification area, one desktop notification, and the box at the
// next showing of the window.

#include "ui/uMain.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "support/Alerts.h"
#include "support/Msg.h"
#include "support/OperationLog.h"
#include "ui/AutoSaveModel.h"
#include "ui_uMain.h"
#include "wizard/QXWizard.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>

namespace {

const QString kTitle = QStringLiteral("Tarlom adatbázis-karbantartó");

bool RunningStep(TWizardStep step)
{
    return step == wsBackupRunning || step == wsRestoreRunning || step == wsAutoSaveRunning;
}

}  // namespace

void TfrmMain::RaiseBackupAlert(TDateTime time, const QString& what, const QString& reason)
{
    m_alert = AddToBackupAlert(m_alert, time, what, reason);
    try {
        WriteBackupAlert(ProgramDir() + QStringLiteral("QXMentes.ini"), m_alert);
    } catch (const Exception&) {
        // Kept in memory: this run still shows it.
    }
    // During a run the busy picture stays; the idle picture that follows is the warning.
    if (!OperationRunning())
        ShowTrayAlert();
    if (QSystemTrayIcon::isSystemTrayAvailable() && TrayIcon->isVisible()) {
        connect(TrayIcon, &QSystemTrayIcon::messageClicked, this, &TfrmMain::RestoreFromTray, Qt::UniqueConnection);
        TrayIcon->showMessage(kTitle, what + QLatin1Char('\n') + m_alert.reason.section(QLatin1Char('\r'), 0, 0), QSystemTrayIcon::Warning,
                              20000);
    }
    // The operator is at the window: the box comes once the run has handed it back.
    if (isVisible() && !isMinimized() && isActiveWindow())
        QueueBackupAlertBox();
}

void TfrmMain::CheckMissedAutoSave()
{
    const QString ini = ProgramDir() + QStringLiteral("QXMentes.ini");
    m_alert = ReadBackupAlert(ini);
    if (Wizard && ui->cboxAutoSave->isChecked()) {
        const TDateTime now = Now();
        m_autoSaveWatchedSince = now;
        const TDateTime since = std::max(Wizard->FLastAutoSave, ReadMissedCheckedUntil(ini));
        const TMissedSlots missed = MissedAutoSaveSlots(memtableAutoSave->Schedule(), since, now);
        if (missed.count > 0) {
            RaiseBackupAlert(missed.first, kAlertBackupMissed, MissedSlotsReason(missed));
            SendMissedAlert(missed.first, MissedSlotsReason(missed));
            try {
                WriteMissedCheckedUntil(ini, now);
            } catch (const Exception&) {
            }
        }
    }
    if (m_alert.Active())
        ShowTrayAlert();
}

void TfrmMain::NoteAutoSaveSwitched(bool on)
{
    m_autoSaveWatchedSince = on ? Now() : 0;
}

void TfrmMain::NoteMissedAutoSave(TDateTime slot)
{
    // A slot that was over before the switch was on (or the program running) is no miss.
    if (m_autoSaveWatchedSince == 0 || slot + 1.0 / 24 <= m_autoSaveWatchedSince)
        return;
    const QString reason = QStringLiteral("A mentés órájában a program nem a kezdőlapon állt, vagy nem talált menthető adatbázist.");
    RaiseBackupAlert(slot, kAlertBackupMissed, reason);
    SendMissedAlert(slot, reason);
    try {
        WriteMissedCheckedUntil(ProgramDir() + QStringLiteral("QXMentes.ini"), Now());
    } catch (const Exception&) {
    }
}

void TfrmMain::RecordScheduleWatched()
{
    // Up to its close the running program saw every slot (and told of a passed one
    // itself): the next start looks for missed slots only after this moment. A switch
    // turned on during the run is thus never taken for slots missed before it.
    if (!Wizard)
        return;
    try {
        WriteMissedCheckedUntil(ProgramDir() + QStringLiteral("QXMentes.ini"), Now());
    } catch (const Exception&) {
    }
}

void TfrmMain::QueueBackupAlertBox()
{
    if (m_alertBoxQueued || !m_alert.Active())
        return;
    m_alertBoxQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_alertBoxQueued = false;
        ShowBackupAlertBox();
    });
}

void TfrmMain::ShowBackupAlertBox()
{
    // Not over a running operation, another box or itself: the next showing or
    // activation of the window brings it.
    if (!m_alert.Active() || m_alertBoxOpen || !Wizard || RunningStep(Wizard->FStep) || OperationRunning() || !isEnabled() || !isVisible() ||
        isMinimized() || QApplication::activeModalWidget() != nullptr)
        return;
    const TBackupAlert shown = m_alert;
    m_alertBoxOpen = true;
    MsgWarning(BackupAlertMessage(shown));
    m_alertBoxOpen = false;
    // A new event while the box was open keeps the mark, and its box follows.
    if (m_alert.count != shown.count || m_alert.time != shown.time) {
        QueueBackupAlertBox();
        return;
    }
    m_alert = TBackupAlert{};
    try {
        ClearBackupAlert(ProgramDir() + QStringLiteral("QXMentes.ini"));
    } catch (const Exception&) {
    }
    if (!RunningStep(Wizard->FStep))
        SetTrayIdle();
}

bool TfrmMain::ShowTrayAlert()
{
    if (!m_alert.Active())
        return false;
    TrayIcon->setIcon(QIcon(QStringLiteral(":/tray/warning.png")));
    TrayIcon->setToolTip(BackupAlertTooltip(kTitle, m_alert));
    return true;
}

void TfrmMain::SendMissedAlert(TDateTime slot, const QString& reason)
{
    // The mail and the command may take their time limit: never the window's.
    std::erase_if(m_alertsInFlight, [](const std::future<void>& sent) {
        return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    TAlert alert;
    alert.kind = TAlertKind::Missed;
    alert.operation = kOpAutomaticBackup;
    alert.reason = reason;
    alert.time = slot;
    m_alertsInFlight.push_back(std::async(std::launch::async, [programDir = ProgramDir(), alert] { SendBackupAlert(programDir, alert); }));
}
