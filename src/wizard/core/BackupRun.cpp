#include "wizard/core/BackupRun.h"

#include "platform/Clock.h"
#include "platform/DurableFile.h"
#include "platform/Exceptions.h"
#include "platform/Host.h"
#include "platform/Zip.h"
#include "platform/firebird/IBServices.h"
#include "support/BackupLog.h"
#include "support/BackupNames.h"
#include "support/Paths.h"
#include "support/Alerts.h"
#include "support/ConnectFailure.h"
#include "support/RestoreFlag.h"
#include "platform/firebird/IBDatabase.h"
#include "wizard/core/CutOffRuns.h"
#include "wizard/core/RunEngine.h"
#include "wizard/core/SafetyCopies.h"
#include "wizard/core/TrialRestore.h"
#include "wizard/core/ServerDatabases.h"

#include <QDateTime>
#include <QDir>
#include <QStorageInfo>
#include <QFileInfo>
#include <memory>
#include <unistd.h>

namespace {

const QString kExistsQuestion = QStringLiteral("Az állomány már létezik.\rFelül kívánja írni?");
const QString kNothingToBackUp = QStringLiteral("Nem található menthető adatbázis.");

// A run never takes more than an hour's worth of later stamps.
constexpr int kMaxLaterMinutes = 60;

QString ShutdownModeText(int mode)
{
    switch (mode) {
    case 1:
        return QStringLiteral("többfelhasználós leállítás");
    case 2:
        return QStringLiteral("egyfelhasználós leállítás");
    case 3:
        return QStringLiteral("teljes leállítás");
    default:
        break;
    }
    return QStringLiteral("leállítási mód: %1").arg(mode);
}

QString LogKind(TBackupKind kind)
{
    switch (kind) {
    case TBackupKind::Automatic:
        return kOpAutomaticBackup;
    case TBackupKind::CommandLine:
        return kOpCommandLineBackup;
    case TBackupKind::Headless:
        return kOpHeadlessBackup;
    case TBackupKind::Manual:
    case TBackupKind::Maintenance:
        break;
    }
    return kOpBackup;
}

// Why no database was found, in the operator's words: the server cannot be reached,
// the login was refused, the file is missing or does not open. One attempt more on the
// main database tells which.
QString NothingFoundBecause(TQXEngine& engine)
{
    try {
        TIBDatabase database;
        database.DatabaseName = engine.FDatabasePath;
        database.Params = engine.IBDatabase().Params;
        database.LoginPrompt = false;
        database.SQLDialect = 1;
        database.Open();
        database.Close();
    } catch (const EIBError& error) {
        QString user;
        for (const QString& line : engine.IBDatabase().Params) {
            if (line.startsWith(QStringLiteral("user_name="), Qt::CaseInsensitive))
                user = line.mid(10);
        }
        return kNothingToBackUp + QLatin1Char('\r') + ConnectFailureMessage(error, engine.FDatabasePath, user);
    } catch (const Exception&) {
    }
    return kNothingToBackUp;
}

class TBackupRunner {
public:
    TBackupRunner(const TBackupRequest& request, TOperationView& view)
        : m_request(request), m_view(view), m_engine(request.settings, view),
          m_maintenance(request.kind == TBackupKind::Maintenance)
    {
        m_outcome.facts.kind = LogKind(request.kind);
        m_outcome.facts.started = Now();
        m_outcome.facts.clock.start();
    }

    TBackupOutcome Run();

private:
    void Prepare();
    void BackUp();
    void FinishCutOffFirst();
    void CheckRoomBeforeBackup();
    void CheckNothingHalfMade();
    void BackUpDatabase(const QString& name);
    void CheckExistingTarget(const QString& backupFile);
    bool Pack();
    void RemoveBackupFiles();
    void WriteRecord();
    void Aftercare();
    void Alert();
    void Fail(const std::exception& error);

