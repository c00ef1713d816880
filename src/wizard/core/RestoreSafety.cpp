// What keeps the current data safe during a restore: each database is examined before
// anything is shut down, copied before any of them is replaced, put back from its copy
// when its restore fails, and brought back online when the run did not replace it.
//
// Server machine: the copies are files beside the databases ("OLD_QX…-tarlom.gdb"),
// the shadow files are moved aside next to them, and a failed restore gets its file
// back. Client machine: the server's disk cannot be seen, so the server makes a backup
// of each database into the database folder ("OLD_QX…-tarlom.gbk"), and a failed
// restore is restored from it; in a maintenance the backup it has just made is the way
// back. Databases whose restore has not begun stay as they are.

#include "wizard/core/RestoreRun.h"

#include "platform/Clock.h"
#include "platform/DurableFile.h"
#include "platform/Exceptions.h"
#include "support/Paths.h"
#include "wizard/core/SafetyCopies.h"

#include <QFileInfo>

namespace {

const QString kSafetyRow = QStringLiteral("Biztonsági másolat készítése");
const QString kShutDownRow = QStringLiteral("Adatbázisok leállítása");

QString ShutDownFailure(const QString& database, const QString& error)
{
    return QStringLiteral("Hiba történt a(z) ") + database + QStringLiteral(" adatbázis leállítása során!\r") + error;
}

// The first line of a server message: enough for a line of the state list.
QString FirstLine(const QString& text)
{
    return text.section(QLatin1Char('\n'), 0, 0);
}

QString FileNameOf(const QString& path)
{
    return path.mid(FindLastDelimiter(QStringLiteral("\\/:"), path));
}

QString BaseNameOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

}  // namespace

QStringList TRestoreRun::DatabaseParams() const
{
    return m_engine->IBDatabase().Params;
}

bool TRestoreRun::FirstOfItsDatabase(const TRestoreItem& item) const
{
    for (const TRestoreItem& other : m_items) {
        if (other.database == item.database)
            return &other == &item;
    }
    return true;
}

void TRestoreRun::ShareSafety()
{
    // A run that holds a database twice (both name forms of one run) has one copy of it.
    for (TRestoreItem& item : m_items) {
        for (const TRestoreItem& other : m_items) {
            if (&other == &item)
                break;
            if (other.database == item.database)
                item.safety = other.safety;
        }
    }
}

void TRestoreRun::Examine()
{
    const QStringList params = DatabaseParams();
    const bool serverMachine = m_engine->FServerMachine;
    {
        for (TRestoreItem& item : m_items) {
            item.facts = ExamineDatabase(item.connectionPath, params);
            // The server machine sees its disk: a file that does not open (a damaged
            // database) is kept all the same.
            item.fileExisted = serverMachine && (item.facts.opened || QFileInfo(item.serverPath).isFile());
        }
    }
    // The maintenance shut them down before its backup: from here on this run brings
    // back online what it does not replace.
    for (TRestoreItem& item : m_items) {
        if (m_maintenanceShutDown.removeAll(item.database) > 0)
            item.shutDown = true;
    }
    if (m_engine->FServerMachine || m_maintenance)
        return;
    // A client machine keeps a database through the server's backup of it; one that is
    // there but does not open cannot be kept, and no restore starts over it.
    for (const TRestoreItem& item : std::as_const(m_items)) {
        if (item.facts.opened || item.facts.missing)
            continue;
        m_view.Row(kSafetyRow, TStepState::Failed);
        m_view.Tell(TMsgKind::Error, NoteFailure(QStringLiteral("A(z) ") + item.database +
                 QStringLiteral(" adatbázisról nem készülhet biztonsági mentés, mert nem nyitható meg:\r") + item.facts.error +
                 QStringLiteral("\rA visszaállítás nem indult el. A sérült adatbázist a szervergépen lehet visszaállítani, "
                                "ahol előbb fájlmásolat készül róla.")));
        throw EAbort();
    }
}

