#include "app/HeadlessBackup.h"

#include "app/InstanceLock.h"
#include "platform/firebird/IBClient.h"
#include "support/Locale.h"
#include "support/Msg.h"
#include "wizard/core/ConsoleBackup.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QTextStream>

#include <cstdio>
#include <cstring>

namespace {

const char* const kOption = "--backup";

QString ProgramFolder()
{
    const QString path = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

}  // namespace

bool IsHeadlessBackup(int argc, char* argv[])
{
    return argc >= 2 && std::strcmp(argv[1], kOption) == 0;
}

int RunHeadlessBackup(int argc, char* argv[])
{
    // Last to go: the embedded engine shuts down while the process is still whole.
    const TIBClientShutdown firebird;
    // The embedded engine's restore asks on standard input when a backup file ends too
    // early; an unattended run must never wait on a terminal.
    if (std::freopen("/dev/null", "r", stdin) == nullptr)
        std::fclose(stdin);

    // No display, no desktop: the core application only, and nothing of the window is
    // ever made in this mode.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QXMentes"));
    ApplyHungarianFormats();
    QTextStream out(stdout);
    QTextStream err(stderr);

    const QStringList arguments = QCoreApplication::arguments().mid(2);
    if (arguments.size() > 1) {
        err << QStringLiteral("Használat: QXMentes --backup [MAPPA]") << Qt::endl;
        return 1;
    }

    // What would be a message box goes to the error output; a question is answered No.
    SetMsgSink(TMsgSink{[&err](TMsgKind kind, const QString& text) {
        QString shown = text;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        const bool error = kind == TMsgKind::Error || kind == TMsgKind::PlainError;
        err << (error ? QStringLiteral("Hiba: ") : QStringLiteral("Figyelmeztetés: ")) << shown << Qt::endl;
        return false;
    }});

    QLockFile instanceLock(InstanceLockPath());
    instanceLock.setStaleLockTime(0);
    if (!instanceLock.tryLock(0)) {
        err << QStringLiteral("Már egyszer el van indítva az Tarlom adatbázis-karbantartó; a mentés nem indult el.") << Qt::endl;
        return 1;
    }

    TProgramEnvironment environment;
    environment.programDir = ProgramFolder();
    const QString folder = arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).absoluteFilePath();
    return RunConsoleBackup(environment, folder, out, err);
}
