/*
 * Command-line entry points for backup, maintenance and restore. Each builds a TConsoleView over
 * the two streams and a TConsoleEngine that finds the installation. It then hands a request to the
 * shared run function and maps the outcome onto the kExit codes. Maintenance and restore go
 * through Refuse unless yes is set, and a backup also leaves its alert in "QXMentes.ini" through
 * MarkForTheWindow. The view's error count decides whether the reason of a failure is printed once
 * more at the end.
 */
#include "wizard/core/ConsoleRuns.h"

#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/firebird/IBDatabase.h"
#include "support/BackupLog.h"
#include "support/Paths.h"
#include "wizard/core/BackupAlert.h"
#include "wizard/core/BackupRun.h"
#include "wizard/core/ConsoleView.h"
#include "wizard/core/MaintenanceRun.h"
#include "wizard/core/RestoreRun.h"

#include <QFileInfo>

namespace {

// The engine of a command-line run: the installation as the window would find it.
class TConsoleEngine {
public:
    // The engine's reports go to the view's Tell. DiscoverEnvironment runs at once, so FDatabases
    // and the paths are ready when the run functions read them. The view is held by reference, and
    // every caller declares it before the engine.
    TConsoleEngine(const TProgramEnvironment& environment, TOperationView& view) : m_engine(environment, m_database)
    {
        m_database.Params = {QStringLiteral("user_name=qxuser"), QStringLiteral("password=quorbanti"), QStringLiteral("lc_ctype=WIN1250")};
        m_database.SQLDialect = 1;
        m_database.LoginPrompt = false;
        m_engine.Report = [&view](TMsgKind kind, const QString& text) { view.Tell(kind, text); };
        m_engine.DiscoverEnvironment();
    }
    // Both operators give the caller the wrapped engine, so engine->FDatabases reads the engine's
    // member.
    TQXEngine& operator*() { return m_engine; }
    TQXEngine* operator->() { return &m_engine; }

private:
    TIBDatabase m_database;
    TQXEngine m_engine;
};

QString DatabaseList(const QStringList& databases)
{
    // For example {"a.gdb", "b.gdb"} gives "a.gdb, b.gdb"; an empty list gives the fixed "not
    // found" text.
    return databases.isEmpty() ? QStringLiteral("(nem található adatbázis)") : databases.join(QStringLiteral(", "));
}

// Says on out what the run would do and on err the same command with " --yes" added, then returns
// kExitRefused (2) without touching anything.
int Refuse(QTextStream& out, QTextStream& err, const QString& what, const QString& command)
{
    out << ConsoleText(what) << Qt::endl;
    err << QStringLiteral("A művelet adatot cserél le vagy állít le, ezért csak a --yes kapcsolóval indul: ") << command
        << QStringLiteral(" --yes") << Qt::endl
        << QStringLiteral("Semmi nem változott.") << Qt::endl;
    return kExitRefused;
}

// A command-line backup that failed or left a warning also leaves the window's mark:
// whoever opens the window next is told.
void MarkForTheWindow(const QString& programDir, const TBackupOutcome& outcome)
{
    // At most one alert per run, chosen in this order: not completed, check failed, check not run,
    // second copy failed. A cancelled run, or one with only retention or log failures, leaves
    // none.
    const TBackupFacts& facts = outcome.facts;
    const TAftercareResult& result = outcome.aftercare;
    QString what;
    QString reason;
    if (facts.cancelled)
        return;
    if (!facts.completed) {
        what = kAlertCommandLineFailed;
        reason = facts.failure;
    } else if (!result.checkFailure.isEmpty()) {
        what = kAlertCheckFailed;
        reason = result.checkFailure;
    } else if (!result.checkNotRun.isEmpty()) {
        what = kAlertCheckNotRun;
        reason = result.checkNotRun;
    } else if (!result.copyFailure.isEmpty()) {
        what = kAlertSecondCopyFailed;
        reason = result.copyFailure;
    } else {
        return;
    }
    const QString ini = programDir + QStringLiteral("QXMentes.ini");
    try {
        // Reads the existing alert, adds this run's entry under its start time, and writes it
        // back.
        WriteBackupAlert(ini, AddToBackupAlert(ReadBackupAlert(ini), facts.started, what, reason));
    } catch (const Exception&) {
        // The run's own output has said it.
    }
}

}  // namespace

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

