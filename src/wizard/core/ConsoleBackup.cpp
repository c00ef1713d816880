/*
 * Runs one backup with no window and writes its progress and result to two text streams.
 * TConsoleBackup has the engine find the databases, has the database server back each one up to a
 * file, and then either packs the files into a zip archive in the given or automatic folder
 * (server machine) or adds them to the engine's backup log (client machine). Every step fills the
 * shared m_facts. Run then passes those facts to FinishBackup for the follow-up steps and turns
 * facts and results into exit code 0 or 1.
 */
#include "wizard/core/ConsoleBackup.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Host.h"
#include "platform/IniFile.h"
#include "platform/Zip.h"
#include "platform/firebird/IBServices.h"
#include "support/BackupLog.h"
#include "support/Paths.h"
#include "wizard/core/BackupAftercare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// One object per run. The engine works through m_database, and m_facts carries what each step did
// to FinishBackup.
class TConsoleBackup {
public:
    // m_database is declared before m_engine, so it exists when the engine takes it in the
    // initializer list, whatever order that list is written in.
    TConsoleBackup(const TProgramEnvironment& environment, const QString& folder, QTextStream& out, QTextStream& err)
        : m_engine(environment, m_database), m_folder(folder), m_out(out), m_err(err)
    {
        // The connection settings are made here, before Run calls into the engine for the first
        // time.
        m_database.Params = {QStringLiteral("user_name=qxuser"), QStringLiteral("password=quorbanti"), QStringLiteral("lc_ctype=WIN1250")};
        m_database.SQLDialect = 1;
    }

    int Run();

private:
    // Each line is flushed with endl, so progress shows while the backup is still running.
    void Say(const QString& line) { m_out << line << Qt::endl; }
    void Warn(const QString& text);
    void BackUp();
    void BackUpDatabase(const QString& name);
    void Pack();
    void WriteRecord();

    TIBDatabase m_database;
    TQXEngine m_engine;
    QString m_folder;
    QTextStream& m_out;
    QTextStream& m_err;
    TIBBackupService m_service;
    TBackupFacts m_facts;
};

