// The backup operation. The database server's backup service writes each database's
// backup file beside the database; on the server machine the files are then packed into
// one archive with the product's own files and deleted, on other machines they stay on
// the server and are entered in the shared backup log.

#include "wizard/QXWizard.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Host.h"
#include "platform/Zip.h"
#include "support/BackupLog.h"
#include "support/Msg.h"
#include "support/Paths.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/core/Aside.h"
#include "wizard/core/AsideBoxes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

// The text of any error that ends the run or one of its steps.
QString ErrorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->Message();
    return QString::fromLocal8Bit(error.what());
}

namespace {

const QString kExistsQuestion = QStringLiteral("Az állomány már létezik.\rFelül kívánja írni?");
const QString kNothingToBackUp = QStringLiteral("Nem található menthető adatbázis.");

// One run of the operation with its working values: Prepare lays out the page and the
// services (its errors go to the caller), Run backs the databases up and reports every
// failure itself.
class TBackupRun {
public:
    TBackupRun(TQXWizard& wizard, bool automatic) : m_wizard(wizard), m_ui(*wizard.Form.ui), m_automatic(automatic) {}

    void Prepare();
    void Run();
    // What the run left, for the checks, the log and the alert that follow it.
    void Report(TBackupFacts& facts) const;

private:
    void BackUpDatabase(const QString& name);
    void CheckExistingTarget(const QString& backupFile);
    void Pack();
    void WriteRecord();

