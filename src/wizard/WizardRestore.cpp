// The restore operation. It puts a backup back in place of the product's databases:
// after the confirmation and the check that the product's clients have left, it
// unpacks the chosen archive, shuts the databases down, keeps a safety copy of each,
// has the database server restore every database from its backup file, deletes the
// unpacked files and empties the user tables. Three settings: the server machine (an
// archive or a backup file chosen in the restore browser), a client machine (a run of
// the backup log) and the second half of a maintenance (the files it has just made).
//
// Everything that waits for the database server or the disk runs aside (Aside.h); the
// questions, boxes and progress rows come between, on the window thread.

#include "wizard/RestoreRun.h"

#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/Zip.h"
#include "support/BackupNames.h"
#include "support/Msg.h"
#include "support/Paths.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/core/Aside.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <atomic>

namespace {

const QString kConfirm = QStringLiteral("Az adatbázis visszaállítása során a jelenlegi adatbázis adatai elvesznek.\rFolytatja a műveletet?");
const QString kNothingToRestore = QStringLiteral("A visszaállítandó mentésben nincs adatbázis-mentés.");
const QString kUserCheckRow = QStringLiteral("Jelenlegi adatbázis karbantartása");
constexpr int kRestorePageSize = 8192;

// The restore failure report of one backup file.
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

// An archive is told by the chosen file's extension, as the restore summary tells it: a
// backup file in a folder whose name merely contains "zip" is no archive.
bool IsArchiveName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    return extension.contains(QStringLiteral("zip")) || extension.contains(QStringLiteral("ZIP"));
}

} // namespace

void PrepareDatabaseService(const TQXWizard& wizard, TIBCustomService& service)
{
    service.Params = wizard.ServiceLoginParams();
    service.Protocol = wizard.FServerMachine ? TProtocol::Local : TProtocol::TCP;
    service.ServerName = ServiceServerName(wizard.FServerMachine, wizard.FDatabasePath);
}

TRestoreRun::TRestoreRun(TQXWizard& wizard) : m_wizard(wizard), m_ui(*wizard.Form.ui), m_list(m_ui.listviewRestoreProgress) {}

TRestoreRun::~TRestoreRun() = default;

void TRestoreRun::Run()
{
    const bool serverChoice = m_wizard.FServerMachine && !m_wizard.FMaintenance;
    if (serverChoice) {
        m_archivePath = m_wizard.ChosenBackupPath();
        m_archiveName = m_wizard.ChosenBackupName();
        m_isArchive = IsArchiveName(m_archiveName);
    }
    m_list->clear();
    if (!m_wizard.FMaintenance && !m_wizard.FDatabases.isEmpty())
        m_declined = !MsgConfirm(kConfirm);

    m_wizard.Form.setEnabled(false);
    m_wizard.Form.menuitemQuit->setEnabled(false);
    try {
        // Other programs of the product learn from its flag that a restore runs.
        const QString serverIni = m_wizard.FNetDir + QStringLiteral("TarlomServer.ini");
        if (QFileInfo(serverIni).isFile())
            m_serverIni = std::make_unique<TIniFile>(serverIni);
        Steps();
    } catch (const std::exception& error) {
        // Before the last word: whatever this run shut down and did not replace comes
        // back, so that the message can say how each database stands.
        BringBackOnline();
        ForgetCopiesOfUntouchedRun();
        const QString text = ErrorText(error);
        // A step that reported its own failure leaves by the cancellation: that is still
        // a failure, not a stop by the operator.
        if (m_failure.isEmpty() && text.contains(kOperationAborted))
            m_cancelled = true;
        else
            NoteFailure(text);
        const QString states = Touched() ? QStringLiteral("\r\r") + StateList() : QString();
        if (text.contains(kOperationAborted))
            MsgError(QStringLiteral("A visszaállítási folyamat megszakadt!") + states);
        else
            MsgError(QStringLiteral("Hiba történt az adatbázis visszaállítása során!\r") + text + states);
    }
    Finish();
}

