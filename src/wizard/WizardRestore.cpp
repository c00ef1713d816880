// The restore operation. It puts a backup back in place of the product's databases:
// after the confirmation and the check that the product's clients have left, it
// unpacks the chosen archive, shuts the databases down, keeps a safety copy of each,
// has the database server restore every database from its backup file, deletes the
// unpacked files and empties the user tables. Three settings: the server machine (an
// archive or a backup file chosen in the restore browser), a client machine (a run of
// the backup log) and the second half of a maintenance (the files it has just made).

#include "wizard/QXWizard.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/Zip.h"
#include "support/BackupNames.h"
#include "support/Locale.h"
#include "support/Msg.h"
#include "support/Paths.h"
#include "ui/uMain.h"
#include "ui_uMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace {

const QString kConfirm = QStringLiteral("Az adatbázis visszaállítása során a jelenlegi adatbázis adatai elvesznek.\rFolytatja a műveletet?");
const QString kNothingToRestore = QStringLiteral("A visszaállítandó mentésben nincs adatbázis-mentés.");
const QString kUserCheckRow = QStringLiteral("Jelenlegi adatbázis karbantartása");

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

// After a failed restore: whether the server left a partial database behind. A restore
// that did not complete stays in a shutdown mode the server chose; such a database must
// not be brought online, or the product's clients would work on half of their data.
// A database that does not open (still shut down by this run, or missing) is no such case.
bool LeftIncomplete(const QString& connectionPath, const QStringList& params)
{
    TIBDatabase database;
    database.DatabaseName = connectionPath;
    database.Params = params;
    try {
        database.Open();
        TIBQuery query(database);
        query.SQL = QStringLiteral("SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE");
        query.Open();
        const qint64 mode = query.FieldAsInteger(QStringLiteral("MON$SHUTDOWN_MODE"));
        query.Close();
        database.Close();
        return mode != 0;
    } catch (const Exception&) {
        return false;
    }
}

// One backup file of the restore set and the database it stands for.
struct TRestoreItem {
    QString backupFile;   // as the database server sees it
    QString database;     // database file name in FDatabaseDir
    bool existed = false; // the database opened before the shutdown
    QString safetyCopy;   // the copy this run made of its file; empty when none
};

// One run of the operation with its working values. Run reports every failure itself.
class TRestoreRun {
public:
    explicit TRestoreRun(TQXWizard& wizard) : m_wizard(wizard), m_ui(*wizard.Form.ui), m_list(m_ui.listviewRestoreProgress) {}

    void Run();
    // What the run did, for the operation log.
    void Report(TOperationRecord& record) const;

private:
    void Steps();
    void CheckUsers();
    bool CheckVersion();
    void SetServices();
    void Unpack();
    void MakeRestoreSet();
    void AddItem(const QString& backupFile);
    void ShutDown();
    void MakeSafetyCopies();
    void Restore(const TRestoreItem& item);
    bool PutBackSafetyCopy(const TRestoreItem& item);
    void DeleteTemporaryFiles();
    void ClearUserTables();
    void WriteRestoreFlag(const QString& value);
    void Finish();

    TQXWizard& m_wizard;
    Ui::TfrmMain& m_ui;
    QTreeWidget* m_list;
    QString m_archivePath;          // server machine outside maintenance: the chosen file
    QString m_archiveName;
    bool m_isArchive = false;
    bool m_declined = false;
    std::unique_ptr<TIniFile> m_serverIni;
    QStringList m_unpacked;         // file names written by the unpacking
    std::vector<TRestoreItem> m_items;
    QString m_failure;              // why the restore failed; empty when it did not
    bool m_cancelled = false;       // stopped by the operator or the user check
};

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
        const QString text = ErrorText(error);
        // A step that reported its own failure leaves by the cancellation: that is still
        // a failure, not a stop by the operator.
        if (m_failure.isEmpty() && text.contains(kOperationAborted))
            m_cancelled = true;
        else if (m_failure.isEmpty())
            m_failure = text;
        if (text.contains(kOperationAborted))
            MsgError(QStringLiteral("A visszaállítási folyamat megszakadt!"));
        else
            MsgError(QStringLiteral("Hiba történt az adatbázis visszaállítása során!\r") + text);
    }
    Finish();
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