int RunConsoleBackup(const TProgramEnvironment& environment, const QString& folder, bool yes, QTextStream& out, QTextStream& err)
{
    TConsoleView view(out, err, yes);
    TConsoleEngine engine(environment, view);
    // The backup name is made before Snapshot supplies the request's settings.
    engine->MakeBackupName();
    TBackupRequest request;
    request.settings = engine->Snapshot();
    request.kind = TBackupKind::Headless;
    // An empty folder means the automatic folder, even on a client machine where only the note
    // below is printed.
    request.folder = folder.isEmpty() ? AutomaticBackupFolder(environment.programDir) : folder;
    if (!engine->FServerMachine && !folder.isEmpty())
        out << QStringLiteral("Ügyfélgépen a mentési állományok a kiszolgálón maradnak; a megadott mappa nem kap semmit.") << Qt::endl;

    const TBackupOutcome outcome = RunBackup(request, view);
    // The alert is written before the exit code is chosen, so every kind of ending leaves it.
    MarkForTheWindow(environment.programDir, outcome);
    if (!outcome.facts.completed) {
        // The reason was told as it happened; said once more only when it was not.
        err << QStringLiteral("A mentés nem sikerült!") << Qt::endl;
        // Errors() counts only the error messages told through the view. At zero the reason was
        // never printed, so it is printed here.
        if (view.Errors() == 0)
            err << ConsoleText(outcome.facts.failure) << Qt::endl;
        return kExitFailed;
    }
    const TAftercareResult& result = outcome.aftercare;
    // A failed check returns kExitFailed with no line of its own here.
    if (!result.checkFailure.isEmpty())
        return kExitFailed;
    if (!result.logFailure.isEmpty())
        err << QStringLiteral("Figyelmeztetés: ") << ConsoleText(result.logFailure) << Qt::endl;
    out << (outcome.facts.archived ? QStringLiteral("A mentés elkészült: ") + outcome.archivePath : QStringLiteral("A mentés elkészült."))
        << Qt::endl;
    // Made and checked; what followed it is told above, and systemd sees it.
    const bool followUpFailed = !result.copyFailure.isEmpty() || !result.retentionFailure.isEmpty() || !result.checkNotRun.isEmpty() ||
                                !outcome.notRemoved.isEmpty() || !outcome.alertFailure.isEmpty();
    return followUpFailed ? kExitFollowUpFailed : kExitDone;
}

int RunConsoleMaintenance(const TProgramEnvironment& environment, bool yes, QTextStream& out, QTextStream& err)
{
    TConsoleView view(out, err, yes);
    TConsoleEngine engine(environment, view);
    // The ini is checked after the engine is built, so discovery has already run, but before any
    // refusal or change.
    if (!QFileInfo::exists(environment.programDir + QStringLiteral("Tarlom.ini"))) {
        err << QStringLiteral("Nincs meg az Tarlom.ini fájl!\nAz adatbázis-karbantartás funkció nem működik!") << Qt::endl;
        return kExitFailed;
    }
    // Without yes, the refusal lists every database that would be shut down, backed up and
    // restored.
    if (!yes) {
        return Refuse(out, err,
                      QStringLiteral("A karbantartás egyfelhasználós módba állítaná, lementené, majd a mentésből visszaállítaná ezeket az "
                                     "adatbázisokat: ") + DatabaseList(engine->FDatabases) +
                          QStringLiteral(" (") + engine->FDatabaseDir + QStringLiteral("). A bejelentkezett felhasználókat kiléptetné."),
                      QStringLiteral("QXMentes --maintenance"));
    }
    TMaintenanceRequest request;
    request.settings = engine->Snapshot();
    const TMaintenanceOutcome outcome = RunMaintenance(request, view);
    if (outcome.record.result == TOperationResult::Success) {
        out << QStringLiteral("A karbantartás elkészült.") << Qt::endl;
        return kExitDone;
    }
    err << QStringLiteral("A karbantartás nem sikerült!") << Qt::endl;
    if (view.Errors() == 0)
        err << ConsoleText(outcome.record.error) << Qt::endl;
    return kExitFailed;
}

int RunConsoleRestore(const TProgramEnvironment& environment, const QString& source, bool yes, const std::optional<QString>& password,
                      QTextStream& out, QTextStream& err)
{
    TConsoleView view(out, err, yes);
    // Set before the engine is built, so AskPassword can answer with it during the run.
    if (password)
        view.SetPassword(*password);
    TConsoleEngine engine(environment, view);
    TRestoreRequest request;
    QStringList files;
    // On the server machine the source must be an existing file, and its absolute path is
    // restored.
    if (engine->FServerMachine) {
        const QFileInfo info(source);
        if (!info.isFile()) {
            err << QStringLiteral("A visszaállítandó mentés nem található: ") << source << Qt::endl;
            return kExitRefused;
        }
        request.chosenPath = info.absoluteFilePath();
    } else {
        // A client machine restores a run of the backup log: the one that holds the file.
        QStringList lines;
        BackupLogLines(engine->FBackupLog, lines);
        for (const QString& line : std::as_const(lines)) {
            BackupLogFiles(line, engine->FBackupLog, files);
            if (files.contains(source, Qt::CaseInsensitive))
                break;
            files.clear();
        }
        if (files.isEmpty()) {
            err << QStringLiteral("A(z) ") << source << QStringLiteral(" mentés nincs a mentési naplóban (") << engine->BackupLogPath()
                << QStringLiteral(").") << Qt::endl;
            return kExitRefused;
        }
        request.chosenLogFiles = files;
    }
    // The refusal comes only after the source was found, so a wrong source gets its own message
    // with the same exit code.
    if (!yes) {
        return Refuse(out, err,
                      QStringLiteral("A visszaállítás a(z) ") + source + QStringLiteral(" mentésből felülírná a(z) ") + engine->FDatabaseDir +
                          QStringLiteral(" könyvtár adatbázisait (jelenleg: ") + DatabaseList(engine->FDatabases) +
                          QStringLiteral("); előtte biztonsági másolat készülne róluk."),
                      QStringLiteral("QXMentes --restore ") + source);
    }
    // The settings are captured only once the run is confirmed.
    request.settings = engine->Snapshot();
    const TRestoreOutcome outcome = RunRestore(request, view);
    if (outcome.record.result == TOperationResult::Success) {
        out << QStringLiteral("A visszaállítás elkészült.") << Qt::endl;
        return kExitDone;
    }
    err << QStringLiteral("A visszaállítás nem sikerült!") << Qt::endl;
    if (view.Errors() == 0)
        err << ConsoleText(outcome.record.error) << Qt::endl;
    return kExitFailed;
}
