/*
 * Finishes a restore or maintenance run that stopped part way, working from its journal.
 * FinishUnfinishedRun reads the journal and, unless the journal is damaged, refuses when it
 * belongs to another machine or when its process is still running. It then has the journal planned
 * into actions and hands them to RunRecovery. RunRecovery carries the actions out in order through
 * one TServiceAccess, which uses the local protocol on the server machine and TCP otherwise. It
 * removes the journal only when every action succeeded.
 */
#include "wizard/core/RunRecovery.h"

#include "platform/DurableFile.h"
#include "platform/Host.h"
#include "support/RestoreFlag.h"
#include "wizard/core/QXEngine.h"
#include "wizard/core/SafetyCopies.h"
#include "wizard/core/ServerDatabases.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// A file that is about to be replaced or removed: shut down first, so that nobody works
// in it meanwhile. A file that does not open (an incomplete restore) has nobody in it,
// so a failure here changes nothing of what follows.
void ShutDownBeforeReplacing(const TServiceAccess& access, const QString& serverPath)
{
    // Only a path that is taken is shut down. A failed shutdown is swallowed, so the rename or
    // removal that follows reports the real error.
    if (!LocalPathTaken(serverPath))
        return;
    try {
        TIBConfigService config;
        access.ApplyTo(config);
        ShutDownDatabase(config, serverPath, false);
    } catch (const Exception&) {
    }
}

void PutBackByRename(const TServiceAccess& access, const TRecoveryAction& action)
{
    // With the safety copy gone, an existing database file counts as already put back. When both
    // are gone, the thrown error marks the database as failed in RunRecovery.
    if (!LocalPathTaken(action.from)) {
        // Renamed back already (an earlier recovery), or the swap never began.
        if (LocalPathTaken(action.path))
            return;
        throw EInOutError(QStringLiteral("Sem a biztonsági másolat (%1), sem az adatbázis (%2) nincs meg.").arg(action.from, action.path));
    }
    // The file at action.path is shut down before the rename replaces it, so nobody is working in
    // it when its data changes.
    ShutDownBeforeReplacing(access, action.path);
    RenameDurably(action.from, action.path, true);
}

void RestoreFromSafety(const TServiceAccess& access, const TRecoveryAction& action)
{
    TIBRestoreService restore;
    access.ApplyTo(restore);
    restore.DatabaseName = QStringList{action.path};
    restore.BackupFile = QStringList{action.from};
    // Replace together with CreateNewDB lets the restore write over whatever file sits at
    // action.path. The empty callback means no progress lines are shown.
    restore.Replace = true;
    restore.CreateNewDB = true;
    restore.RunAttached({});
}

void RemoveFolder(const QString& path)
{
    QString folder = path;
    // Trailing slashes are chopped so the link check looks at the entry itself: "/data/tmp//"
    // becomes "/data/tmp". The size check keeps a lone "/" intact.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // A link in the folder's place goes itself: what it leads to is nobody's leftover.
    if (QFileInfo(folder).isSymLink()) {
        RemoveFile(folder);
        return;
    }
    if (!QFileInfo::exists(path))
        return;
    QDir(path).removeRecursively();
    // removeRecursively can leave part of the tree behind. Checking again afterwards turns that
    // into an error instead of a silent leftover.
    if (QFileInfo::exists(path))
        throw EInOutError(QStringLiteral("A könyvtár nem törölhető: ") + path);
}

}  // namespace

void TServiceAccess::ApplyTo(TIBCustomService& service) const
{
    service.Protocol = protocol;
    service.ServerName = serverName;
    service.Params = params;
    service.LoginPrompt = false;
}

TServiceAccess ServiceAccessFor(const TJournal& journal, const QStringList& params)
{
    // The server name is taken from the first database's connection path. A journal with no
    // databases gives an empty path.
    const QString connectionPath = journal.databases.empty() ? QString() : journal.databases.front().connectionPath;
    return TServiceAccess{journal.serverMachine ? TProtocol::Local : TProtocol::TCP,
                          ServiceServerName(journal.serverMachine, connectionPath), params};
}