    const TBackupRequest& m_request;
    TOperationView& m_view;
    TRunEngine m_engine;
    bool m_maintenance;
    TBackupOutcome m_outcome;
    bool m_packed = false;
    QString m_packFailure;
    std::unique_ptr<TZipPacker> m_packer;
};

TBackupOutcome TBackupRunner::Run()
{
    TBackupFacts& facts = m_outcome.facts;
    bool prepared = false;
    try {
        if (!m_maintenance)
            FinishCutOffFirst();
        Prepare();
        prepared = true;
        BackUp();
        // A failed packing was told, and the run went on to its record.
        facts.completed = m_packFailure.isEmpty();
        if (!facts.completed)
            facts.failure = m_packFailure;
    } catch (const std::exception& error) {
        if (prepared) {
            Fail(error);
        } else {
            m_outcome.preparationFailure = ErrorMessageOf(error);
            facts.failure = m_outcome.preparationFailure;
        }
    }
    facts.databases = m_engine->FDatabases;
    facts.backupFiles = m_outcome.madeFiles;
    facts.archivePath = m_outcome.archivePath;
    facts.archived = m_packed;
    m_outcome.backupName = m_engine->FBackupName;
    if (!m_maintenance) {
        Aftercare();
        Alert();
    }
    return m_outcome;
}

void TBackupRunner::Prepare()
{
    TQXEngine& engine = *m_engine;
    const bool server = engine.FServerMachine;
    const bool chosenArchive = m_request.kind == TBackupKind::Manual || m_request.kind == TBackupKind::CommandLine;
    const QString archiveFolder = server && !m_maintenance && !chosenArchive ? IncludeTrailingPathDelimiter(m_request.folder) : QString();

    if (!engine.FBackupName.isEmpty() && !engine.FDatabases.isEmpty()) {
        const QString taken = engine.FBackupName;
        try {
            engine.FBackupName = FreeBackupName(engine, taken, archiveFolder);
        } catch (const std::exception&) {
            // The server cannot be asked: the backup itself will say why.
        }
    }
    if (server && !m_maintenance) {
        if (chosenArchive) {
            QString archive = m_request.archivePath;
            // The proposed archive carries the run's name: it follows the free one.
            const QString proposed = m_request.settings.backupName + QStringLiteral(".zip");
            if (ExtractFileNameOS(archive) == proposed && engine.FBackupName != m_request.settings.backupName)
                archive = archive.left(archive.size() - proposed.size()) + engine.FBackupName + QStringLiteral(".zip");
            m_outcome.archivePath = archive;
        } else {
            m_outcome.archivePath = archiveFolder + engine.FBackupName + QStringLiteral(".zip");
        }
        const QString folder = ExtractFolder(m_outcome.archivePath);
        // The operator's chosen archive gets its folder made. An automatic or
        // command-line target must be there already (an unmounted share must not turn
        // into a local folder), except "mentések" beside the program.
        const bool defaultFolder = QDir::cleanPath(folder) == QDir::cleanPath(engine.ProgramDir() + QStringLiteral("mentések"));
        if (!folder.isEmpty() && !QFileInfo(folder).isDir() && !chosenArchive && !defaultFolder)
            throw EInOutError(QStringLiteral("A(z) %1 mentési könyvtár nem létezik (nincs felcsatolva?), ezért a mentés nem indult el.").arg(folder));
        if (!folder.isEmpty() && !QFileInfo(folder).isDir() && !QDir().mkpath(folder))
            throw EInOutError(QStringLiteral("A(z) %1 könyvtár nem hozható létre!").arg(folder));
    }

    QString place = m_outcome.archivePath;
    if (!server && !engine.FDatabases.isEmpty()) {
        const QString first = engine.FDatabases.first();
        place = ExtractFolder(DatabaseBackupFileName(engine, first, engine.FDatabaseDir + first));
    }
    m_view.Place(m_maintenance ? QStringLiteral("Adatbázis könyvtára: ") + engine.FDatabaseDir
                               : QStringLiteral("Biztonsági mentés helye: ") + place);
    m_view.Gauge(-1);
}

void TBackupRunner::FinishCutOffFirst()
{
    // A run of this machine that was cut off is finished first; the databases it had
    // shut down are looked for again.
    TQXEngine& engine = *m_engine;
    bool recovered = false;
    if (!FinishCutOffRun(engine, m_view, &recovered))
        throw Exception(QStringLiteral("Egy megszakadt visszaállítás vagy karbantartás befejezése függőben van."));
    if (recovered) {
        engine.ChooseLogin();
        engine.FindDatabases();
    }
}

void TBackupRunner::CheckNothingHalfMade()
{
    TQXEngine& engine = *m_engine;
    // While another machine's restore or maintenance replaces the databases, they are
    // no set.
    const QString serverIni = engine.FNetDir + QStringLiteral("TarlomServer.ini");
    const TRestoreFlag flag = ReadRestoreFlag(serverIni, Now(), GetLocalHostName());
    if (flag.state == TRestoreFlagState::Running)
        throw Exception(QStringLiteral("A mentés most nem készülhet el:\r") + RestoreFlagText(flag));
    if (flag.state == TRestoreFlagState::Stale)
        m_view.Tell(TMsgKind::Warning, RestoreFlagText(flag));

    // Every product database whose file is there goes into the backup, whole and online:
    // none is left out unsaid, and none is taken half-made or shut down.
    const QStringList params = engine.IBDatabase().Params;
    const QString server = ExtractServerName(engine.FDatabaseDir);
    QStringList problems;
    QStringList whole;
    for (const QString& name : ProductDatabaseNames()) {
        const QString path = engine.FDatabaseDir + name;
        const TDatabaseFacts facts = ExamineDatabase(path, params);
        if (facts.opened && facts.shutdownMode == 0) {
            whole << name;
            continue;
        }
        const bool exists = engine.FServerMachine ? LocalPathTaken(ExtractLocalPath(path)) : !facts.missing;
        if (!exists || (facts.missing && engine.FServerMachine)) {
            // Found at the start, gone now: said, not left out.
            if (engine.FDatabases.contains(name))
                problems << QStringLiteral("  - ") + name + QStringLiteral(": nem található (") + facts.error.section(QLatin1Char('\n'), 0, 0) +
                                QLatin1Char(')');
            continue;
        }
        if (facts.opened)
            problems << QStringLiteral("  - ") + name + QStringLiteral(": leállított állapotban van (") + ShutdownModeText(facts.shutdownMode) +
                            QLatin1Char(')');
        else
            problems << QStringLiteral("  - ") + name + QStringLiteral(": nem nyitható meg (") + facts.error.section(QLatin1Char('\n'), 0, 0) +
                            QLatin1Char(')');
    }
    if (!problems.isEmpty())
        throw Exception(QStringLiteral("Nem minden adatbázis ép és elérhető, ezért a mentés nem készült el:\r") + problems.join(QLatin1Char('\r')));
    if (!whole.isEmpty())
        engine.FDatabases = whole;
}

void TBackupRunner::CheckRoomBeforeBackup()
{
    // Before any backup service starts: the archive's folder must take files and have
    // room for the archive, and the database folder for the backup files, so that a
    // full or read-only target is known now and not after every database was backed up.
    TQXEngine& engine = *m_engine;
    if (!engine.FServerMachine || m_maintenance)
        return;
    qint64 databases = 0;
    for (const QString& name : std::as_const(engine.FDatabases))
        databases += QFileInfo(ExtractLocalPath(engine.FDatabaseDir + name)).size();
    const QString folder = ExtractFolder(m_outcome.archivePath);
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        throw EInOutError(QStringLiteral("A(z) %1 mentési könyvtár nem írható, ezért a mentés nem indult el.").arg(folder));
    // A backup file is no larger than its database; the archive deflates it to about a
    // fifth, but half is asked for, with a reserve.
    constexpr qint64 kReserve = 16 * 1024 * 1024;
    const auto check = [](const QString& where, qint64 needed, const QString& what) {
        const QStorageInfo storage(where);
        if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < needed)
            throw EInOutError(QStringLiteral("Nincs elég hely %1 (%2): kb. %3 MB kellene, %4 MB szabad. A mentés nem indult el.")
                                  .arg(what, where)
                                  .arg(needed / (1024 * 1024))
                                  .arg(storage.bytesAvailable() / (1024 * 1024)));
    };
    check(folder, databases / 2 + kReserve, QStringLiteral("a mentés könyvtárában"));
    check(ExtractFolder(ExtractLocalPath(engine.FDatabasePath)), databases + kReserve, QStringLiteral("az adatbázisok mellett a mentési állományoknak"));
}

