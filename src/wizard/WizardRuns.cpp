// The window's side of the long operations: the page around each run, the run itself
// on a worker through the window's view (WindowView.h), and what the window takes over
// from its outcome. The runs live in the core library and work on a value snapshot of
// the engine; nothing here is touched by a worker.

#include "wizard/QXWizard.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/WindowView.h"
#include "wizard/core/BackupAlert.h"
#include "support/RunJournal.h"
#include "wizard/core/BackupRun.h"
#include "wizard/core/CutOffRuns.h"
#include "wizard/core/RunEngine.h"
#include "wizard/core/MaintenanceRun.h"
#include "wizard/core/RestoreRun.h"

#include <QTimer>

#include <memory>

// The text of any error that ends the run or one of its steps.
QString ErrorText(const std::exception& error)
{
    return ErrorMessageOf(error);
}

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

void TQXWizard::DoBackup(bool automatic)
{
    auto scope = std::make_unique<TOperationScope>(Form);
    auto& ui = *Form.ui;
    QTreeWidget* list = automatic ? ui.listviewAutoSaveProgress : ui.listviewBackupProgress;
    list->clear();
    ui.gaugeProgress->hide();
    ui.labProgress->show();

    TBackupRequest request;
    request.settings = Snapshot();
    request.kind = automatic ? TBackupKind::Automatic : FCommandLineBackup ? TBackupKind::CommandLine : TBackupKind::Manual;
    request.archivePath = ui.editBackupFile->text();
    request.folder = ui.editAutoSaveDirectory->path();

    TWindowView view(*this, list);
    TBackupOutcome outcome;
    RunOperation(view, [&] { outcome = RunBackup(request, view); });

    FBackupName = outcome.backupName;
    if (outcome.logWritten)
        AdoptBackupLog(outcome.backupLog, outcome.backupLogAsLoaded);
    // The proposed archive followed the free name the run took.
    if (!automatic && FServerMachine && !outcome.archivePath.isEmpty())
        ui.editBackupFile->setText(outcome.archivePath);

    if (automatic) {
        // Nobody may be watching: the mark tells the operator when the window is next shown.
        const TBackupFacts& facts = outcome.facts;
        const TAftercareResult& result = outcome.aftercare;
        if (!facts.completed && !facts.cancelled)
            Form.RaiseBackupAlert(facts.started, kAlertBackupFailed, facts.failure);
        else if (!result.checkFailure.isEmpty())
            Form.RaiseBackupAlert(Now(), kAlertCheckFailed, result.checkFailure);
        else if (!result.checkNotRun.isEmpty())
            Form.RaiseBackupAlert(Now(), kAlertCheckNotRun, result.checkNotRun);
        if (!result.copyFailure.isEmpty())
            Form.RaiseBackupAlert(Now(), kAlertSecondCopyFailed, result.copyFailure);
    }
    FCommandLineBackup = false;
    // The window takes input again before its finished page is laid out (the page
    // gives the focus to its button).
    scope.reset();
    FStep = automatic ? wsAutoSaveDone : wsBackupDone;
    ShowStep();
    // A run that could not begin: said by the window's guard once the run has ended.
    if (!outcome.preparationFailure.isEmpty())
        throw Exception(outcome.preparationFailure);
}

void TQXWizard::DoRestore()
{
    auto scope = std::make_unique<TOperationScope>(Form);
    auto& ui = *Form.ui;
    ui.listviewRestoreProgress->clear();

    TRestoreRequest request;
    request.settings = Snapshot();
    if (FServerMachine)
        request.chosenPath = ChosenBackupPath();
    else
        request.chosenLogFiles = ChosenLogFiles();
    request.exactPageSize = RestoreExactPageSize;

    TWindowView view(*this, ui.listviewRestoreProgress);
    TRestoreOutcome outcome;
    RunOperation(view, [&] { outcome = RunRestore(request, view); });
    ui.gaugeProgress->setValue(0);
    // The product's databases as they open now.
    FDatabases = outcome.databases;
    scope.reset();
    FStep = wsRestoreDone;
    ShowStep();
}

void TQXWizard::StartMaintenance()
{
    auto scope = std::make_unique<TOperationScope>(Form);
    FMaintenance = true;
    FBackupName.clear();
    TMaintenanceRequest request;
    request.settings = Snapshot();
    request.exactPageSize = RestoreExactPageSize;

    // The run moves the window from page to page: the backup's running page, then the
    // restore's.
    TWindowView view(*this, Form.ui->listviewBackupProgress);
    view.onStage = [this](TOperationStage stage) {
        if (stage == TOperationStage::BackupRunning) {
            Form.ui->listviewBackupProgress->clear();
            FStep = wsBackupRunning;
            ShowStep();
        } else if (stage == TOperationStage::RestoreRunning) {
            Form.ui->listviewRestoreProgress->clear();
            FStep = wsRestoreRunning;
            ShowStep();
        }
    };
    TMaintenanceOutcome outcome;
    RunOperation(view, [&] { outcome = RunMaintenance(request, view); });
    FDatabases = outcome.databases;
    FMaintenance = false;
    scope.reset();
    // A maintenance ends on the start page, also when it broke off on the way.
    FStep = wsStart;
    ShowStep();
}

void TQXWizard::FinishCutOffRunAtStart()
{
    // A run of this machine that was cut off (the journal is still there) is finished
    // before the operator can start anything; the box says what was found and done.
    if (!ReadUnfinishedJournal(ProgramDir()))
        return;
    auto scope = std::make_unique<TOperationScope>(Form);
    TWindowView view(*this, Form.ui->listviewRestoreProgress);
    const TRunSettings settings = Snapshot();
    RunOperation(view, [&] {
        TRunEngine engine(settings, view);
        FinishCutOffRun(*engine, view);
    });
    scope.reset();
    // The databases it brought back online are found now.
    FDatabases.clear();
    LookAgainForDatabases();
    ShowStep();
}