void TRestoreRun::ShutDown()
{
    m_view.Row(kShutDownRow, TStepState::Running);
    m_shutDownBegun = true;
    // A database that does not open (it does not exist yet, or it is damaged) is not
    // shut down. The server machine shuts down fully: nobody writes into what is about
    // to be replaced, and the file may be renamed; a client machine to single-user
    // mode, in which the server can still back a database up.
    TIBConfigService config;
    Prepare(config);
    const bool singleUser = !m_engine->FServerMachine;
    for (TRestoreItem& item : m_items) {
        if (!item.facts.opened)
            continue;
        item.shutDown = true;
        try {
            ShutDownDatabase(config, item.serverPath, singleUser);
            if (m_journal != nullptr && !m_maintenance)
                Step(item, TJournalStep::ShutDown);
        } catch (const std::exception& error) {
            m_view.Tell(TMsgKind::Error, NoteFailure(ShutDownFailure(item.database, ErrorMessageOf(error))));
            m_view.Row(kShutDownRow, TStepState::Failed);
            throw EAbort();
        }
    }
    m_view.Row(kShutDownRow, TStepState::Done);
}

void TRestoreRun::ChooseSafetyNames()
{
    // The safety copy of a database is its own file, renamed at the swap: nothing is
    // copied, and nothing needs room. Its name, and those of its shadow files, are
    // chosen before anything is shut down (the journal names them), never an earlier
    // file's.
    QList<TSafetyFile> names;
    for (TRestoreItem& item : m_items) {
        item.restoreTarget = TemporaryRestorePath(item.serverPath);
        if (!item.fileExisted || !FirstOfItsDatabase(item))
            continue;
        names << TSafetyFile{ExtractFolder(item.serverPath), item.database};
        for (const TShadowFiles& shadow : item.facts.shadows) {
            for (const QString& file : shadow.files)
                names << TSafetyFile{ExtractFolder(file), FileNameOf(file)};
        }
    }
    if (names.isEmpty())
        return;
    const QString prefix = SafetyCopyPrefix(Now(), m_engine->GetProductVersion());
    try {
        const int set = FreeSafetySet(prefix, names, &LocalPathTaken);
        for (TRestoreItem& item : m_items) {
            if (!item.fileExisted || !FirstOfItsDatabase(item))
                continue;
            item.safety = ExtractFolder(item.serverPath) + SafetyCopyName(prefix, set, item.database);
            for (const TShadowFiles& shadow : item.facts.shadows) {
                for (const QString& file : shadow.files)
                    item.shadowsPlanned.append({file, ExtractFolder(file) + SafetyCopyName(prefix, set, FileNameOf(file))});
            }
        }
    } catch (const std::exception& error) {
        m_view.Row(kSafetyRow, TStepState::Failed);
        m_view.Tell(TMsgKind::Error, NoteFailure(QStringLiteral("Nem sikerült átnevezni az adatbázis fájlt!\r") + ErrorMessageOf(error)));
        throw EAbort();
    }
    ShareSafety();
}

void TRestoreRun::MakeSafetyCopies()
{
    // The databases are shut down: their shadow files go aside under the names chosen,
    // out of the way of the restore's own, and come back if the run stops before the
    // swap. The databases themselves become their safety copies at the swap.
    bool any = false;
    for (const TRestoreItem& item : std::as_const(m_items))
        any = any || !item.safety.isEmpty();
    if (!any)
        return;
    m_view.Row(kSafetyRow, TStepState::Running);
    QString failed;
    try {
        for (TRestoreItem& item : m_items) {
            failed = item.database;
            for (const auto& [file, aside] : std::as_const(item.shadowsPlanned)) {
                if (!QFileInfo(file).isFile())
                    continue;
                RenameOver(file, aside);
                item.shadowsAside.append({file, aside});
            }
        }
    } catch (const std::exception& error) {
        PutShadowsBack();
        m_view.Row(kSafetyRow, TStepState::Failed);
        m_view.Tell(TMsgKind::Error, NoteFailure(QStringLiteral("Nem sikerült átnevezni az adatbázis fájlt!\r") +
                 QStringLiteral("A(z) ") + failed + QStringLiteral(" biztonsági másolata nem készült el:\r") + ErrorMessageOf(error)));
        throw EAbort();
    }
    m_view.Row(kSafetyRow, TStepState::Done);
}