TRecoveryOutcome RunRecovery(const TJournal& journal, const TRecoveryPlan& plan, const TServiceAccess& access,
                             const std::function<void(const TRecoveryAction&)>& onAction)
{
    TRecoveryOutcome outcome;
    outcome.plan = plan;
    QStringList failedDatabases;
    bool databaseFailed = false;
    // Each action adds exactly one entry to errors, empty on success, so the report can pair every
    // action with its result by position.
    for (const TRecoveryAction& action : plan.actions) {
        QString error;
        // Once any step of a database fails, its later steps are skipped. For example, a failed
        // PutBackByRename for a database means its BringOnline is skipped and recorded with this
        // text.
        if (!action.database.isEmpty() && failedDatabases.contains(action.database)) {
            error = QStringLiteral("kimaradt, mert az adatbázis előző lépése nem sikerült");
        } else if (action.kind == TRecoveryKind::ClearRestoreFlag && databaseFailed) {
            error = QStringLiteral("kimaradt: amíg egy adatbázis nincs rendben, a jelző jelzi");
        } else {
            if (onAction)
                onAction(action);
            try {
                switch (action.kind) {
                case TRecoveryKind::BringOnline: {
                    TIBConfigService config;
                    access.ApplyTo(config);
                    BringDatabaseOnline(config, action.path);
                    break;
                }
                case TRecoveryKind::ShutDown: {
                    TIBConfigService config;
                    access.ApplyTo(config);
                    ShutDownDatabase(config, action.path, false);
                    break;
                }
                case TRecoveryKind::PutBackByRename:
                    PutBackByRename(access, action);
                    break;
                case TRecoveryKind::RestoreFromSafety:
                    RestoreFromSafety(access, action);
                    break;
                case TRecoveryKind::RemoveNewDatabase:
                    ShutDownBeforeReplacing(access, action.path);
                    RemoveFile(action.path);
                    break;
                case TRecoveryKind::RemoveFile:
                    RemoveFile(action.path);
                    break;
                case TRecoveryKind::RemoveFolder:
                    RemoveFolder(action.path);
                    break;
                case TRecoveryKind::ClearRestoreFlag:
                    // A false result is not an error. The action counts as done, and a note
                    // records that the flag now belongs to another run.
                    if (!ClearRestoreFlagOf(action.path, journal.machine, journal.process.pid))
                        outcome.plan.notes << QStringLiteral("A visszaállítás jelzőjét azóta egy másik futás állította be: "
                                                             "az változatlan maradt.");
                    break;
                case TRecoveryKind::SetJournalAside:
                    RenameDurably(action.path, action.path + kDamagedJournalSuffix, true);
                    break;
                }
            } catch (const std::exception& failure) {
                error = ErrorMessageOf(failure).section(QLatin1Char('\n'), 0, 0);
                if (error.isEmpty())
                    error = QStringLiteral("ismeretlen hiba");
            }
        }
        // Skipped actions also carry error text, so they count as failures. An action without a
        // database never blocks the steps that follow it.
        if (!error.isEmpty() && !action.database.isEmpty()) {
            databaseFailed = true;
            if (!failedDatabases.contains(action.database))
                failedDatabases << action.database;
        }
        outcome.errors << error;
    }
    // An empty plan also counts as complete.
    outcome.complete = std::all_of(outcome.errors.cbegin(), outcome.errors.cend(), [](const QString& e) { return e.isEmpty(); });
    // A damaged journal is never removed here. An incomplete recovery also leaves its journal in
    // place for a later attempt.
    if (outcome.complete && journal.damaged.isEmpty() && !journal.path.isEmpty())
        RemoveFile(journal.path);
    outcome.report = RecoveryReport(outcome.plan, outcome.errors);
    return outcome;
}

std::optional<TRecoveryOutcome> FinishUnfinishedRun(const QString& programDir, const QStringList& params,
                                                    const std::function<void(const TRecoveryAction&)>& onAction)
{
    const std::optional<TJournal> journal = ReadUnfinishedJournal(programDir);
    if (!journal)
        return std::nullopt;
    // The machine and process checks apply only to a journal that was read intact.
    if (journal->damaged.isEmpty()) {
        // Host names are compared case-insensitively. A journal written on another machine is left
        // for that machine to finish.
        if (journal->machine.compare(GetLocalHostName(), Qt::CaseInsensitive) != 0) {
            throw ERunGoingOn(QStringLiteral("A(z) %1 napló a(z) %2 gépen %3 indult %4 naplója: azt az a gép fejezi be.")
                                  .arg(journal->path, journal->machine, StartedAtText(journal->started), RunKindName(journal->kind)));
        }
        if (JournalOwnerRunning(*journal)) {
            throw ERunGoingOn(QStringLiteral("Ezen a gépen most is fut egy %1 (folyamat: %2), amely %3 indult.")
                                  .arg(RunKindName(journal->kind))
                                  .arg(journal->process.pid)
                                  .arg(StartedAtText(journal->started)));
        }
    }
    const TRecoveryPlan plan = PlanRecovery(*journal);
    return RunRecovery(*journal, plan, ServiceAccessFor(*journal, params), onAction);
}
