// The restore operation. It puts a backup back in place of the product's databases:
// after the confirmation and the check that the product's clients have left, it
// unpacks the chosen archive, shuts the databases down, keeps a safety copy of each,
// has the database server restore every database from its backup file, deletes the
// unpacked files and empties the user tables. Three settings: the server machine (an
// archive or a backup file chosen in the restore browser), a client machine (a run of
// the backup log) and the second half of a maintenance (the files it has just made).
//
// The run goes top to bottom on the thread that calls it; its questions and messages go
// to its view, which holds them for whoever shows them.

#include "wizard/core/RestoreRun.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Host.h"
#include "support/RestoreChecks.h"
#include "support/RestoreFlag.h"
#include "wizard/core/CutOffRuns.h"
#include "platform/Zip.h"
#include "support/BackupNames.h"
#include "support/Paths.h"
#include "wizard/core/BackupAftercare.h"

#include "platform/DurableFile.h"
#include "platform/firebird/IBServices.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace {

const QString kConfirm = QStringLiteral("Az adatbázis visszaállítása során a jelenlegi adatbázis adatai elvesznek.\rFolytatja a műveletet?");
const QString kNothingToRestore = QStringLiteral("A visszaállítandó mentésben nincs adatbázis-mentés.");
const QString kUserCheckRow = QStringLiteral("Jelenlegi adatbázis karbantartása");

}  // namespace

QString RestoreFailureReport(const QString& backupFile, const QString& error)
{
    return QStringLiteral("Nem sikerült visszaállítani a\r") + backupFile + QStringLiteral("-t!\r") + QStringLiteral("Hiba: ") + error +
           QStringLiteral("\r") + QStringLiteral("A hiba oka lehet:\r") +
           QStringLiteral("  - Jelenleg használja valaki a rendszert, azaz be van jelentkezve\r") +
           QStringLiteral("  - A szervergép (amin az adatbázis van) nincs bekapcsolva\r") +
           QStringLiteral("  - A lementett adatbázis át lett helyezve egy másik könyvtárba\r") +
           QStringLiteral("  - A hálózatban, vagy a szervergépen módosítás történt a hálózati elérésnél\r") +
           QStringLiteral("  - A biztonsági mentés törölve lett");
}

bool IsArchiveName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    return extension.contains(QStringLiteral("zip")) || extension.contains(QStringLiteral("ZIP"));
}

void PrepareDatabaseService(const TQXEngine& engine, TIBCustomService& service)
{
    service.LoginPrompt = false;
    service.Params = engine.ServiceLoginParams();
    service.Protocol = engine.FServerMachine ? TProtocol::Local : TProtocol::TCP;
    service.ServerName = ServiceServerName(engine.FServerMachine, engine.FDatabasePath);
}

void TRestoreRun::PrepareRestore(TIBRestoreService& service) const
{
    Prepare(service);
    service.Verbose = true;
    service.PageBuffers = 0;
    service.Replace = true;
    service.CreateNewDB = true;
}

void TRestoreRun::RestoreInto(const TRestoreItem& item, const QString& target)
{
    TIBRestoreService service;
    PrepareRestore(service);
    service.DatabaseName = QStringList{target};
    service.BackupFile = QStringList{item.backupFile};
    service.PageSize = kRestorePageSize;
    service.ExactPageSize = m_request.exactPageSize;
    // Each line of the server's output is shown while the server works.
    const QString prefix = QStringLiteral("Visszaállítás [") + item.database + QStringLiteral("]: ");
    service.RunAttached([&](const QString& line) { m_view.Line(prefix + line); });
}

bool IsRestoreCompatible(const QString& sample, const QString& productVersion)
{
    return productVersion.isEmpty() || IsBackupNameCompatible(sample, productVersion);
}

TRestoreRun::TRestoreRun(const TRestoreRequest& request, TOperationView& view)
    : m_request(request), m_view(view), m_engine(request.settings, view), m_maintenance(request.maintenance),
      m_maintenanceShutDown(request.maintenanceShutDown), m_journal(request.journal)
{
}

