#include "wizard/core/MaintenanceRun.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/firebird/IBServices.h"
#include "support/Paths.h"
#include "wizard/core/BackupAftercare.h"
#include "wizard/core/BackupRun.h"
#include "wizard/core/RestoreRun.h"
#include "wizard/core/RunEngine.h"

#include <QElapsedTimer>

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
};

TMaintenanceOutcome TMaintenanceRunner::Run()
{
    if (Checks() && ShutDownForBackup()) {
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
    }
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
    const TRestoreOutcome restored = RunRestore(restore, m_view);
    m_shutDown = restored.stillShutDown;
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
        m_view.Tell(TMsgKind::Error,
                    QStringLiteral("Nem sikerült újra elindítani a karbantartáshoz leállított adatbázisokat!\r") + failures.join(QLatin1Char('\r')));
}

}  // namespace

TMaintenanceOutcome RunMaintenance(const TMaintenanceRequest& request, TOperationView& view)
{
    return TMaintenanceRunner(request, view).Run();
}
