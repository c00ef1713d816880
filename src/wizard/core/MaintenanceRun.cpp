#include "wizard/core/MaintenanceRun.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/firebird/IBServices.h"
#include "platform/Host.h"
#include "support/Paths.h"
#include "support/RestoreFlag.h"
#include "support/RunJournal.h"
#include "wizard/core/CutOffRuns.h"
#include "wizard/core/BackupAftercare.h"
#include "wizard/core/BackupRun.h"
#include "wizard/core/RestoreRun.h"
#include "wizard/core/RunEngine.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <memory>

namespace {

class TMaintenanceRunner {
public:
    TMaintenanceRunner(const TMaintenanceRequest& request, TOperationView& view)
        : m_request(request), m_view(view), m_engine(request.settings, view)
    {
        m_outcome.record.time = Now();
        m_outcome.record.kind = kOpMaintenance;
        m_clock.start();
    }

    TMaintenanceOutcome Run();

private:
    bool Checks();
    bool BeginJournal();
    void FinishJournal();
    bool ShutDownForBackup();
    void Cycle();
    void BringBackOnline();
    void NoteFailure(TOperationResult result, const QString& error)
    {
        if (m_outcome.record.result != TOperationResult::Success)
            return;
        m_outcome.record.result = result;
        m_outcome.record.error = error;
    }