TRestoreRun::~TRestoreRun() = default;

TRestoreOutcome TRestoreRun::Run()
{
    QElapsedTimer clock;
    clock.start();
    TRestoreOutcome outcome;
    outcome.record.time = Now();
    outcome.record.kind = kOpRestore;

    const bool serverChoice = m_engine->FServerMachine && !m_maintenance;
    if (serverChoice) {
        m_archivePath = m_request.chosenPath;
        m_archiveName = ExtractFileNameOS(m_archivePath);
        m_isArchive = IsArchiveName(m_archiveName);
    }
    if (!m_maintenance && !m_engine->FDatabases.isEmpty())
        m_declined = !m_view.Ask(kConfirm);

    try {
        // Other programs of the product learn from its flag that a restore runs.
        const QString serverIni = m_engine->FNetDir + QStringLiteral("TarlomServer.ini");
        if (QFileInfo(serverIni).isFile())
            m_serverIni = serverIni;
        // A run of this machine that was cut off is finished first.
        if (!m_maintenance && !FinishCutOffRun(*m_engine, m_view))
            throw EAbort();
        Steps();
    } catch (const std::exception& error) {
        // Before the last word: whatever this run shut down and did not replace comes
        // back, so that the message can say how each database stands. On the server
        // machine nothing was replaced before the swap: the restored files go.
        DiscardRestoredAside();
        BringBackOnline();
        ForgetCopiesOfUntouchedRun();
        const QString text = ErrorMessageOf(error);
        const bool aborted = dynamic_cast<const EAbort*>(&error) != nullptr;
        // A step that reported its own failure leaves by the cancellation: that is still
        // a failure, not a stop by the operator.
        if (m_failure.isEmpty() && aborted)
            m_cancelled = true;
        else
            NoteFailure(text);
        QString states = m_shutDownBegun ? QStringLiteral("\r\r") + StateList() : QString();
        if (m_setPutBack)
            states += QStringLiteral("\r\rA már visszaállított adatbázisok is visszakerültek a biztonsági mentésükből, "
                                     "így az adatbázisok együtt a visszaállítás előtti állapotukban vannak.");
        if (aborted)
            m_view.Tell(TMsgKind::Error, QStringLiteral("A visszaállítási folyamat megszakadt!") + states);
        else
            m_view.Tell(TMsgKind::Error, QStringLiteral("Hiba történt az adatbázis visszaállítása során!\r") + text + states);
    }
    Finish();
    Report(outcome.record);
    outcome.record.durationMs = clock.elapsed();
    // The maintenance writes one line for both of its halves.
    if (!m_maintenance)
        LogOperation(m_engine->ProgramDir(), outcome.record);
    outcome.databases = m_found;
    outcome.stillShutDown = m_maintenanceShutDown;
    outcome.touched = m_shutDownBegun;
    for (const TRestoreItem& item : std::as_const(m_items)) {
        if (item.shutDown || item.outcome == TRestoreState::NotPutBack)
            outcome.consistent = false;
    }
    return outcome;
}

void TRestoreRun::Steps()
{
    if (m_declined) {
        m_view.Row(QStringLiteral("A visszaállítást Ön nem engedélyezte!"), TStepState::Failed);
        throw EAbort();
    }
    // A main database that does not open (missing or damaged) can still be restored.
    if (m_engine->TestConnection(m_engine->FDatabasePath))
        CheckUsers();

    m_engine->IBDatabase().Close();

    if (!CheckVersion())
        return;
    BeginJournal();
    if (m_isArchive)
        Unpack();
    MakeRestoreSet();

    Examine();
    CheckRoom();
    if (m_engine->FServerMachine) {
        ChooseSafetyNames();
    } else if (m_maintenance) {
        // A maintenance on a client machine goes back to the backup it has just made,
        // taken while nobody could write.
        for (TRestoreItem& item : m_items)
            item.safety = ExtractLocalPath(item.backupFile);
    }
    JournalDatabases();
    ShutDown();
    if (m_engine->FServerMachine) {
        MakeSafetyCopies();
        // Every database is restored beside its file; only when all of them came
        // online does the set take the databases' places, by renames.
        for (TRestoreItem& item : m_items)
            RestoreAside(item);
        Swap();
        BringSetOnline();
    } else {
        if (!m_maintenance)
            MakeSafetyBackups();
        for (TRestoreItem& item : m_items)
            Restore(item);
    }
    if (m_engine->FServerMachine && (m_isArchive || m_maintenance))
        DeleteTemporaryFiles();
    ClearUserTables();
    if (m_maintenance)
        m_view.Tell(TMsgKind::Info, QStringLiteral("Az Tarlom adatbázis karbantartása sikeresen befejeződött!"));
}