void TBackupRunner::BackUp()
{
    TQXEngine& engine = *m_engine;
    // No database found (server unreachable, files missing) is a failed backup: an
    // archive of the product files alone, a log entry or a record would pass for one.
    if (engine.FDatabases.isEmpty())
        throw Exception(NothingFoundBecause(engine));
    if (!m_maintenance) {
        CheckNothingHalfMade();
        CheckRoomBeforeBackup();
    }
    for (const QString& name : std::as_const(engine.FDatabases))
        BackUpDatabase(name);

    if (engine.FServerMachine) {
        // The backup files go only once they are safe in the archive; after a failed
        // packing they stay beside the databases.
        if (!m_maintenance && Pack())
            RemoveBackupFiles();
    } else {
        engine.FBackupLog.append(m_outcome.madeFiles);
        engine.SaveBackupLog();
        m_outcome.logWritten = true;
        m_outcome.backupLog = engine.FBackupLog;
        m_outcome.backupLogAsLoaded = engine.BackupLogAsLoaded();
    }
    if (!m_maintenance)
        WriteRecord();
}

void TBackupRunner::BackUpDatabase(const QString& name)
{
    TQXEngine& engine = *m_engine;
    const QString caption = name + QStringLiteral(" mentése");
    m_view.Row(caption, TStepState::Running);

    const QString connectionPath = engine.FDatabaseDir + name;
    const QString backupFile = ExtractLocalPath(DatabaseBackupFileName(engine, name, connectionPath));
    CheckExistingTarget(backupFile);
    // On the server machine each backup file is packed while the server writes it.
    if (engine.FServerMachine && !m_maintenance) {
        if (!m_packer)
            m_packer = std::make_unique<TZipPacker>(
                m_outcome.archivePath, QStringList{engine.FNetDir + QStringLiteral("tarlom.reg"), engine.FNetDir + QStringLiteral("avconfig_*.ini")});
        m_packer->Follow(backupFile);
    }

    // A service of its own for every database, set from the run's values alone.
    TIBBackupService service;
    service.LoginPrompt = false;
    service.Verbose = true;
    service.BlockingFactor = 0;
    service.Params = engine.ServiceLoginParams();
    service.BackupFile = QStringList{backupFile};
    service.Protocol = engine.FServerMachine ? TProtocol::Local : TProtocol::TCP;
    service.ServerName = ServiceServerName(engine.FServerMachine, connectionPath);
    service.DatabaseName = ExtractLocalPath(connectionPath);

    const QDateTime started = QDateTime::currentDateTimeUtc();
    // What the server wrote of each table: the trial restore's reference.
    TBackupRecordCounts counts;
    service.RunAttached([&](const QString& line) {
        counts.Add(line);
        m_view.Line(QStringLiteral("Mentés: ") + line);
    });
    m_outcome.facts.recordCounts.insert(name, counts.Counts());
    // On another machine the server's disk cannot be seen: its word is taken.
    if (engine.FServerMachine)
        CheckBackupFileWritten(backupFile, started);
    if (m_packer)
        m_packer->Complete(backupFile);

    m_view.Row(caption, TStepState::Done);
    m_outcome.madeFiles.append(backupFile);
}