    const TMaintenanceRequest& m_request;
    TOperationView& m_view;
    TRunEngine m_engine;
    QElapsedTimer m_clock;
    TMaintenanceOutcome m_outcome;
    // The databases shut down before the backup, until the restore half takes charge.
    QStringList m_shutDown;
    std::unique_ptr<TRunJournal> m_journal;
    QString m_serverIni;
    bool m_flagSet = false;
    bool m_consistent = true;      // nothing left for the next start to finish
};

TMaintenanceOutcome TMaintenanceRunner::Run()
{
    if (!FinishCutOffRun(*m_engine, m_view)) {
        m_outcome.record.result = TOperationResult::Failure;
        m_outcome.record.error = QStringLiteral("Egy megszakadt visszaállítás vagy karbantartás befejezése függőben van.");
    } else if (Checks() && BeginJournal() && ShutDownForBackup()) {
        m_outcome.checked = true;
        try {
            Cycle();
        } catch (const std::exception& error) {
            NoteFailure(TOperationResult::Failure, ErrorMessageOf(error));
            m_view.Tell(TMsgKind::Error, QStringLiteral("Hiba történt az adatbázis karbantartása során!\r") + ErrorMessageOf(error));
        }
    }
    // However the run ended, what it shut down comes back and its line goes into the log.
    try {
        BringBackOnline();
    } catch (const std::exception&) {
        // Said in its box; nothing more can be done here.
        m_consistent = false;
    }
    FinishJournal();
    try {
        m_engine->IBDatabase().Close();
    } catch (const std::exception&) {
        // A connection that cannot be closed cleanly is gone all the same.
    }
    if (m_outcome.databases.isEmpty())
        m_outcome.databases = m_engine->FDatabases;
    m_outcome.record.durationMs = m_clock.elapsed();
    LogOperation(m_engine->ProgramDir(), m_outcome.record);
    return m_outcome;
}

bool TMaintenanceRunner::Checks()
{
    TQXEngine& engine = *m_engine;
    // The checks before the cycle: their failure means that the database is in use.
    try {
        if (engine.FDatabases.isEmpty()) {
            engine.ChooseLogin();
            engine.FindDatabases();
        }
        // A main database file that cannot be given another name is held by somebody.
        if (engine.FServerMachine && !engine.CheckExclusiveAccess())
            throw EAbort();
        const TUserCounts counts = engine.CountUsers();
        // The count leaves the connection open. A connection of this program's embedded
        // engine holds the file, and the database server's backup cannot open it then;
        // in single-user mode it would be the one connection allowed.
        engine.IBDatabase().Close();
        if (counts.Total() == 0 || m_view.Ask(engine.MaintenanceCountQuestion(counts)))
            return true;
        m_outcome.record.result = TOperationResult::Cancelled;
    } catch (const std::exception& error) {
        m_outcome.record.result = TOperationResult::Failure;
        m_outcome.record.error = QStringLiteral("Az adatbázis használatban van: ") + ErrorMessageOf(error);
        m_view.Tell(TMsgKind::Error, QStringLiteral("Az adatbázis használatban van, így a karbantartás nem lehetséges!\rKérem szóljon a "
                                                    "felhasználóknak, hogy lépjenek ki a rendszerből,\rmajd futtassa ismét a karbantartást!\r") +
                                         ErrorMessageOf(error));
    }
    return false;
}

bool TMaintenanceRunner::BeginJournal()
{
    // Before anything is shut down: the journal, and the flag that tells the product
    // (and other machines) that the databases are being replaced.
    TQXEngine& engine = *m_engine;
    const QString serverIni = engine.FNetDir + QStringLiteral("TarlomServer.ini");
    if (QFileInfo(serverIni).isFile())
        m_serverIni = serverIni;
    try {
        if (!m_serverIni.isEmpty()) {
            const TRestoreFlag flag = ReadRestoreFlag(m_serverIni, Now(), GetLocalHostName());
            if (flag.state == TRestoreFlagState::Running)
                throw Exception(RestoreFlagText(flag));
        }
        m_journal = std::make_unique<TRunJournal>(engine.ProgramDir());
        TJournal journal;
        journal.kind = TRunKind::Maintenance;
        journal.serverMachine = engine.FServerMachine;
        journal.flagFile = m_serverIni;
        for (const QString& name : std::as_const(engine.FDatabases)) {
            TJournalDatabase database;
            database.name = name;
            database.connectionPath = engine.FDatabaseDir + name;
            database.serverPath = ExtractLocalPath(database.connectionPath);
            database.restoreTarget = engine.FServerMachine ? TemporaryRestorePath(database.serverPath) : QString();
            journal.databases.push_back(database);
        }
        m_journal->Begin(journal);
        if (!m_serverIni.isEmpty())
            m_flagSet = SetRestoreFlag(m_serverIni, ThisRunOwner());
    } catch (const std::exception& error) {
        m_journal.reset();
        m_outcome.record.result = TOperationResult::Failure;
        m_outcome.record.error = ErrorMessageOf(error);
        m_view.Tell(TMsgKind::Error, QStringLiteral("A karbantartás nem indulhat el!\r") + ErrorMessageOf(error));
        return false;
    }
    return true;
}

void TMaintenanceRunner::FinishJournal()
{
    if (!m_journal)
        return;
    // What is left unfinished (a database that could not be put back or brought
    // online) the next start finishes from the journal; the flag stays with it.
    if (!m_consistent)
        return;
    try {
        m_journal->Finish();
        if (m_flagSet)
            ClearRestoreFlag(m_serverIni);
    } catch (const std::exception& error) {
        m_view.Tell(TMsgKind::Warning, ErrorMessageOf(error));
    }
}

bool TMaintenanceRunner::ShutDownForBackup()
{
    // Single-user shutdown of every database before the backup: nobody writes any more,
    // so the backup holds everything that was committed.
    TIBConfigService config;
    PrepareDatabaseService(*m_engine, config);
    for (const QString& name : std::as_const(m_engine->FDatabases)) {
        m_shutDown.append(name);
        try {
            ShutDownDatabase(config, ExtractLocalPath(m_engine->FDatabaseDir + name), true);
            m_journal->Step(name, TJournalStep::ShutDown);
        } catch (const std::exception& error) {
            const QString text = ErrorMessageOf(error);
            m_view.Tell(TMsgKind::Error, QStringLiteral("Hiba történt a(z) ") + name + QStringLiteral(" adatbázis leállítása során!\r") + text);
            m_outcome.record.result = TOperationResult::Failure;
            m_outcome.record.error = text;
            return false;
        }
    }
    return true;
}

void TMaintenanceRunner::Cycle()
{
    TQXEngine& engine = *m_engine;
    engine.MakeBackupName();
    m_view.Stage(TOperationStage::BackupRunning);
    TBackupRequest backup;
    backup.settings = engine.Snapshot();
    backup.kind = TBackupKind::Maintenance;
    const TBackupOutcome backedUp = RunBackup(backup, m_view);
    m_outcome.record.databases = backedUp.facts.databases;
    if (!backedUp.facts.completed)
        NoteFailure(backedUp.facts.cancelled ? TOperationResult::Cancelled : TOperationResult::Failure, backedUp.facts.failure);
    m_view.Stage(TOperationStage::BackupDone);

    // The restore half runs also after a failed backup: with nothing to restore it says
    // so, and it brings back what it takes charge of.
    m_view.Stage(TOperationStage::RestoreRunning);
    TRestoreRequest restore;
    restore.settings = engine.Snapshot();
    restore.maintenance = true;
    restore.maintenanceFiles = backedUp.facts.completed ? backedUp.madeFiles : QStringList();
    restore.maintenanceShutDown = m_shutDown;
    restore.exactPageSize = m_request.exactPageSize;
    restore.journal = m_journal.get();
    const TRestoreOutcome restored = RunRestore(restore, m_view);
    m_shutDown = restored.stillShutDown;
    m_consistent = restored.consistent;
    m_outcome.databases = restored.databases;
    engine.FDatabases = restored.databases;
    if (restored.record.result != TOperationResult::Success)
        NoteFailure(restored.record.result, restored.record.error);
    m_view.Stage(TOperationStage::RestoreDone);
}

void TMaintenanceRunner::BringBackOnline()
{
    // Brings back online every database that the maintenance shut down and nobody took
    // charge of; says which could not come back.
    if (m_shutDown.isEmpty())
        return;
    TIBConfigService config;
    PrepareDatabaseService(*m_engine, config);
    QStringList failures;
    for (const QString& name : std::as_const(m_shutDown)) {
        try {
            BringDatabaseOnline(config, ExtractLocalPath(m_engine->FDatabaseDir + name));
        } catch (const std::exception& error) {
            failures << name + QStringLiteral(": ") + ErrorMessageOf(error);
        }
    }
    m_shutDown.clear();
    if (!failures.isEmpty())
        m_consistent = false;
    if (!failures.isEmpty())
        m_view.Tell(TMsgKind::Error,
                    QStringLiteral("Nem sikerült újra elindítani a karbantartáshoz leállított adatbázisokat!\r") + failures.join(QLatin1Char('\r')));
}

}  // namespace

TMaintenanceOutcome RunMaintenance(const TMaintenanceRequest& request, TOperationView& view)
{
    return TMaintenanceRunner(request, view).Run();
}