void TRestoreRun::CheckUsers()
{
    m_view.Row(kUserCheckRow, TStepState::Running);
    // The quit requests wait up to ten seconds a client; the refusal box comes through
    // the view like every other message of the run.
    try {
        m_engine->CloseLocalClients();
    } catch (const EAbort&) {
        m_view.Row(kUserCheckRow, TStepState::Failed);
        throw;
    }
    m_engine->DeleteStaleRows();
    // On the server machine a main database file that somebody holds open: the
    // registered clients decide.
    if (m_engine->FServerMachine && !m_engine->CheckExclusiveAccess()) {
        const TUserCounts counts = m_engine->CountUsers();
        if (counts.Total() > 0) {
            m_view.Tell(TMsgKind::Warning, m_engine->RestoreCountReport(counts));
            m_declined = true;
        }
    }
    if (m_declined) {
        m_view.Row(kUserCheckRow, TStepState::Failed);
        throw EAbort();
    }
    m_view.Row(kUserCheckRow, TStepState::Done);
}

bool TRestoreRun::CheckVersion()
{
    QString sample;
    if (m_maintenance)
        sample = m_request.maintenanceFiles.value(0);
    else if (m_engine->FServerMachine)
        sample = m_archivePath;
    else
        sample = m_request.chosenLogFiles.value(0);
    // Without a file to look at there is nothing to restore either.
    const QString version = m_engine->GetProductVersion();
    if (!version.isEmpty() && sample.isEmpty())
        throw Exception(kNothingToRestore);
    if (IsRestoreCompatible(sample, version))
        return true;
    m_view.Row(QStringLiteral("Adatbázisverzió nem kompatibilis"), TStepState::Failed);
    m_view.Tell(TMsgKind::Error, NoteFailure(QStringLiteral("A kiválasztott adatbázis verziója nem kompatibilis a program verziójával!")));
    return false;
}

void TRestoreRun::Unpack()
{
    const QString caption = m_archiveName + QStringLiteral(" kicsomagolása");
    m_view.Row(caption, TStepState::Running);
    m_view.Gauge(0);
    // The backup files are written flat into a private folder of their own beside the
    // databases: never over a file of the operator's, and readable by the server.
    QStringList written;
    try {
        CheckDistinctDatabases(ZipListEntries(m_archivePath, QStringLiteral("*.gbk")));
        const qint64 unpacked = ArchiveEntriesSize(m_archivePath, QStringLiteral("*.gbk"));
        const QString folder = ExtractFolder(ExtractLocalPath(m_engine->FDatabasePath));
        CheckRoomForRestore(folder, unpacked + EstimateRestoredSize(unpacked));
        // An encrypted archive (a second copy) needs its password; a wrong one writes nothing.
        QString password;
        if (ZipIsEncrypted(m_archivePath)) {
            const std::optional<QString> given =
                m_view.AskPassword(QStringLiteral("A(z) %1 archívum jelszóval védett.\rKérem adja meg a jelszavát:").arg(m_archiveName));
            if (!given)
                throw EAbort();
            password = *given;
        }
        m_unpackFolder = std::make_unique<TUnpackFolder>(folder, ExtractLocalPath(m_engine->FDatabasePath));
        if (m_journal)
            m_journal->AddLeftoverFolder(m_unpackFolder->Path());
        written = ZipExtract(m_archivePath, m_unpackFolder->Path(), QStringLiteral("*.gbk"),
                             [this](double, double archivePercent) { m_view.Gauge(archivePercent); }, password);
        m_unpackFolder->ShareWithServer(written);
    } catch (const ERestoreRefused& refused) {
        m_view.Gauge(-1);
        m_view.Row(caption, TStepState::Failed);
        m_view.Tell(TMsgKind::Error, NoteFailure(refused.Message()));
        throw EAbort();
    } catch (const EZipPassword& wrong) {
        m_view.Gauge(-1);
        m_view.Row(caption, TStepState::Failed);
        m_view.Tell(TMsgKind::Error, NoteFailure(wrong.Message()));
        throw EAbort();
    } catch (const std::exception&) {
        // A damaged archive: the row says so, the run ends through its general error.
        m_view.Gauge(-1);
        m_view.Row(caption, TStepState::Failed);
        throw;
    }
    m_view.Gauge(-1);
    for (const QString& path : std::as_const(written))
        m_unpacked << QFileInfo(path).fileName();
    m_view.Row(caption, TStepState::Done);
}

