/*
 * Runs the windowless modes: RunConsoleMode builds a core application with standard input on
 * /dev/null, turns the arguments after the program name into a TCommand with Parse, and dispatches
 * on its mode. A parse error prints the reason and the usage to the error output. Help and version
 * print and end, and verify and the alert test run without the single-instance lock. Backup,
 * maintenance and restore first apply the stall limit from QXMentes.ini, send messages to the
 * error output with every question declined, and take the instance lock, and only then call their
 * console runners.
 */
#include "app/CommandLine.h"

#include "Version.h"
#include "app/InstanceLock.h"
#include "platform/firebird/IBClient.h"
#include "support/Alerts.h"
#include "support/BackupSafety.h"
#include "support/Locale.h"
#include "support/Msg.h"
#include "wizard/core/ConsoleRuns.h"
#include "wizard/core/ConsoleView.h"
#include "wizard/core/VerifyArchive.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

// Printed to standard output for --help and, after the reason, to the error output when parsing
// fails.
const QString kUsage = QStringLiteral(
    "Használat:\n"
    "  QXMentes --backup [MAPPA] [--yes]       mentés ablak nélkül (alapértelmezés: az automatikus mentések mappája)\n"
    "  QXMentes --maintenance [--yes]          karbantartás: mentés, majd visszaállítás\n"
    "  QXMentes --restore MENTÉS [--yes] [--password JELSZÓ]\n"
    "                                          visszaállítás archívumból (.zip) vagy mentési állományból (.gbk)\n"
    "  QXMentes --verify ARCHÍVUM [--trial-restore] [--password JELSZÓ]\n"
    "                                          egy archívum ellenőrzése (semmit nem változtat)\n"
    "  QXMentes --test-alert                   próba-riasztás a beállított csatornákon (e-mail, AlertCommand)\n"
    "  QXMentes --help                         ez a leírás\n"
    "  QXMentes --version                      a program verziója\n"
    "  QXMentes [FELHASZNÁLÓ VERZIÓ [CreateBackup]]   az ablakos program\n"
    "\n"
    "Ami adatbázist leállít vagy lecserél (karbantartás, visszaállítás, meglévő archívum felülírása),\n"
    "az csak a --yes kapcsolóval indul; nélküle a program leírja, mit tenne, és kilép (kód: 2).\n"
    "Kilépési kódok: 0 sikeres (a mentés elkészült és ellenőrzött), 1 sikertelen, 2 elutasítva vagy hibás\n"
    "parancssor, 3 a mentés elkészült és ellenőrzött, de egy utólagos lépés (második példány, régi mentések\n"
    "törlése, értesítés) nem sikerült, vagy a próba-visszaállítás nem futhatott le.\n");

enum class TMode { Backup, Maintenance, Restore, Verify, TestAlert, Help, Version };

struct TCommand {
    // Every command Parse returns has its mode set from the first argument, so nothing relies on
    // this default.
    TMode mode = TMode::Help;
    QString argument;   // the folder of a backup, the source of a restore
    bool yes = false;
    // Absent when --password was not given; a given but empty value still counts as present.
    std::optional<QString> password;   // --password of a restore
};

// The parsed command line, or the reason it is wrong.
std::optional<TCommand> Parse(const QStringList& arguments, QString& error)
{
    TCommand command;
    // value(0) yields an empty string for an empty list, which matches no option and is reported
    // as unknown.
    const QString first = arguments.value(0);
    if (first == QStringLiteral("--backup"))
        command.mode = TMode::Backup;
    else if (first == QStringLiteral("--maintenance"))
        command.mode = TMode::Maintenance;
    else if (first == QStringLiteral("--restore"))
        command.mode = TMode::Restore;
    else if (first == QStringLiteral("--help") || first == QStringLiteral("-h"))
        command.mode = TMode::Help;
    else if (first == QStringLiteral("--version"))
        command.mode = TMode::Version;
    else if (first == QStringLiteral("--verify"))
        command.mode = TMode::Verify;
    else if (first == QStringLiteral("--test-alert"))
        command.mode = TMode::TestAlert;
    else {
        error = QStringLiteral("Ismeretlen kapcsoló: ") + first;
        return std::nullopt;
    }
    // The archive check reads its own arguments.
    if (command.mode == TMode::Verify)
        return command;
    // Only Backup and Restore take a positional argument, and at most one; hasArgument catches a
    // second one.
    bool hasArgument = false;
    const QStringList rest = arguments.mid(1);
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString& argument = rest[i];
        if (argument == QStringLiteral("--password") && command.mode == TMode::Restore) {
            if (i + 1 >= rest.size()) {
                error = QStringLiteral("A --password után meg kell adni a jelszót.");
                return std::nullopt;
            }
            // The value is taken as it stands, even if it starts with '-', and a later --password
            // replaces an earlier one.
            command.password = rest[++i];
            continue;
        }
        // For --test-alert, --help or --version, a --yes falls through and is rejected below as an
        // option.
        if (argument == QStringLiteral("--yes") && (command.mode == TMode::Backup || command.mode == TMode::Maintenance ||
                                                    command.mode == TMode::Restore)) {
            command.yes = true;
            continue;
        }
        // An option where a folder or a file was expected is a mistake, not a name.
        if (argument.startsWith(QLatin1Char('-'))) {
            // So "--backup --password x" fails here on --password, which only --restore accepts.
            error = QStringLiteral("Ismeretlen vagy itt nem használható kapcsoló: ") + argument;
            return std::nullopt;
        }
        // Example: "--restore a.zip b.zip" fails on b.zip, and "--maintenance x" fails on x at
        // once.
        if (hasArgument || (command.mode != TMode::Backup && command.mode != TMode::Restore)) {
            error = QStringLiteral("Fölösleges argumentum: ") + argument;
            return std::nullopt;
        }
        command.argument = argument;
        hasArgument = true;
    }
    // A backup without a folder is accepted, but a restore has no default source.
    if (command.mode == TMode::Restore && !hasArgument) {
        error = QStringLiteral("A --restore után meg kell adni a visszaállítandó mentést.");
        return std::nullopt;
    }
    return command;
}