void TBackupRunner::CheckExistingTarget(const QString& backupFile)
{
    TQXEngine& engine = *m_engine;
    if (engine.FServerMachine) {
        // A maintenance run makes no archive: an archive of the same name is none of its
        // business, and deleting it would lose a backup.
        if (m_maintenance || !QFileInfo(m_outcome.archivePath).isFile())
            return;
        if (!m_view.Ask(kExistsQuestion))
            throw EAbort();
        RemoveFile(m_outcome.archivePath);
    } else if (engine.FBackupLog.contains(backupFile, Qt::CaseInsensitive)) {
        // The server writes over the file.
        if (!m_view.Ask(kExistsQuestion))
            throw EAbort();
    }
}

bool TBackupRunner::Pack()
{
    const QString caption = ExtractFileNameOS(m_outcome.archivePath) + QStringLiteral(" fájlba tömörítés");
    m_view.Row(caption, TStepState::Running);
    // The product's files and the backup files went into the packing with the first
    // database; what is left of it is done here.
    m_view.Line(QString());
    m_view.Gauge(0);
    try {
        m_packer->Finish([this](double, double archive) { m_view.Gauge(archive); });
    } catch (const std::exception& error) {
        // Said at once; the run goes on to its record, as after any packing.
        m_packer.reset();
        m_view.Gauge(-1);
        m_view.Row(caption, TStepState::Failed);
        // Its backup files go too: night after night they would fill the database's
        // disk. The message says what went and what stayed.
        RemoveBackupFiles();
        QString files = QStringLiteral("\rA mentési állományokat a program törölte.");
        if (!m_outcome.notRemoved.isEmpty())
            files = QStringLiteral("\rEzek a mentési állományok megmaradtak:\r") + m_outcome.notRemoved;
        m_view.Tell(TMsgKind::Error, QStringLiteral("Hiba történt a tömörítés közben!\r") + ErrorMessageOf(error) + files);
        m_packFailure = QStringLiteral("Hiba történt a tömörítés közben: ") + ErrorMessageOf(error);
        return false;
    }
    m_view.Gauge(-1);
    m_view.Row(caption, TStepState::Done);
    m_packed = true;
    return true;
}