void TRestoreRun::AddItem(const QString& backupFile)
{
    // A file that stands for no database (a name in capitals, say) is left out, so
    // that every backup file goes into its own database.
    const QString database = DatabaseNameFromBackupFile(backupFile);
    if (database.isEmpty())
        return;
    TRestoreItem item;
    item.backupFile = backupFile;
    item.database = database;
    item.connectionPath = m_engine->FDatabaseDir + database;
    item.serverPath = ExtractLocalPath(item.connectionPath);
    m_items.push_back(item);
    m_engine->FDatabases.append(database);
}

void TRestoreRun::MakeRestoreSet()
{
    m_items.clear();
    m_engine->FDatabases.clear();
    if (m_maintenance) {
        for (const QString& file : m_request.maintenanceFiles)
            AddItem(file);
    } else if (m_engine->FServerMachine && m_isArchive) {
        // The unpacked files in the order of the product's databases, then the two older
        // forms. Only what this archive held: a file that merely lies in the program's
        // folder is neither restored nor deleted afterwards.
        // A "-HIBAS" archive (its check failed) holds the backup name's files all the same.
        const QString baseName = ArchiveBackupName(m_archiveName);
        QStringList candidates;
        for (const QString& name : ProductDatabaseNames())
            candidates << baseName + QLatin1Char('-') + name.left(name.size() - 4) + QStringLiteral(".gbk");
        candidates << baseName + QStringLiteral(".gbk") << baseName + QStringLiteral("_Scan.gbk");
        for (const QString& candidate : std::as_const(candidates)) {
            const QString path = m_unpackFolder->Path() + candidate;
            if (m_unpacked.contains(candidate) && QFileInfo(path).isFile())
                AddItem(path);
        }
    } else if (m_engine->FServerMachine) {
        QStringList files;
        ListBackupSet(m_archivePath, files);
        try {
            CheckDistinctDatabases(files);
        } catch (const ERestoreRefused& refused) {
            m_view.Tell(TMsgKind::Error, NoteFailure(refused.Message()));
            throw EAbort();
        }
        for (const QString& file : std::as_const(files))
            AddItem(file);
    } else {
        for (const QString& file : m_request.chosenLogFiles)
            AddItem(file);
    }
    if (m_items.empty())
        throw Exception(kNothingToRestore);
    // A backup goes only into the database it was made of: its header names it. This
    // machine reads the files of its own disk; a client machine's are the server's.
    if (m_engine->FServerMachine) {
        for (const TRestoreItem& item : std::as_const(m_items)) {
            try {
                CheckBackupSource(item.backupFile, item.database);
            } catch (const ERestoreRefused& refused) {
                m_view.Tell(TMsgKind::Error, NoteFailure(refused.Message()));
                throw EAbort();
            }
        }
    }
}