    TQXWizard& m_wizard;
    Ui::TfrmMain& m_ui;
    bool m_automatic;
    QString m_archivePath;           // server machine only
    QTreeWidget* m_list = nullptr;
    QStringList m_made;              // backup files the server finished, in database order
    bool m_packed = false;
    QString m_failure;               // the error that ended the run or its packing
    bool m_cancelled = false;
    // Server machine: the archive, packed while the server writes the backup files.
    std::unique_ptr<TZipPacker> m_packer;
};

void TBackupRun::Prepare()
{
    m_list = m_automatic ? m_ui.listviewAutoSaveProgress : m_ui.listviewBackupProgress;
    QString place;
    if (m_wizard.FServerMachine) {
        m_archivePath = m_automatic ? IncludeTrailingPathDelimiter(m_ui.editAutoSaveDirectory->path()) + m_wizard.FBackupName +
                                          QStringLiteral(".zip")
                                    : m_ui.editBackupFile->text();
        const QString folder = ExtractFolder(m_archivePath);
        if (!folder.isEmpty() && !QFileInfo(folder).isDir() && !QDir().mkpath(folder))
            throw EInOutError(QStringLiteral("A(z) %1 könyvtár nem hozható létre!").arg(folder));
        place = m_archivePath;
    } else if (!m_wizard.FDatabases.isEmpty()) {
        const QString first = m_wizard.FDatabases.first();
        place = ExtractFolder(DatabaseBackupFileName(m_wizard, first, m_wizard.FDatabaseDir + first));
    }
    m_ui.labBackupProgress->setText(m_wizard.FMaintenance ? QStringLiteral("Adatbázis könyvtára: ") + m_wizard.FDatabaseDir
                                                          : QStringLiteral("Biztonsági mentés helye: ") + place);

    m_list->clear();
    m_made.clear();

    // The services log in as the database connection did at start.
    const QStringList login = m_wizard.ServiceLoginParams();
    m_wizard.Form.IBBackupService.Params = login;
    m_wizard.Form.IBConfigService.Params = login;

    m_ui.gaugeProgress->hide();
    m_ui.labProgress->show();
}

void TBackupRun::Run()
{
    try {
        // No database found (server unreachable, files missing) is a failed backup: an
        // archive of the product files alone, a log entry or a record would pass for one.
        if (m_wizard.FDatabases.isEmpty())
            throw Exception(kNothingToBackUp);
        for (const QString& name : m_wizard.FDatabases)
            BackUpDatabase(name);

        if (m_wizard.FServerMachine) {
            if (!m_wizard.FMaintenance)
                Pack();
        } else {
            m_wizard.FBackupLog.append(m_made);
            m_wizard.SaveBackupLog();
        }
        // The backup files go only once they are safe in the archive. Deleting a large
        // file takes the file system a while: aside, too.
        if (m_wizard.FServerMachine && !m_wizard.FMaintenance && m_packed) {
            RunAside([&] {
                for (const QString& file : std::as_const(m_made))
                    QFile::remove(file);
            });
        }
        if (m_wizard.FMaintenance)
            m_wizard.FMaintenanceFiles = m_made;
        else
            WriteRecord();
    } catch (const std::exception& error) {
        // No archive of a failed run: its packing is given up (aside, as it may have a
        // block to finish).
        RunAside([&] { m_packer.reset(); });
        const QString text = ErrorText(error);
        m_failure = text;
        m_cancelled = text.contains(kOperationAborted);
        if (m_cancelled)
            MsgError(QStringLiteral("A mentési folyamat megszakadt!\r") + text);
        else
            MsgError(QStringLiteral("Hiba történt az adatbázis mentése közben!\r") + text);
    }
}

void TBackupRun::Report(TBackupFacts& facts) const
{
    facts.databases = m_wizard.FDatabases;
    facts.backupFiles = m_made;
    facts.archivePath = m_archivePath;
    facts.archived = m_packed;
    facts.completed = m_failure.isEmpty();
    facts.cancelled = m_cancelled;
    facts.failure = m_failure;
}

void TBackupRun::BackUpDatabase(const QString& name)
{
    const QString caption = name + QStringLiteral(" mentése");
    m_wizard.SetProgressItem(m_list, caption, psRunning);

    const QString connectionPath = m_wizard.FDatabaseDir + name;
    const QString backupFile = ExtractLocalPath(DatabaseBackupFileName(m_wizard, name, connectionPath));
    CheckExistingTarget(backupFile);
    // On the server machine each backup file is packed while the server writes it.
    if (m_wizard.FServerMachine && !m_wizard.FMaintenance) {
        if (!m_packer)
            m_packer = std::make_unique<TZipPacker>(m_archivePath, QStringList{m_wizard.FNetDir + QStringLiteral("tarlom.reg"),
                                                                               m_wizard.FNetDir + QStringLiteral("avconfig_*.ini")});
        m_packer->Follow(backupFile);
    }

    TIBBackupService& service = m_wizard.Form.IBBackupService;
    service.BackupFile = QStringList{backupFile};
    service.Protocol = m_wizard.FServerMachine ? TProtocol::Local : TProtocol::TCP;
    service.ServerName = ServiceServerName(m_wizard.FServerMachine, connectionPath);
    service.DatabaseName = ExtractLocalPath(connectionPath);

    const QDateTime started = QDateTime::currentDateTimeUtc();
    // The server's output is read on a worker; the window shows its latest line.
    TSharedLine latest;
    RunAside([&] { service.RunAttached([&](const QString& line) { latest.Set(line); }); },
             [&] {
                 QString line;
                 if (latest.Take(line))
                     m_ui.labProgress->setText(QStringLiteral("Mentés: ") + line);
             });
    // On another machine the server's disk cannot be seen: its word is taken.
    if (m_wizard.FServerMachine)
        CheckBackupFileWritten(backupFile, started);
    if (m_packer)
        m_packer->Complete(backupFile);

    m_wizard.SetProgressItem(m_list, caption, psDone);
    m_made.append(backupFile);
}

void TBackupRun::CheckExistingTarget(const QString& backupFile)
{
    if (m_wizard.FServerMachine) {
        // A maintenance run makes no archive: an archive of the same name is none of its
        // business, and deleting it would lose a backup.
        if (m_wizard.FMaintenance || !QFileInfo(m_archivePath).isFile())
            return;
        if (!MsgConfirm(kExistsQuestion))
            throw EAbort();
        if (!QFile::remove(m_archivePath))
            throw EInOutError(QStringLiteral("A(z) %1 állomány nem törölhető!").arg(m_archivePath));
    } else if (m_wizard.FBackupLog.contains(backupFile, Qt::CaseInsensitive)) {
        // The server writes over the file.
        if (!MsgConfirm(kExistsQuestion))
            throw EAbort();
    }
}

void TBackupRun::Pack()
{
    const QString caption = ExtractFileNameOS(m_archivePath) + QStringLiteral(" fájlba tömörítés");
    m_wizard.SetProgressItem(m_list, caption, psRunning);
    // The product's files and the backup files went into the packing with the first
    // database; what is left of it is done here.
    m_ui.labProgress->hide();
    m_ui.gaugeProgress->show();
    // Packed on a worker; the bar follows the percentages it leaves here.
    std::atomic<double> filePercent{-1};
    std::atomic<double> archivePercent{-1};
    try {
        RunAside(
            [&] {
                m_packer->Finish([&](double file, double archive) {
                    filePercent = file;
                    archivePercent = archive;
                });
            },
            [&] {
                if (archivePercent >= 0)
                    m_wizard.Form.ZipProgress(filePercent, archivePercent);
            });
        m_ui.gaugeProgress->hide();
        m_wizard.SetProgressItem(m_list, caption, psDone);
        m_packed = true;
    } catch (const std::exception& error) {
        m_ui.gaugeProgress->hide();
        m_packed = false;
        m_failure = QStringLiteral("Hiba történt a tömörítés közben: ") + ErrorText(error);
        m_wizard.SetProgressItem(m_list, caption, psFailed);
        MsgError(QStringLiteral("Hiba történt a tömörítés közben!\r") + ErrorText(error));
    }
}

void TBackupRun::WriteRecord()
{
    try {
        WriteBackupRecord(m_wizard.FNetDir + QStringLiteral("TarlomServer.ini"), Now(), GetLocalHostName(),
                          m_wizard.Environment().arguments.value(0));
    } catch (const std::exception& error) {
        MsgError(QStringLiteral("Hiba történt a jelentés rögzítése közben!\r") + ErrorText(error));
    }
}

} // namespace

void TQXWizard::DoBackup(bool automatic)
{
    Form.menuitemQuit->setEnabled(false);
    Form.setEnabled(false);
    // The run reports its own failures. A failure while preparing it (a target folder
    // that cannot be made) goes to the caller, but only after the run has ended
    // properly: window enabled, finished page shown.
    std::exception_ptr preparationError;
    TBackupFacts facts = BackupFactsAtStart(automatic);
    try {
        TakeFreeBackupName(automatic);
        TBackupRun run(*this, automatic);
        run.Prepare();
        run.Run();
        run.Report(facts);
    } catch (...) {
        preparationError = std::current_exception();
        facts.failure = ErrorTextOf(preparationError);
    }
    FinishBackupRun(facts, automatic);
    Form.setEnabled(true);
    FCommandLineBackup = false;
    Form.menuitemQuit->setEnabled(true);
    FStep = automatic ? wsAutoSaveDone : wsBackupDone;
    ShowStep();
    if (preparationError)
        std::rethrow_exception(preparationError);
}