// The real executable's folder with links resolved, ending in '/', so that file names such as
// QXMentes.ini can be appended directly.
QString ProgramFolder()
{
    const QString path = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

}  // namespace

// Any first argument beginning with '-' counts, unknown ones included, so that Parse rejects them
// with the usage text instead of the window program starting.
bool IsConsoleMode(int argc, char* argv[])
{
    return argc >= 2 && argv[1][0] == '-';
}

int RunConsoleMode(int argc, char* argv[])
{
    // Last to go: the embedded engine shuts down while the process is still whole.
    const TIBClientShutdown firebird;
    // The embedded engine's restore asks on standard input when a backup file ends too
    // early; an unattended run must never wait on a terminal.
    if (std::freopen("/dev/null", "r", stdin) == nullptr)
        std::fclose(stdin);

    // No display, no desktop: the core application only, and nothing of the window is
    // ever made in these modes.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QXMentes"));
    ApplyHungarianFormats();
    QTextStream out(stdout);
    QTextStream err(stderr);

    QString error;
    // mid(1) drops the program name, so Parse sees the mode option first.
    const std::optional<TCommand> command = Parse(QCoreApplication::arguments().mid(1), error);
    if (!command) {
        err << error << Qt::endl << Qt::endl << kUsage << Qt::flush;
        return kExitRefused;
    }
    if (command->mode == TMode::Help) {
        out << kUsage << Qt::flush;
        return kExitDone;
    }
    if (command->mode == TMode::Version) {
        out << QStringLiteral("QXMentes ") << QStringLiteral(QX_VERSION_TEXT) << Qt::endl;
        return kExitDone;
    }
    // Checking an archive changes nothing: no guard against another instance is needed.
    if (command->mode == TMode::Verify)
        return RunVerify(QCoreApplication::arguments().mid(2), ProgramFolder(), out, err);
    // Like Verify, the alert test runs before the stall limit, the message sink and the lock are
    // set up.
    if (command->mode == TMode::TestAlert)
        return RunTestAlert(ProgramFolder(), out, err);
    // A database service that stops answering is given up after the operator's limit.
    ApplyServiceStallLimit(ReadBackupSafety(ProgramFolder() + QStringLiteral("QXMentes.ini")));

    // What would be a message box goes to the error output; a question is answered No.
    SetMsgSink(TMsgSink{[&err](TMsgKind kind, const QString& text) {
        // Returning false answers every question No, so an unattended run never goes ahead on a
        // confirmation.
        const bool isError = kind == TMsgKind::Error || kind == TMsgKind::PlainError;
        err << (isError ? QStringLiteral("Hiba: ") : QStringLiteral("Figyelmeztetés: ")) << ConsoleText(text) << Qt::endl;
        return false;
    }});

    QLockFile instanceLock(InstanceLockPath());
    instanceLock.setStaleLockTime(0);
    // A zero wait makes a second instance fail at once instead of blocking; the lock stays held
    // until instanceLock is destroyed when this function returns.
    if (!instanceLock.tryLock(0)) {
        err << QStringLiteral("Már egyszer el van indítva az Tarlom adatbázis-karbantartó; a művelet nem indult el.") << Qt::endl;
        return kExitFailed;
    }

    TProgramEnvironment environment;
    environment.programDir = ProgramFolder();
    switch (command->mode) {
    case TMode::Backup: {
        // A relative folder is made absolute against the current directory; when no folder was
        // given, an empty string is passed on.
        const QString folder = command->argument.isEmpty() ? QString() : QFileInfo(command->argument).absoluteFilePath();
        return RunConsoleBackup(environment, folder, command->yes, out, err);
    }
    case TMode::Maintenance:
        return RunConsoleMaintenance(environment, command->yes, out, err);
    case TMode::Restore:
        return RunConsoleRestore(environment, command->argument, command->yes, command->password, out, err);
    // Already returned above; listed so that every enumerator has a case.
    case TMode::Verify:
    case TMode::TestAlert:
    case TMode::Help:
    case TMode::Version:
        break;
    }
    return kExitDone;
}