void TRestoreRun::Restore(TRestoreItem& item)
{
    const QString caption = item.database + QStringLiteral(" visszaállítása");
    m_view.Row(caption, TStepState::Running);
    ClearForRestore(item, caption);

    Step(item, TJournalStep::Restoring);
    QString failure;
    try {
        RestoreInto(item, item.serverPath);
    } catch (const std::exception& error) {
        failure = ErrorMessageOf(error);
    }
    m_view.Line(QString());

    if (failure.isEmpty()) {
        // A restored database is online: the service checked that it completed.
        item.outcome = TRestoreState::Restored;
        item.shutDown = false;
        DeleteShadowsAside(item);
        Step(item, TJournalStep::Restored);
        m_view.Row(caption, TStepState::Done);
        return;
    }
    m_view.Tell(TMsgKind::Error, RestoreFailureReport(item.backupFile, failure));
    NoteFailure(QStringLiteral("Nem sikerült visszaállítani a(z) ") + item.backupFile + QStringLiteral(" mentést: ") + failure);
    // The server may have begun to write over the database: its safety backup goes back
    // in its place before anything else happens, and so do those of the databases
    // already restored, so that the set is never mixed.
    PutBackSet(item);
    m_declined = true;
    m_view.Row(caption, TStepState::Failed);
    throw EAbort();
}

void TRestoreRun::DeleteTemporaryFiles()
{
    const QString caption = QStringLiteral("Ideiglenes fájlok törlése");
    m_view.Row(caption, TStepState::Running);
    QStringList files;
    for (const TRestoreItem& item : std::as_const(m_items)) {
        // A maintenance that went through holds the same data as before: its backup
        // files and its safety copies have served. The unpacked files go with their folder.
        if (m_maintenance) {
            files << item.backupFile;
            if (!item.safety.isEmpty())
                files << item.safety;
        }
    }
    QStringList stayed;
    if (m_unpackFolder) {
        try {
            m_unpackFolder->Remove();
        } catch (const Exception& error) {
            stayed << error.Message();
        }
    }
    for (const QString& file : std::as_const(files)) {
        try {
            RemoveFile(file);
        } catch (const Exception& error) {
            stayed << error.Message();
        }
    }
    if (!stayed.isEmpty()) {
        // Said and logged: a file left beside the databases fills their disk.
        NoteFailure(QStringLiteral("Ideiglenes fájlok maradtak: ") + stayed.join(QStringLiteral("; ")));
        m_view.Tell(TMsgKind::Warning, QStringLiteral("Nem sikerült minden ideiglenes fájlt törölni:\r") + stayed.join(QLatin1Char('\r')));
    }
    m_view.Row(caption, stayed.isEmpty() ? TStepState::Done : TStepState::Failed);
}

void TRestoreRun::ClearUserTables()
{
    try {
        if (m_engine->TestConnection(m_engine->FDatabasePath))
            m_engine->ClearUserTables();
    } catch (const std::exception& error) {
        m_view.Tell(TMsgKind::Error, QStringLiteral("A felhasználói táblák kiürítése hibát okozott!\r") + ErrorMessageOf(error));
        m_view.Row(QStringLiteral("Hiba a felhasználói táblák ürítésekor"), TStepState::Failed);
    }
}

void TRestoreRun::BeginJournal()
{
    // A maintenance began its journal and raised the flag before its backup half.
    if (m_maintenance && m_journal)
        return;
    // Another machine replaces the databases now: two runs would mix their sets.
    if (!m_serverIni.isEmpty()) {
        const TRestoreFlag flag = ReadRestoreFlag(m_serverIni, Now(), GetLocalHostName());
        if (flag.state == TRestoreFlagState::Running) {
            m_view.Tell(TMsgKind::Error, NoteFailure(QStringLiteral("A visszaállítás nem indulhat el:\r") + RestoreFlagText(flag)));
            throw EAbort();
        }
    }
    m_ownJournal = std::make_unique<TRunJournal>(m_engine->ProgramDir());
    m_journal = m_ownJournal.get();
    TJournal journal;
    journal.kind = TRunKind::Restore;
    journal.serverMachine = m_engine->FServerMachine;
    journal.flagFile = m_serverIni;
    m_journal->Begin(journal);
    // Each write starts from the file as it is then: the file is shared, and what other
    // programs wrote into it during the run stays.
    if (!m_serverIni.isEmpty())
        m_flagSet = SetRestoreFlag(m_serverIni, ThisRunOwner());
}