// Turns "\r\n" into "\n" first and then any lone "\r". In the other order "a\r\nb" would become
// "a\n\nb"; in this order "a\r\nb\rc" becomes "a\nb\nc".
QString Flat(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

void TConsoleBackup::Warn(const QString& text)
{
    m_err << QStringLiteral("Figyelmeztetés: ") << Flat(text) << Qt::endl;
}

// A failure in BackUp is only stored, so FinishBackup still runs with completed false. A failed or
// failed-check backup gives 1; copy and log failures are warnings and still give 0.
int TConsoleBackup::Run()
{
    m_facts.kind = kOpHeadlessBackup;
    m_facts.started = Now();
    m_facts.clock.start();
    try {
        BackUp();
    } catch (const std::exception& error) {
        m_facts.failure = ErrorMessageOf(error);
    }

    TAftercareView view;
    view.progress = [this](const QString& caption, TStepState state) {
        switch (state) {
        case TStepState::Running:
            Say(caption + QStringLiteral("..."));
            break;
        case TStepState::Done:
            Say(caption + QStringLiteral(": kész"));
            break;
        case TStepState::Failed:
            Say(caption + QStringLiteral(": hiba!"));
            break;
        }
    };
    // Called whether or not BackUp finished; its progress rows are printed through the view above.
    const TAftercareResult result = FinishBackup(m_engine, m_facts, view);

    if (!m_facts.completed) {
        m_err << QStringLiteral("A mentés nem sikerült!\n") << Flat(m_facts.failure) << Qt::endl;
        return 1;
    }
    if (!result.checkFailure.isEmpty()) {
        m_err << QStringLiteral("A mentés ellenőrzése hibát talált, a mentés nem használható!\n") << Flat(result.checkFailure) << Qt::endl;
        return 1;
    }
    if (!result.copyFailure.isEmpty())
        Warn(QStringLiteral("A mentés második példánya nem készült el!\n") + result.copyFailure);
    if (!result.logFailure.isEmpty())
        Warn(result.logFailure);
    Say(m_facts.archived ? QStringLiteral("A mentés elkészült: ") + m_facts.archivePath : QStringLiteral("A mentés elkészült."));
    return 0;
}

// Throws on any failure and leaves completed false. completed becomes true only after every
// database is backed up and packed or logged.
void TConsoleBackup::BackUp()
{
    m_engine.DiscoverEnvironment();
    // Recorded before the empty check, so the facts of a failed run still hold the list that was
    // found.
    m_facts.databases = m_engine.FDatabases;
    if (m_engine.FDatabases.isEmpty())
        throw Exception(QStringLiteral("Nem található menthető adatbázis."));
    // The archive path below is built from FBackupName, so the name must exist first.
    m_engine.MakeBackupName();

    if (m_engine.FServerMachine) {
        if (m_folder.isEmpty())
            m_folder = AutomaticBackupFolder(m_engine.ProgramDir());
        // mkpath also creates missing parent folders. The run stops if the folder neither exists
        // nor can be created.
        if (!QFileInfo(m_folder).isDir() && !QDir().mkpath(m_folder))
            throw EInOutError(QStringLiteral("A(z) %1 könyvtár nem hozható létre!").arg(m_folder));
        m_facts.archivePath = IncludeTrailingPathDelimiter(m_folder) + m_engine.FBackupName + QStringLiteral(".zip");
        // Nobody is there to answer the question the window asks: an archive is never
        // overwritten unasked.
        if (QFileInfo::exists(m_facts.archivePath))
            throw EInOutError(QStringLiteral("Az állomány már létezik: %1").arg(m_facts.archivePath));
        Say(QStringLiteral("Biztonsági mentés helye: ") + m_facts.archivePath);
    } else {
        // On a client machine the files stay on the server. Only the folder of the first
        // database's backup file is shown, and m_folder is never used.
        const QString first = m_engine.FDatabases.first();
        Say(QStringLiteral("Biztonsági mentés helye: ") +
            ExtractFolder(DatabaseBackupFileName(m_engine, first, m_engine.FDatabaseDir + first)));
        if (!m_folder.isEmpty())
            Say(QStringLiteral("Ügyfélgépen a mentési állományok a kiszolgálón maradnak; a megadott mappa nem kap semmit."));
    }

    // These settings are shared by every database's backup. No login prompt is shown, since no one
    // is there to answer it.
    m_service.LoginPrompt = false;
    m_service.Verbose = true;
    m_service.BlockingFactor = 0;
    m_service.Params = m_engine.ServiceLoginParams();
    // Databases are backed up in order, and the first exception stops the rest. Files already made
    // stay where they are, because neither packing nor logging is reached.
    for (const QString& name : std::as_const(m_engine.FDatabases))
        BackUpDatabase(name);

    if (m_engine.FServerMachine) {
        Pack();
        // The backup files go only once they are safe in the archive.
        for (const QString& file : std::as_const(m_facts.backupFiles))
            QFile::remove(file);
    } else {
        m_engine.FBackupLog.append(m_facts.backupFiles);
        m_engine.SaveBackupLog();
    }
    // Set before WriteRecord, so a record that cannot be written only warns and the backup still
    // counts as made.
    m_facts.completed = true;
    WriteRecord();
}

void TConsoleBackup::BackUpDatabase(const QString& name)
{
    // The same caption is used for the start line and the done line.
    const QString caption = name + QStringLiteral(" mentése");
    Say(caption + QStringLiteral("..."));
    const QString connectionPath = m_engine.FDatabaseDir + name;
    // DatabaseBackupFileName decides the file, and the local path of its result is what the server
    // writes and the log holds.
    const QString backupFile = ExtractLocalPath(DatabaseBackupFileName(m_engine, name, connectionPath));
    // The server would write over the file the log names: that backup stays as it is.
    if (!m_engine.FServerMachine && m_engine.FBackupLog.contains(backupFile, Qt::CaseInsensitive))
        throw EInOutError(QStringLiteral("Az állomány már létezik: %1").arg(backupFile));
    m_service.BackupFile = QStringList{backupFile};
    // The local protocol on the server machine, TCP from any other machine.
    m_service.Protocol = m_engine.FServerMachine ? TProtocol::Local : TProtocol::TCP;
    m_service.ServerName = ServiceServerName(m_engine.FServerMachine, connectionPath);
    m_service.DatabaseName = ExtractLocalPath(connectionPath);
    // Taken before the service runs, so CheckBackupFileWritten can compare the file against the
    // moment the backup started.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    // The service is detached on both the normal and the failing path before any exception goes on
    // to Run.
    try {
        m_service.RunToEnd({});
        m_service.Detach();
    } catch (...) {
        m_service.Detach();
        throw;
    }
    // On another machine the server's disk cannot be seen: its word is taken.
    if (m_engine.FServerMachine)
        CheckBackupFileWritten(backupFile, started);
    // A file is added only after its backup succeeded, so packing, removal and the log see
    // finished files only.
    m_facts.backupFiles << backupFile;
    Say(caption + QStringLiteral(": kész"));
}

void TConsoleBackup::Pack()
{
    const QString caption = QFileInfo(m_facts.archivePath).fileName() + QStringLiteral(" fájlba tömörítés");
    Say(caption + QStringLiteral("..."));
    // The archive holds the two settings files of FNetDir (a fixed name and a wildcard mask) along
    // with every backup file.
    QStringList masks{m_engine.FNetDir + QStringLiteral("tarlom.reg"), m_engine.FNetDir + QStringLiteral("avconfig_*.ini")};
    masks += m_facts.backupFiles;
    try {
        ZipCreate(m_facts.archivePath, masks);
    } catch (const std::exception& error) {
        // The backup files stay beside the databases, as after a failed packing in the window.
        throw Exception(QStringLiteral("Hiba történt a tömörítés közben!\r") + ErrorMessageOf(error));
    }
    // Both are set only after ZipCreate returned, so FinishBackup sees an archive only when one
    // was written.
    m_facts.archived = true;
    m_facts.automaticFolder = m_folder;
    Say(caption + QStringLiteral(": kész"));
}

// Runs only after completed is set. A failure here is a warning, not a failed backup.
void TConsoleBackup::WriteRecord()
{
    try {
        WriteBackupRecord(m_engine.FNetDir + QStringLiteral("TarlomServer.ini"), Now(), GetLocalHostName(), QString());
    } catch (const std::exception& error) {
        Warn(QStringLiteral("Hiba történt a jelentés rögzítése közben!\r") + ErrorMessageOf(error));
    }
}

}  // namespace

// Any Exception while reading the ini counts as no setting. A blank or whitespace-only value falls
// back to "mentések" joined straight onto programDir, so programDir is expected to end with a
// delimiter.
QString AutomaticBackupFolder(const QString& programDir)
{
    QString folder;
    try {
        const TIniFile ini(programDir + QStringLiteral("QXMentes.ini"), TTextEncoding::Utf8);
        folder = ini.ReadString(QStringLiteral("TfrmMain"), QStringLiteral("editAutoSaveDirectory_Path"), QString()).trimmed();
    } catch (const Exception&) {
    }
    return folder.isEmpty() ? programDir + QStringLiteral("mentések") : folder;
}

// Each call builds a fresh runner, so no facts carry over from one run to the next.
int RunConsoleBackup(const TProgramEnvironment& environment, const QString& folder, QTextStream& out, QTextStream& err)
{
    return TConsoleBackup(environment, folder, out, err).Run();
}
