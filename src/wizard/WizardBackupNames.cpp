// The backup's names on the server's disk: two machines may back up in the same minute,
// and the names differ only by the minute. A run never writes over, nor deletes after
// packing, a file that another run wrote: before it begins, it takes the first minute's
// stamp from its own on whose files are neither in the shared backup log (read afresh)
// nor on the server's disk. The archive and its entries, and the log's lines, keep
// their form.

#include "wizard/QXWizard.h"

#include "platform/Exceptions.h"
#include "support/BackupLog.h"
#include "support/BackupNames.h"
#include "support/Paths.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/core/Aside.h"
#include "wizard/core/SafetyCopies.h"
#include "wizard/core/ServerDatabases.h"

namespace {

// A run never takes more than an hour's worth of later stamps.
constexpr int kMaxLaterMinutes = 60;

} // namespace

void TQXWizard::TakeFreeBackupName(bool automatic)
{
    if (FBackupName.isEmpty() || FDatabases.isEmpty())
        return;
    QStringList log = FBackupLog;
    const QString logPath = BackupLogPath();
    const QStringList databases = FDatabases;
    const QString folder = FDatabaseDir;
    const QString server = ExtractServerName(FDatabaseDir);
    const bool serverMachine = FServerMachine;
    const QStringList params = IBDatabase().Params;
    const auto taken = [&](const QString& backupName) {
        for (const QString& name : databases) {
            const QString file = DatabaseBackupFileNameFor(name, folder + name, backupName);
            if (log.contains(file, Qt::CaseInsensitive))
                return true;
            // The server machine sees its disk; a client machine asks the server.
            if (serverMachine ? LocalPathTaken(file) : ServerFileExists(server + QLatin1Char(':') + file, params))
                return true;
        }
        return false;
    };
    QString name = FBackupName;
    try {
        RunAside([&] {
            // The log as it is now: another machine may have written it since it was read.
            try {
                log += ::LoadBackupLog(logPath);
            } catch (const Exception&) {
                // What was read at start is all that is known.
            }
            for (int minutes = 0; minutes < kMaxLaterMinutes && taken(name); ++minutes)
                name = BackupNameOfNextMinute(name);
        });
    } catch (const std::exception&) {
        // The server cannot be asked: the backup itself will say why.
        return;
    }
    if (name == FBackupName)
        return;
    // The proposed archive of a manual backup carries the run's name: it follows.
    if (serverMachine && !automatic) {
        const QString archive = Form.ui->editBackupFile->text();
        if (ExtractFileNameOS(archive) == FBackupName + QStringLiteral(".zip"))
            Form.ui->editBackupFile->setText(archive.left(archive.size() - ExtractFileNameOS(archive).size()) + name + QStringLiteral(".zip"));
    }
    FBackupName = name;
}