void TRestoreRun::Steps()
{
    if (m_declined) {
        m_wizard.SetProgressItem(m_list, QStringLiteral("A visszaállítást Ön nem engedélyezte!"), psFailed);
        throw EAbort();
    }
    // A main database that does not open (missing or damaged) can still be restored.
    if (RunAsideFor([this] { return m_wizard.TestConnection(m_wizard.FDatabasePath); }))
        CheckUsers();

    if (m_serverIni)
        WriteRestoreFlag(QStringLiteral("True"));
    RunAside([this] { m_wizard.IBDatabase().Close(); });

    if (!CheckVersion())
        return;
    SetServices();
    if (m_isArchive)
        Unpack();
    MakeRestoreSet();

    Examine();
    ShutDown();
    if (m_wizard.FServerMachine) {
        MakeSafetyCopies();
    } else if (!m_wizard.FMaintenance) {
        MakeSafetyBackups();
    } else {
        // A maintenance on a client machine goes back to the backup it has just made,
        // taken while nobody could write.
        for (TRestoreItem& item : m_items)
            item.safety = ExtractLocalPath(item.backupFile);
    }
    for (TRestoreItem& item : m_items)
        Restore(item);
    if (m_wizard.FServerMachine && (m_isArchive || m_wizard.FMaintenance))
        DeleteTemporaryFiles();
    ClearUserTables();
    if (m_wizard.FMaintenance)
        MsgInfo(QStringLiteral("Az Tarlom adatbázis karbantartása sikeresen befejeződött!"));
}

void TRestoreRun::CheckUsers()
{
    m_wizard.SetProgressItem(m_list, kUserCheckRow, psRunning);
    // The quit requests wait up to ten seconds a client, and the rows are read from
    // the database: aside. The refusal box comes after the work, on this thread.
    try {
        RunAsideHoldingBoxes([this] { m_wizard.CloseLocalClients(); });
    } catch (const EAbort&) {
        m_wizard.SetProgressItem(m_list, kUserCheckRow, psFailed);
        throw;
    }
    RunAsideHoldingBoxes([this] { m_wizard.DeleteStaleRows(); });
    // On the server machine a main database file that somebody holds open: the
    // registered clients decide.
    if (m_wizard.FServerMachine && !RunAsideFor([this] { return m_wizard.CheckExclusiveAccess(); })) {
        const TUserCounts counts = RunAsideFor([this] { return m_wizard.CountUsers(); });
        if (counts.Total() > 0) {
            MsgWarning(m_wizard.RestoreCountReport(counts));
            m_declined = true;
        }
    }
    if (m_declined) {
        m_wizard.SetProgressItem(m_list, kUserCheckRow, psFailed);
        throw EAbort();
    }
    m_wizard.SetProgressItem(m_list, kUserCheckRow, psDone);
}

bool TRestoreRun::CheckVersion()
{
    // Without a file to look at there is nothing to restore either.
    if (!m_wizard.GetProductVersion().isEmpty()) {
        QString sample;
        if (m_wizard.FMaintenance)
            sample = m_wizard.FMaintenanceFiles.value(0);
        else if (m_wizard.FServerMachine)
            sample = m_archivePath;
        else
            sample = m_wizard.ChosenLogFiles().value(0);
        if (sample.isEmpty())
            throw Exception(kNothingToRestore);
    }
    if (m_wizard.Form.IsBackupCompatible())
        return true;
    m_wizard.SetProgressItem(m_list, QStringLiteral("Adatbázisverzió nem kompatibilis"), psFailed);
    MsgError(NoteFailure(QStringLiteral("A kiválasztott adatbázis verziója nem kompatibilis a program verziójával!")));
    return false;
}

void TRestoreRun::SetServices()
{
    PrepareDatabaseService(m_wizard, m_wizard.Form.IBRestoreService);
    PrepareDatabaseService(m_wizard, m_wizard.Form.IBConfigService);
}