void TRestoreRun::MakeSafetyBackups()
{
    QList<TSafetyFile> names;
    for (const TRestoreItem& item : std::as_const(m_items)) {
        if (item.facts.opened && FirstOfItsDatabase(item))
            names << TSafetyFile{ExtractFolder(item.connectionPath), BaseNameOf(item.database) + QStringLiteral(".gbk")};
    }
    if (names.isEmpty())
        return;
    m_view.Row(kSafetyRow, TStepState::Running);
    const QString prefix = SafetyCopyPrefix(Now(), m_engine->GetProductVersion());
    const QStringList params = DatabaseParams();
    const QString server = ExtractServerName(m_engine->FDatabaseDir);
    QString failed;
    QString target;
    try {
        {
            // The server says whether a name is taken: this machine cannot look.
            const int set = FreeSafetySet(prefix, names, [&params](const QString& path) { return ServerFileExists(path, params); });
            for (TRestoreItem& item : m_items) {
                if (!item.facts.opened || !FirstOfItsDatabase(item))
                    continue;
                failed = item.database;
                target = ExtractLocalPath(ExtractFolder(item.connectionPath) +
                                          SafetyCopyName(prefix, set, BaseNameOf(item.database) + QStringLiteral(".gbk")));
                TIBBackupService backup;
                Prepare(backup);
                backup.Verbose = true;
                backup.BlockingFactor = 0;
                backup.DatabaseName = item.serverPath;
                backup.BackupFile = QStringList{target};
                const QString lead = QStringLiteral("Biztonsági mentés [") + item.database + QStringLiteral("]: ");
                backup.RunToEnd([&](const QString& line) { m_view.Line(lead + line); });
                item.safety = target;
                if (m_journal) {
                    if (const TJournalDatabase* known = m_journal->Journal().Find(item.database)) {
                        TJournalDatabase updated = *known;
                        updated.safety = target;
                        m_journal->AddDatabase(updated);
                    }
                    Step(item, TJournalStep::SafetyMade);
                }
            }
        }
    } catch (const std::exception& error) {
        m_view.Row(kSafetyRow, TStepState::Failed);
        m_view.Tell(TMsgKind::Error, NoteFailure(QStringLiteral("Nem sikerült biztonsági mentést készíteni a(z) ") + failed + QStringLiteral(" adatbázisról!\r") +
                 (target.isEmpty() ? QString() : server + QLatin1Char(':') + target + QLatin1Char('\r')) + ErrorMessageOf(error)));
        throw EAbort();
    }
    ShareSafety();
    m_view.Row(kSafetyRow, TStepState::Done);
}

void TRestoreRun::ClearForRestore(TRestoreItem& item, const QString& caption)
{
    // Server machine: shut down fully and its shadow files aside already.
    if (m_engine->FServerMachine || !item.facts.opened)
        return;
    // Client machine: the database waited in single-user mode; its shadows would stand
    // in the way of the restore's own (the safety backup keeps their definition), and
    // the restore wants it fully shut down.
    const QStringList params = DatabaseParams();
    TIBConfigService config;
    Prepare(config);
    try {
        {
            if (!item.facts.shadows.isEmpty()) {
                DropShadows(item.connectionPath, params, item.facts.shadows);
                item.shadowsDropped = true;
            }
            ShutDownDatabase(config, item.serverPath, false);
        }
    } catch (const std::exception& error) {
        m_view.Tell(TMsgKind::Error, NoteFailure(ShutDownFailure(item.database, ErrorMessageOf(error))));
        m_view.Row(caption, TStepState::Failed);
        throw EAbort();
    }
}

void TRestoreRun::PutBackSet(TRestoreItem& failed)
{
    // Client machine: the failed database goes back to its safety backup, and so does
    // every database this run has already restored: the set is all old, never mixed.
    RestoreSafetyBackup(failed);
    for (TRestoreItem& item : m_items) {
        if (&item == &failed || item.outcome != TRestoreState::Restored || !FirstOfItsDatabase(item))
            continue;
        RestoreSafetyBackup(item);
        if (item.outcome == TRestoreState::PutBack)
            m_setPutBack = true;
    }
}

void TRestoreRun::KeepShutDown(TRestoreItem& item)
{
    // A database whose data could not be put back is never left online half-made: it
    // waits, shut down, for the next start to finish the run from its journal.
    try {
        TIBConfigService config;
        Prepare(config);
        ShutDownDatabase(config, item.serverPath, false);
        item.shutDown = true;
    } catch (const std::exception&) {
        // It does not even open: nobody can work in it either.
    }
}