void TBackupRunner::RemoveBackupFiles()
{
    // The backup files go only once they are safe in the archive. One that stays is
    // said, not hidden: it fills the database's disk.
    QStringList stayed;
    for (const QString& file : std::as_const(m_outcome.madeFiles)) {
        try {
            RemoveFile(file);
        } catch (const Exception& error) {
            stayed << error.Message();
        }
    }
    if (!stayed.isEmpty())
        m_outcome.notRemoved = stayed.join(QLatin1Char('\r'));
}

void TBackupRunner::WriteRecord()
{
    const TQXEngine& engine = *m_engine;
    try {
        WriteBackupRecord(engine.FNetDir + QStringLiteral("TarlomServer.ini"), Now(), GetLocalHostName(),
                          engine.Environment().arguments.value(0));
    } catch (const std::exception& error) {
        m_view.Tell(TMsgKind::Error, QStringLiteral("Hiba történt a jelentés rögzítése közben!\r") + ErrorMessageOf(error));
    }
}

void TBackupRunner::Fail(const std::exception& error)
{
    // No archive of a failed run: its packing is given up.
    m_packer.reset();
    m_view.Gauge(-1);
    TBackupFacts& facts = m_outcome.facts;
    facts.failure = ErrorMessageOf(error);
    facts.cancelled = dynamic_cast<const EAbort*>(&error) != nullptr;
    if (facts.cancelled)
        m_view.Tell(TMsgKind::Error, QStringLiteral("A mentési folyamat megszakadt!\r") + facts.failure);
    else
        m_view.Tell(TMsgKind::Error, QStringLiteral("Hiba történt az adatbázis mentése közben!\r") + facts.failure);
}

void TBackupRunner::Aftercare()
{
    TBackupFacts finished = m_outcome.facts;
    // An automatic archive joins the automatic archives of its folder.
    const bool automatic = m_request.kind == TBackupKind::Automatic || m_request.kind == TBackupKind::Headless;
    if (automatic && finished.archived)
        finished.automaticFolder = ExtractFolder(finished.archivePath);
    if (!m_outcome.notRemoved.isEmpty())
        finished.failure = QStringLiteral("A mentési állományok nem törölhetők: ") + m_outcome.notRemoved;

    TAftercareView view;
    view.progress = [this](const QString& caption, TStepState state) { m_view.Row(caption, state); };
    view.serverLine = [this](const QString& line) { m_view.Line(kTrialRestoreRow + QStringLiteral(": ") + line); };
    m_outcome.aftercare = FinishBackup(*m_engine, finished, view);

    // The automatic backup tells through its alert mark (the window raises it); the
    // others tell at once.
    if (m_request.kind == TBackupKind::Automatic)
        return;
    const TAftercareResult& result = m_outcome.aftercare;
    if (!result.checkFailure.isEmpty())
        m_view.Tell(TMsgKind::Error, QStringLiteral("A mentés ellenőrzése hibát talált, a mentés nem használható!\r") + result.checkFailure +
                                         (result.archivePath.isEmpty() ? QString() : QStringLiteral("\rAz archívum neve: ") + result.archivePath));
    if (!result.checkNotRun.isEmpty())
        m_view.Tell(TMsgKind::Warning, kTrialNotRun + result.checkNotRun);
    if (!result.retentionFailure.isEmpty())
        m_view.Tell(TMsgKind::Warning, QStringLiteral("A régi mentések törlése nem sikerült teljesen:\r") + result.retentionFailure);
    if (!result.copyFailure.isEmpty())
        m_view.Tell(TMsgKind::Warning, QStringLiteral("A mentés második példánya nem készült el!") + QLatin1Char('\r') + result.copyFailure);
    if (!m_outcome.notRemoved.isEmpty() && m_outcome.facts.completed)
        m_view.Tell(TMsgKind::Warning, QStringLiteral("A mentés elkészült, de a mentési állományok nem törölhetők:\r") + m_outcome.notRemoved);
}

}  // namespace

