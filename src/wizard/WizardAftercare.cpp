// What follows the long operations in the window: a backup's checks, retention and
// second copy (shared with the command line, run aside so the window stays alive), the
// operation log's lines, and the alert of an automatic backup that went wrong.

#include "wizard/QXWizard.h"

#include "platform/Clock.h"
#include "support/Msg.h"
#include "support/Paths.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/core/Aside.h"
#include "wizard/core/BackupAlert.h"

#include <QMutex>
#include <memory>

QString ErrorTextOf(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return ErrorText(caught);
    } catch (...) {
    }
    return {};
}

TBackupFacts TQXWizard::BackupFactsAtStart(bool automatic) const
{
    TBackupFacts facts;
    facts.kind = automatic ? kOpAutomaticBackup : FCommandLineBackup ? kOpCommandLineBackup : kOpBackup;
    facts.started = Now();
    facts.clock.start();
    return facts;
}

void TQXWizard::FinishBackupRun(const TBackupFacts& facts, bool automatic)
{
    if (FMaintenance) {
        // The maintenance writes one line for both of its halves.
        FMaintenanceRecord.databases = facts.databases;
        if (!facts.completed && FMaintenanceRecord.result == TOperationResult::Success) {
            FMaintenanceRecord.result = facts.cancelled ? TOperationResult::Cancelled : TOperationResult::Failure;
            FMaintenanceRecord.error = facts.failure;
        }
        return;
    }

    TBackupFacts finished = facts;
    // An automatic archive joins the automatic archives of its folder.
    if (automatic && facts.archived)
        finished.automaticFolder = ExtractFolder(facts.archivePath);
    QTreeWidget* list = automatic ? Form.ui->listviewAutoSaveProgress : Form.ui->listviewBackupProgress;

    // The server's lines of the trial restore, left by the worker for the window to show.
    struct TServerLine {
        QMutex mutex;
        QString text;
    };
    const auto serverLine = std::make_shared<TServerLine>();
    TAftercareView view;
    view.progress = [&](const QString& caption, TStepState state) {
        SetProgressItem(list, caption, state == TStepState::Running ? psRunning : state == TStepState::Done ? psDone : psFailed);
    };
    view.runBlocking = [&](const std::function<void()>& work) {
        RunAside(work, [&] {
            QString text;
            {
                const QMutexLocker lock(&serverLine->mutex);
                text = std::exchange(serverLine->text, QString());
            }
            if (!text.isEmpty()) {
                Form.ui->labProgress->show();
                Form.ui->labProgress->setText(kTrialRestoreRow + QStringLiteral(": ") + text);
            }
        });
    };
    view.serverLine = [serverLine](const QString& text) {
        const QMutexLocker lock(&serverLine->mutex);
        serverLine->text = text;
    };
    const TAftercareResult result = FinishBackup(*this, finished, view);

    if (automatic) {
        // Nobody may be watching: the mark tells the operator when the window is next shown.
        if (!facts.completed && !facts.cancelled)
            Form.RaiseBackupAlert(facts.started, kAlertBackupFailed, facts.failure);
        else if (!result.checkFailure.isEmpty())
            Form.RaiseBackupAlert(Now(), kAlertCheckFailed, result.checkFailure);
        if (!result.copyFailure.isEmpty())
            Form.RaiseBackupAlert(Now(), kAlertSecondCopyFailed, result.copyFailure);
        return;
    }
    if (!result.checkFailure.isEmpty())
        MsgError(QStringLiteral("A mentés ellenőrzése hibát talált, a mentés nem használható!\r") + result.checkFailure);
    if (!result.copyFailure.isEmpty())
        MsgWarning(kAlertSecondCopyFailed + QLatin1Char('\r') + result.copyFailure);
}

TOperationRecord TQXWizard::OperationRecordAtStart(const QString& kind) const
{
    TOperationRecord record;
    record.time = Now();
    record.kind = kind;
    return record;
}

void TQXWizard::FinishRestoreRun(const TOperationRecord& record)
{
    if (FMaintenance) {
        if (record.result != TOperationResult::Success && FMaintenanceRecord.result == TOperationResult::Success) {
            FMaintenanceRecord.result = record.result;
            FMaintenanceRecord.error = record.error;
        }
        return;
    }
    LogOperation(ProgramDir(), record);
}
