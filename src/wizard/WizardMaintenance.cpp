// The maintenance: a backup of the product's databases followed at once by the restore
// of that very backup into the same places. It rebuilds the databases and, since the
// restore empties the user tables, removes the users left registered. The backup and
// the restore run in their maintenance variants, driven from page to page by ShowStep.

#include "wizard/QXWizard.h"

#include "platform/Exceptions.h"
#include "support/Msg.h"
#include "ui/uMain.h"

#include <QElapsedTimer>

void TQXWizard::StartMaintenance()
{
    FMaintenanceFiles.clear();
    FMaintenanceRecord = OperationRecordAtStart(kOpMaintenance);
    QElapsedTimer clock;
    clock.start();
    Form.setEnabled(false);
    FMaintenance = true;
    // However the run ends, the window comes back and the maintenance is over.
    struct TEnd {
        TQXWizard& wizard;
        ~TEnd()
        {
            wizard.FMaintenanceFiles.clear();
            wizard.Form.setEnabled(true);
            wizard.FMaintenance = false;
            try {
                wizard.IBDatabase().Close();
            } catch (const Exception&) {
                // A connection that cannot be closed cleanly is gone all the same.
            }
        }
    } end{*this};

    // The checks before the cycle: their failure means that the database is in use.
    bool checked = false;
    try {
        // A main database file that cannot be given another name is held by somebody.
        if (FServerMachine && !CheckExclusiveAccess())
            throw EAbort();
        const TUserCounts counts = CountUsers();
        // The count leaves the connection open. A connection of this program's embedded
        // engine holds the file, and the database server's backup cannot open it then.
        IBDatabase().Close();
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
    if (checked) {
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
    FMaintenanceRecord.durationMs = clock.elapsed();
    LogOperation(ProgramDir(), FMaintenanceRecord);
}