void TBackupRunner::Alert()
{
    // Whoever is away from the screen hears of a backup that failed or left a warning:
    // one message, from the window and the command line alike. An alert that cannot be
    // sent is logged and said; it never fails the backup.
    const TBackupFacts& facts = m_outcome.facts;
    const TAftercareResult& result = m_outcome.aftercare;
    TAlert alert;
    alert.operation = facts.kind;
    alert.time = facts.started;
    if (facts.cancelled)
        return;
    if (!facts.completed) {
        alert.kind = TAlertKind::Failed;
        alert.reason = facts.failure;
    } else if (!result.checkFailure.isEmpty()) {
        alert.kind = TAlertKind::Failed;
        alert.reason = QStringLiteral("A mentés ellenőrzése hibát talált: ") + result.checkFailure;
    } else if (!result.checkNotRun.isEmpty() || !result.copyFailure.isEmpty() || !result.retentionFailure.isEmpty() ||
               !m_outcome.notRemoved.isEmpty()) {
        alert.kind = TAlertKind::Warning;
        QStringList reasons;
        if (!result.checkNotRun.isEmpty())
            reasons << kTrialNotRun + result.checkNotRun;
        if (!result.copyFailure.isEmpty())
            reasons << QStringLiteral("A mentés második példánya nem készült el: ") + result.copyFailure;
        if (!result.retentionFailure.isEmpty())
            reasons << QStringLiteral("A régi mentések törlése nem sikerült: ") + result.retentionFailure;
        if (!m_outcome.notRemoved.isEmpty())
            reasons << QStringLiteral("A mentési állományok nem törölhetők: ") + m_outcome.notRemoved;
        alert.reason = reasons.join(QLatin1Char('\r'));
    } else {
        return;
    }
    const TAlertResult sent = SendBackupAlert(m_engine->ProgramDir(), alert);
    if (!sent.Ok()) {
        m_outcome.alertFailure = sent.ErrorText();
        m_view.Tell(TMsgKind::Warning, QStringLiteral("A riasztás nem ment el:\r") + m_outcome.alertFailure);
    }
}

QString FreeBackupName(TQXEngine& engine, const QString& name, const QString& archiveFolder)
{
    QStringList log = engine.FBackupLog;
    // The log as it is now: another machine may have written it since it was read.
    try {
        log += LoadBackupLog(engine.BackupLogPath());
    } catch (const Exception&) {
        // What was read at start is all that is known.
    }
    const QString server = ExtractServerName(engine.FDatabaseDir);
    const QStringList params = engine.IBDatabase().Params;
    const auto taken = [&](const QString& backupName) {
        if (!archiveFolder.isEmpty() && LocalPathTaken(archiveFolder + backupName + QStringLiteral(".zip")))
            return true;
        for (const QString& database : std::as_const(engine.FDatabases)) {
            const QString file = DatabaseBackupFileNameFor(database, engine.FDatabaseDir + database, backupName);
            if (log.contains(file, Qt::CaseInsensitive))
                return true;
            // The server machine sees its disk; a client machine asks the server.
            if (engine.FServerMachine ? LocalPathTaken(file) : ServerFileExists(server + QLatin1Char(':') + file, params))
                return true;
        }
        return false;
    };
    QString free = name;
    for (int minutes = 0; minutes < kMaxLaterMinutes && taken(free); ++minutes)
        free = BackupNameOfNextMinute(free);
    return free;
}

QString BackupKindName(TBackupKind kind) { return LogKind(kind); }

TBackupOutcome RunBackup(const TBackupRequest& request, TOperationView& view)
{
    return TBackupRunner(request, view).Run();
}