void TRestoreRun::Unpack()
{
    const QString caption = m_archiveName + QStringLiteral(" kicsomagolása");
    m_wizard.SetProgressItem(m_list, caption, psRunning);
    m_ui.gaugeProgress->show();
    struct THideGauge {
        QProgressBar* gauge;
        ~THideGauge() { gauge->hide(); }
    } hide{m_ui.gaugeProgress};
    // The backup files are written flat into the program's folder; the worker leaves
    // the archive's percentage for the gauge.
    std::atomic<double> percent{0};
    QStringList written;
    try {
        RunAside(
            [&] {
                written = ZipExtract(m_archivePath, m_wizard.ProgramDir(), QStringLiteral("*.gbk"),
                                     [&percent](double, double archivePercent) { percent = archivePercent; });
            },
            [&] { m_wizard.Form.ZipProgress(0, percent); });
    } catch (const std::exception&) {
        // A damaged archive: the row says so, the run ends through its general error.
        m_wizard.SetProgressItem(m_list, caption, psFailed);
        throw;
    }
    for (const QString& path : std::as_const(written))
        m_unpacked << QFileInfo(path).fileName();
    m_wizard.SetProgressItem(m_list, caption, psDone);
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
    item.connectionPath = m_wizard.FDatabaseDir + database;
    item.serverPath = ExtractLocalPath(item.connectionPath);
    m_items.push_back(item);
    m_wizard.FDatabases.append(database);
}

void TRestoreRun::MakeRestoreSet()
{
    m_items.clear();
    m_wizard.FDatabases.clear();
    if (m_wizard.FMaintenance) {
        for (const QString& file : QStringList(m_wizard.FMaintenanceFiles))
            AddItem(file);
    } else if (m_wizard.FServerMachine && m_isArchive) {
        // The unpacked files in the order of the product's databases, then the two older
        // forms. Only what this archive held: a file that merely lies in the program's
        // folder is neither restored nor deleted afterwards.
        const QString baseName = m_archiveName.left(m_archiveName.size() - 4);
        QStringList candidates;
        for (const QString& name : ProductDatabaseNames())
            candidates << baseName + QLatin1Char('-') + name.left(name.size() - 4) + QStringLiteral(".gbk");
        candidates << baseName + QStringLiteral(".gbk") << baseName + QStringLiteral("_Scan.gbk");
        for (const QString& candidate : std::as_const(candidates)) {
            const QString path = m_wizard.ProgramDir() + candidate;
            if (m_unpacked.contains(candidate) && QFileInfo(path).isFile())
                AddItem(path);
        }
    } else if (m_wizard.FServerMachine) {
        QStringList files;
        ListBackupSet(m_archivePath, files);
        for (const QString& file : std::as_const(files))
            AddItem(file);
    } else {
        for (const QString& file : m_wizard.ChosenLogFiles())
            AddItem(file);
    }
    if (m_items.empty())
        throw Exception(kNothingToRestore);
}

void TRestoreRun::ShowProgressLine()
{
    QString line;
    if (m_line.Take(line))
        m_ui.labProgress->setText(line);
}

void TRestoreRun::Restore(TRestoreItem& item)
{
    const QString caption = item.database + QStringLiteral(" visszaállítása");
    m_wizard.SetProgressItem(m_list, caption, psRunning);
    ClearForRestore(item, caption);
    m_ui.labProgress->show();

    TIBRestoreService& service = m_wizard.Form.IBRestoreService;
    service.DatabaseName = QStringList{item.serverPath};
    service.BackupFile = QStringList{item.backupFile};
    service.PageSize = kRestorePageSize;
    QString failure;
    try {
        // Each line of the server's output is shown while the server works.
        const QString prefix = QStringLiteral("Visszaállítás [") + item.database + QStringLiteral("]: ");
        RunAside([&] { service.RunAttached([&](const QString& line) { m_line.Set(prefix + line); }); }, [this] { ShowProgressLine(); });
    } catch (const std::exception& error) {
        failure = ErrorText(error);
    }
    m_ui.labProgress->hide();

    if (failure.isEmpty()) {
        // A restored database is online: the service checked that it completed.
        item.outcome = TRestoreOutcome::Restored;
        item.shutDown = false;
        DeleteShadowsAside(item);
        m_wizard.SetProgressItem(m_list, caption, psDone);
        return;
    }
    MsgError(RestoreFailureReport(item.backupFile, failure));
    NoteFailure(QStringLiteral("Nem sikerült visszaállítani a(z) ") + item.backupFile + QStringLiteral(" mentést: ") + failure);
    // The server may have begun to write over the database: its safety copy goes back
    // in its place before anything else happens.
    WayBack(item);
    m_declined = true;
    m_wizard.SetProgressItem(m_list, caption, psFailed);
    throw EAbort();
}