void TRestoreRun::Steps()
{
    if (m_declined) {
        m_wizard.SetProgressItem(m_list, QStringLiteral("A visszaállítást Ön nem engedélyezte!"), psFailed);
        throw EAbort();
    }
    // A main database that does not open (missing or damaged) can still be restored.
    if (m_wizard.TestConnection(m_wizard.FDatabasePath))
        CheckUsers();

    if (m_serverIni)
        WriteRestoreFlag(QStringLiteral("True"));
    m_wizard.IBDatabase().Close();

    if (!CheckVersion())
        return;
    SetServices();
    if (m_isArchive)
        Unpack();
    MakeRestoreSet();
    ShutDown();
    if (m_wizard.FServerMachine && !m_wizard.FMaintenance && m_items.front().existed)
        MakeSafetyCopies();
    for (const TRestoreItem& item : std::as_const(m_items))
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
    try {
        m_wizard.CloseLocalClients();
    } catch (const EAbort&) {
        m_wizard.SetProgressItem(m_list, kUserCheckRow, psFailed);
        throw;
    }
    m_wizard.DeleteStaleRows();
    // On the server machine a main database file that somebody holds open: the
    // registered clients decide.
    if (m_wizard.FServerMachine && !m_wizard.CheckExclusiveAccess()) {
        const TUserCounts counts = m_wizard.CountUsers();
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
    m_failure = QStringLiteral("A kiválasztott adatbázis verziója nem kompatibilis a program verziójával!");
    MsgError(QStringLiteral("A kiválasztott adatbázis verziója nem kompatibilis a program verziójával!"));
    return false;
}

void TRestoreRun::SetServices()
{
    // The services log in as the database connection did at start.
    const QStringList login = m_wizard.ServiceLoginParams();
    const TProtocol protocol = m_wizard.FServerMachine ? TProtocol::Local : TProtocol::TCP;
    const QString server = ServiceServerName(m_wizard.FServerMachine, m_wizard.FDatabasePath);
    TIBRestoreService& restore = m_wizard.Form.IBRestoreService;
    TIBConfigService& config = m_wizard.Form.IBConfigService;
    restore.Params = login;
    config.Params = login;
    restore.Protocol = protocol;
    config.Protocol = protocol;
    restore.ServerName = server;
    config.ServerName = server;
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
    // The backup files are written flat into the program's folder.
    QStringList written;
    try {
        written = ZipExtract(m_archivePath, m_wizard.ProgramDir(), QStringLiteral("*.gbk"),
                             [this](int filePercent, int archivePercent) { m_wizard.Form.ZipProgress(filePercent, archivePercent); });
    } catch (const std::exception&) {
        // A damaged archive: the row says so, the run ends through its general error.
        m_wizard.SetProgressItem(m_list, caption, psFailed);
        throw;
    }
    for (const QString& path : written)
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
    m_items.push_back(TRestoreItem{backupFile, database, false, QString()});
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

void TRestoreRun::ShutDown()
{
    const QString caption = QStringLiteral("Adatbázisok leállítása");
    m_wizard.SetProgressItem(m_list, caption, psRunning);
    TIBConfigService& config = m_wizard.Form.IBConfigService;
    for (TRestoreItem& item : m_items) {
        // A database that does not open (it does not exist yet) is not shut down.
        if (!m_wizard.TestConnection(m_wizard.FDatabaseDir + item.database))
            continue;
        item.existed = true;
        try {
            config.DatabaseName = ExtractLocalPath(m_wizard.FDatabaseDir + item.database);
            config.SetActive(true);
            config.ShutdownDatabase(0);
            config.Detach();
        } catch (const std::exception& error) {
            config.Detach();
            m_failure = QStringLiteral("Hiba történt a(z) ") + item.database + QStringLiteral(" adatbázis leállítása során!\r") + ErrorText(error);
            MsgError(m_failure);
            m_wizard.SetProgressItem(m_list, caption, psFailed);
            throw EAbort();
        }
    }
    m_wizard.SetProgressItem(m_list, caption, psDone);
}

void TRestoreRun::MakeSafetyCopies()
{
    const QString caption = QStringLiteral("Biztonsági másolat készítése");
    m_wizard.SetProgressItem(m_list, caption, psRunning);
    const QString prefix = QStringLiteral("OLD_QX") + FormatDateTime(QStringLiteral("yymmddhhnn"), Now()) +
                           m_wizard.VersionTag(m_wizard.GetProductVersion());
    const QString folder = ExtractFolder(ExtractLocalPath(m_wizard.FDatabasePath));
    for (TRestoreItem& item : m_items) {
        const QString source = folder + item.database;
        // A database that does not exist yet has nothing to keep.
        if (!QFileInfo(source).isFile())
            continue;
        const QString target = folder + prefix + QLatin1Char('-') + item.database;
        if (QFileInfo::exists(target))
            QFile::remove(target);
        if (QFile::copy(source, target))
            item.safetyCopy = target;
        else
            MsgInfo(QStringLiteral("Nem sikerült átnevezni az adatbázis fájlt!"));
    }
    m_wizard.SetProgressItem(m_list, caption, psDone);
}

void TRestoreRun::Restore(const TRestoreItem& item)
{
    const QString caption = item.database + QStringLiteral(" visszaállítása");
    m_wizard.SetProgressItem(m_list, caption, psRunning);
    m_ui.labProgress->show();
    const QString databasePath = ExtractLocalPath(m_wizard.FDatabaseDir + item.database);

    TIBRestoreService& service = m_wizard.Form.IBRestoreService;
    service.DatabaseName = QStringList{databasePath};
    service.BackupFile = QStringList{item.backupFile};
    bool failed = false;
    try {
        service.SetActive(true);
        service.ServiceStart();
        // Each line of the server's output is shown at once, so the window keeps moving
        // during a long restore.
        while (!service.Eof()) {
            const QString line = service.GetNextLine();
            if (!line.isEmpty()) {
                m_ui.labProgress->setText(QStringLiteral("Visszaállítás [") + item.database + QStringLiteral("]: ") + line);
                m_ui.labProgress->repaint();
            }
            QCoreApplication::processEvents();
        }
    } catch (const std::exception& error) {
        MsgError(RestoreFailureReport(item.backupFile, ErrorText(error)));
        if (m_failure.isEmpty())
            m_failure = QStringLiteral("Nem sikerült visszaállítani a(z) ") + item.backupFile + QStringLiteral(" mentést: ") + ErrorText(error);
        failed = true;
    }
    m_ui.labProgress->hide();
    service.Detach();

    // Back online. A restored database is online already. A database whose restore
    // failed before the server touched it returns as it was before the shutdown. A
    // partial one gets this run's safety copy back in its place; without such a copy
    // it stays shut down. One that did not exist has nothing to return.
    bool online = !failed;
    if (failed && item.existed)
        online = !LeftIncomplete(m_wizard.FDatabaseDir + item.database, m_wizard.IBDatabase().Params) || PutBackSafetyCopy(item);
    if (online) {
        TIBConfigService& config = m_wizard.Form.IBConfigService;
        config.DatabaseName = databasePath;
        try {
            config.SetActive(true);
            config.BringDatabaseOnline();
            config.Detach();
        } catch (const std::exception& error) {
            config.Detach();
            // "Target shutdown mode is invalid": it is online already.
            const auto* server = dynamic_cast<const EIBError*>(&error);
            if (server == nullptr || server->GDSCode() != isc_bad_shutdown_mode) {
                m_wizard.SetProgressItem(m_list, caption, psFailed);
                throw;
            }
        }
    }
    if (failed) {
        m_declined = true;
        m_wizard.SetProgressItem(m_list, caption, psFailed);
        throw EAbort();
    }
    m_wizard.SetProgressItem(m_list, caption, psDone);
}

// Puts the safety copy of a database in place of its partial file; the copy itself
// stays. The copy is written beside the database and renamed over it, so that a copy
// that cannot be made leaves the partial file as it is. Returns whether it is in place.
bool TRestoreRun::PutBackSafetyCopy(const TRestoreItem& item)
{
    if (item.safetyCopy.isEmpty() || !QFileInfo(item.safetyCopy).isFile())
        return false;
    const QString database = ExtractFolder(ExtractLocalPath(m_wizard.FDatabasePath)) + item.database;
    const QString staging = database + QStringLiteral(".qxrestore");
    QFile::remove(staging);
    if (!QFile::copy(item.safetyCopy, staging)) {
        QFile::remove(staging);
        return false;
    }
    std::error_code error;
    std::filesystem::rename(QFileInfo(staging).filesystemAbsoluteFilePath(), QFileInfo(database).filesystemAbsoluteFilePath(), error);
    if (error) {
        QFile::remove(staging);
        return false;
    }
    return true;
}

void TRestoreRun::DeleteTemporaryFiles()
{
    const QString caption = QStringLiteral("Ideiglenes fájlok törlése");
    m_wizard.SetProgressItem(m_list, caption, psRunning);
    bool allGone = true;
    for (const TRestoreItem& item : std::as_const(m_items)) {
        QFile::remove(item.backupFile);
        if (QFileInfo::exists(item.backupFile))
            QFile::remove(item.backupFile);
        if (QFileInfo::exists(item.backupFile))
            allGone = false;
    }
    m_wizard.SetProgressItem(m_list, caption, allGone ? psDone : psFailed);
}

void TRestoreRun::ClearUserTables()
{
    if (!m_wizard.TestConnection(m_wizard.FDatabasePath))
        return;
    try {
        m_wizard.ClearUserTables();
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

} // namespace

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
    // The product's databases as they open now.
    FindDatabases();
    FStep = wsRestoreDone;
    ShowStep();
}
