// The maintenance: a backup of the product's databases followed at once by the restore
// of that very backup into the same places. It rebuilds the databases and, since the
// restore empties the user tables, removes the users left registered. The backup and
// the restore run in their maintenance variants, driven from page to page by ShowStep.
//
// What the product's clients write must not be lost between the two halves: every
// database is shut down to single-user mode before the backup (the backup service
// works in that mode, the clients cannot), and stays so until the restore half takes
// charge of it. Whatever is still shut down when the maintenance ends, because a half
// failed or stopped, comes back online.

#include "wizard/RestoreRun.h"

#include "platform/Exceptions.h"
#include "support/Msg.h"
#include "support/Paths.h"
#include "ui/uMain.h"
#include "wizard/core/Aside.h"

namespace {

// Brings back online every database that the maintenance shut down and nobody took
// charge of; says which could not come back.
void BringBackOnline(TQXWizard& wizard)
{
    if (wizard.FMaintenanceShutDown.isEmpty())
        return;
    TIBConfigService& config = wizard.Form.IBConfigService;
    PrepareDatabaseService(wizard, config);
    QStringList failures;
    for (const QString& name : QStringList(wizard.FMaintenanceShutDown)) {
        try {
            RunAside([&] { BringDatabaseOnline(config, ExtractLocalPath(wizard.FDatabaseDir + name)); });
        } catch (const std::exception& error) {
            failures << name + QStringLiteral(": ") + ErrorText(error);
        }
    }
    wizard.FMaintenanceShutDown.clear();
    if (!failures.isEmpty())
        MsgError(QStringLiteral("Nem sikerült újra elindítani a karbantartáshoz leállított adatbázisokat!\r") + failures.join(QLatin1Char('\r')));
}

// Single-user shutdown of every database before the backup: nobody writes any more,
// so the backup holds everything that was committed. Throws EAbort after its message
// when one of them cannot be shut down.
void ShutDownForBackup(TQXWizard& wizard)
{
    TIBConfigService& config = wizard.Form.IBConfigService;
    PrepareDatabaseService(wizard, config);
    for (const QString& name : QStringList(wizard.FDatabases)) {
        wizard.FMaintenanceShutDown.append(name);
        try {
            RunAside([&] { ShutDownDatabase(config, ExtractLocalPath(wizard.FDatabaseDir + name), true); });
        } catch (const std::exception& error) {
            MsgError(QStringLiteral("Hiba történt a(z) ") + name + QStringLiteral(" adatbázis leállítása során!\r") + ErrorText(error));
            throw EAbort();
        }
    }
}

}  // namespace

#include <QElapsedTimer>

void TQXWizard::StartMaintenance()
{
    FMaintenanceFiles.clear();
    FMaintenanceShutDown.clear();
    FMaintenanceRecord = OperationRecordAtStart(kOpMaintenance);
    QElapsedTimer clock;
    clock.start();
    Form.setEnabled(false);
    FMaintenance = true;
    // However the run ends, what it shut down comes back, the window comes back, the
    // maintenance is over and its line goes into the log.
    struct TEnd {
        TQXWizard& wizard;
        const QElapsedTimer& clock;
        ~TEnd()
        {
            try {
                BringBackOnline(wizard);
            } catch (const std::exception&) {
                // Said in its box; nothing more can be done here.
            }
            wizard.FMaintenanceFiles.clear();
            wizard.Form.setEnabled(true);
            wizard.FMaintenance = false;
            try {
                RunAside([this] { wizard.IBDatabase().Close(); });
            } catch (const std::exception&) {
                // A connection that cannot be closed cleanly is gone all the same.
            }
            wizard.FMaintenanceRecord.durationMs = clock.elapsed();
            LogOperation(wizard.ProgramDir(), wizard.FMaintenanceRecord);
        }
    } end{*this, clock};

    // The checks before the cycle: their failure means that the database is in use.
    bool checked = false;
    try {
        LookAgainForDatabases();
        // A main database file that cannot be given another name is held by somebody.
        if (FServerMachine && !RunAsideFor([this] { return CheckExclusiveAccess(); }))
            throw EAbort();
        const TUserCounts counts = RunAsideFor([this] {
            const TUserCounts found = CountUsers();
            // The count leaves the connection open. A connection of this program's
            // embedded engine holds the file, and the database server's backup cannot
            // open it then; in single-user mode it would be the one connection allowed.
            IBDatabase().Close();
            return found;
        });
        checked = counts.Total() == 0 || MsgConfirm(MaintenanceCountQuestion(counts));
        if (!checked)
            FMaintenanceRecord.result = TOperationResult::Cancelled;
    } catch (const std::exception& error) {
        FMaintenanceRecord.result = TOperationResult::Failure;
        FMaintenanceRecord.error = QStringLiteral("Az adatbázis használatban van: ") + ErrorText(error);
        MsgError(QStringLiteral("Az adatbázis használatban van, így a karbantartás nem lehetséges!\rKérem szóljon a "
                                "felhasználóknak, hogy lépjenek ki a rendszerből,\rmajd futtassa ismét a karbantartást!\r") +
                 ErrorText(error));
        ShowStep();
    }
    if (!checked)
        return;
    try {
        ShutDownForBackup(*this);
    } catch (const std::exception& error) {
        // Said in its box; what was shut down comes back at the end.
        FMaintenanceRecord.result = TOperationResult::Failure;
        FMaintenanceRecord.error = ErrorText(error);
        ShowStep();
        return;
    }
    // Both halves report their own failures; what escapes them is no sign of a
    // database in use and is reported as a failed maintenance.
    try {
        StartBackup();
    } catch (const std::exception& error) {
        FMaintenanceRecord.result = TOperationResult::Failure;
        FMaintenanceRecord.error = ErrorText(error);
        MsgError(QStringLiteral("Hiba történt az adatbázis karbantartása során!\r") + ErrorText(error));
        // A maintenance ends on the start page, also when it broke off on the way.
        FMaintenance = false;
        FStep = wsStart;
        ShowStep();
    }
}