void TRestoreRun::JournalDatabases()
{
    if (!m_journal)
        return;
    for (const TRestoreItem& item : std::as_const(m_items)) {
        TJournalDatabase database;
        database.name = item.database;
        database.connectionPath = item.connectionPath;
        database.serverPath = item.serverPath;
        database.existed = m_engine->FServerMachine ? item.fileExisted : !item.facts.missing;
        database.safety = item.safety;
        database.restoreTarget = item.restoreTarget;
        // The maintenance's journal knows the databases it shut down: their steps stay.
        if (const TJournalDatabase* known = m_journal->Journal().Find(item.database))
            database.steps = known->steps;
        m_journal->AddDatabase(database);
    }
    // The unpacked files of a maintenance's backup on the server machine go when it ends.
    if (m_maintenance && m_engine->FServerMachine) {
        for (const TRestoreItem& item : std::as_const(m_items))
            m_journal->AddLeftoverFile(item.backupFile);
    }
}

void TRestoreRun::Step(const TRestoreItem& item, TJournalStep step)
{
    if (m_journal)
        m_journal->Step(item.database, step);
}

void TRestoreRun::CheckRoom()
{
    // The server machine restores every database beside its file before any of them
    // takes its place: room for all of them is needed at once. A client machine cannot
    // look at the server's disk.
    if (!m_engine->FServerMachine)
        return;
    qint64 needed = 0;
    for (const TRestoreItem& item : std::as_const(m_items))
        needed += EstimateRestoredSize(QFileInfo(item.backupFile).size());
    try {
        CheckRoomForRestore(ExtractFolder(m_items.front().serverPath), needed);
    } catch (const ERestoreRefused& refused) {
        m_view.Tell(TMsgKind::Error, NoteFailure(refused.Message()));
        throw EAbort();
    }
}

void TRestoreRun::FinishJournal()
{
    // The journal goes only when nothing is left to finish: every database holds a whole
    // set's data and is online. Otherwise the next start finishes what is left.
    if (!m_journal || m_maintenance)
        return;
    for (const TRestoreItem& item : std::as_const(m_items)) {
        if (item.shutDown || item.outcome == TRestoreState::NotPutBack)
            return;
    }
    try {
        m_journal->Finish();
    } catch (const std::exception& error) {
        m_view.Tell(TMsgKind::Warning, ErrorMessageOf(error));
    }
}

void TRestoreRun::Finish()
{
    // The product's databases as they open now.
    try {
        m_engine->FindDatabases();
    } catch (const std::exception&) {
    }
    m_found = m_engine->FDatabases;
    FinishJournal();
    const bool journalOpen = m_journal != nullptr && !m_maintenance && m_journal->Begun() &&
                             ReadUnfinishedJournal(m_engine->ProgramDir()).has_value();
    if (m_flagSet && !journalOpen) {
        try {
            ClearRestoreFlag(m_serverIni);
        } catch (const std::exception& error) {
            m_view.Tell(TMsgKind::Error, QStringLiteral("Hiba történt az adatbázis visszaállítása során!\r") + ErrorMessageOf(error));
        }
    }
    m_view.Gauge(-1);
}

void TRestoreRun::Report(TOperationRecord& record) const
{
    for (const TRestoreItem& item : m_items)
        record.databases << item.database;
    if (!m_archivePath.isEmpty()) {
        record.archive = m_archivePath;
        record.size = QFileInfo(m_archivePath).size();
    } else if (m_maintenance) {
        record.archive = m_request.maintenanceFiles.join(QStringLiteral(", "));
    } else {
        record.archive = m_request.chosenLogFiles.join(QStringLiteral(", "));
    }
    record.result = m_cancelled ? TOperationResult::Cancelled : m_failure.isEmpty() ? TOperationResult::Success : TOperationResult::Failure;
    record.error = m_failure;
}

TRestoreOutcome RunRestore(const TRestoreRequest& request, TOperationView& view)
{
    return TRestoreRun(request, view).Run();
}