void TRestoreRun::DeleteTemporaryFiles()
{
    const QString caption = QStringLiteral("Ideiglenes fájlok törlése");
    m_wizard.SetProgressItem(m_list, caption, psRunning);
    QStringList files;
    for (const TRestoreItem& item : std::as_const(m_items)) {
        files << item.backupFile;
        // A maintenance that went through holds the same data as before: its safety
        // copies have served.
        if (m_wizard.FMaintenance && !item.safety.isEmpty())
            files << item.safety;
    }
    const bool allGone = RunAsideFor([&files] {
        bool gone = true;
        for (const QString& file : std::as_const(files)) {
            QFile::remove(file);
            if (QFileInfo::exists(file))
                QFile::remove(file);
            if (QFileInfo::exists(file))
                gone = false;
        }
        return gone;
    });
    m_wizard.SetProgressItem(m_list, caption, allGone ? psDone : psFailed);
}

void TRestoreRun::ClearUserTables()
{
    try {
        RunAside([this] {
            if (m_wizard.TestConnection(m_wizard.FDatabasePath))
                m_wizard.ClearUserTables();
        });
    } catch (const std::exception& error) {
        MsgError(QStringLiteral("A felhasználói táblák kiürítése hibát okozott!\r") + ErrorText(error));
        m_wizard.SetProgressItem(m_list, QStringLiteral("Hiba a felhasználói táblák ürítésekor"), psFailed);
    }
}

void TRestoreRun::WriteRestoreFlag(const QString& value)
{
    // Each write starts from the file as it is then: the file is shared, and what other
    // programs wrote into it during the run stays.
    m_serverIni->WriteString(QStringLiteral("Egyeb"), QStringLiteral("RESTORE"), value);
}

void TRestoreRun::Finish()
{
    // The product's databases as they open now; found before the window takes input
    // again.
    RunAside([this] { m_wizard.FindDatabases(); });
    m_wizard.Form.setEnabled(true);
    m_wizard.Form.menuitemQuit->setEnabled(true);
    if (m_serverIni) {
        try {
            WriteRestoreFlag(QStringLiteral("False"));
        } catch (const std::exception& error) {
            MsgError(QStringLiteral("Hiba történt az adatbázis visszaállítása során!\r") + ErrorText(error));
        }
    }
    m_ui.gaugeProgress->setValue(0);
}

void TRestoreRun::Report(TOperationRecord& record) const
{
    for (const TRestoreItem& item : m_items)
        record.databases << item.database;
    if (!m_archivePath.isEmpty()) {
        record.archive = m_archivePath;
        record.size = QFileInfo(m_archivePath).size();
    } else if (m_wizard.FMaintenance) {
        record.archive = m_wizard.FMaintenanceFiles.join(QStringLiteral(", "));
    } else {
        record.archive = m_wizard.ChosenLogFiles().join(QStringLiteral(", "));
    }
    record.result = m_cancelled ? TOperationResult::Cancelled : m_failure.isEmpty() ? TOperationResult::Success : TOperationResult::Failure;
    record.error = m_failure;
}

void TQXWizard::DoRestore()
{
    TOperationRecord record = OperationRecordAtStart(kOpRestore);
    QElapsedTimer clock;
    clock.start();
    {
        TRestoreRun run(*this);
        run.Run();
        run.Report(record);
    }
    record.durationMs = clock.elapsed();
    FinishRestoreRun(record);
    FStep = wsRestoreDone;
    ShowStep();
}