void TRestoreRun::RestoreSafetyBackup(TRestoreItem& item)
{
    if (item.safety.isEmpty()) {
        item.outcome = TRestoreState::NotCreated;
        item.shutDown = false;
        return;
    }
    Step(item, TJournalStep::PuttingBack);
    const QStringList params = DatabaseParams();
    TIBRestoreService service;
    PrepareRestore(service);
    try {
        const QString lead = QStringLiteral("Visszaállítás [") + item.database + QStringLiteral("]: ");
        {
            // The failed restore may have made its shadow files already: they would
            // stand in the way of the safety backup's.
            const TDatabaseFacts partial = ExamineDatabase(item.connectionPath, params);
            if (partial.opened && !partial.shadows.isEmpty()) {
                try {
                    DropShadows(item.connectionPath, params, partial.shadows);
                } catch (const Exception&) {
                    // The restore below says what stands in its way.
                }
            }
            service.DatabaseName = QStringList{item.serverPath};
            service.BackupFile = QStringList{item.safety};
            // With the page size it had, not a smaller one.
            service.PageSize = PageSizeToKeep(item.facts.pageSize);
            service.RunAttached([&](const QString& line) { m_view.Line(lead + line); });
        }
        item.outcome = TRestoreState::PutBack;
        item.shutDown = false;
        Step(item, TJournalStep::PutBack);
    } catch (const std::exception& error) {
        item.outcome = TRestoreState::NotPutBack;
        item.note = FirstLine(ErrorMessageOf(error));
        KeepShutDown(item);
    }
}

void TRestoreRun::DeleteShadowsAside(TRestoreItem& item)
{
    if (item.shadowsAside.isEmpty())
        return;
    for (const auto& [file, aside] : std::as_const(item.shadowsAside)) {
        try {
            RemoveFile(aside);
        } catch (const Exception& error) {
            item.note = error.Message();
        }
    }
    item.shadowsAside.clear();
}

void TRestoreRun::BringBackOnline()
{
    TIBConfigService config;
    Prepare(config);
    for (TRestoreItem& item : m_items) {
        if (!item.shutDown || item.outcome != TRestoreState::Untouched)
            continue;
        try {
            BringDatabaseOnline(config, item.serverPath);
            item.shutDown = false;
        } catch (const std::exception& error) {
            item.note = FirstLine(ErrorMessageOf(error));
        }
    }
}

void TRestoreRun::ForgetCopiesOfUntouchedRun()
{
    // A run that stopped before it replaced anything leaves the databases in place:
    // the copies it made of them on this machine are of no use, and only fill the disk.
    if (!m_engine->FServerMachine)
        return;
    for (const TRestoreItem& item : std::as_const(m_items)) {
        if (item.outcome != TRestoreState::Untouched)
            return;
    }
    for (TRestoreItem& item : m_items) {
        if (!item.safety.isEmpty() && item.shadowsAside.isEmpty()) {
            try {
                RemoveFile(item.safety);
            } catch (const Exception& error) {
                item.note = error.Message();
                continue;
            }
        }
        item.safety.clear();
    }
}

QString TRestoreRun::StateList() const
{
    const QString server = m_engine->FServerMachine ? QString() : ExtractServerName(m_engine->FDatabaseDir) + QLatin1Char(':');
    QString text = QStringLiteral("Az adatbázisok állapota:");
    for (const TRestoreItem& item : m_items) {
        QString state;
        switch (item.outcome) {
        case TRestoreState::Untouched:
            state = QStringLiteral("érintetlen");
            break;
        case TRestoreState::Restored:
            state = QStringLiteral("visszaállítva");
            break;
        case TRestoreState::PutBack:
            state = QStringLiteral("visszatéve a biztonsági másolatából (") + server + item.safety + QLatin1Char(')');
            break;
        case TRestoreState::NotPutBack:
            state = QStringLiteral("NEM sikerült visszatenni a biztonsági másolatából! A korábbi adatai: ") + server + item.safety;
            break;
        case TRestoreState::NotCreated:
            state = QStringLiteral("nem jött létre (korábban sem létezett)");
            break;
        }
        if (item.shutDown)
            state += QStringLiteral("; leállítva maradt");
        if (!item.note.isEmpty())
            state += QStringLiteral(" (") + item.note + QLatin1Char(')');
        text += QStringLiteral("\r  - ") + item.database + QStringLiteral(": ") + state;
    }
    return text;
}
