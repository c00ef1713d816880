#include "app/StartUp.h"

#include "app/CommandLine.h"
#include "app/InstanceLock.h"
#include "app/LoopWatchdog.h"
#include "platform/firebird/IBClient.h"
#include "platform/firebird/IBDatabase.h"
#include "support/RunJournal.h"
#include "wizard/core/CutOffRuns.h"
#include "support/BackupSafety.h"
#include "support/CheckVersion.h"
#include "support/DatabaseAccounts.h"
#include "support/Msg.h"
#include "ui/MsgBoxes.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString ProgramFolder()
{
    // The folder of the real executable (links resolved), with a trailing separator.
    const QString path = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// A request to end the program (the session ends, the service manager stops it) comes
// as a signal; the handler only writes to a pipe, and the window thread acts on it:
// with the window up it closes the program in order (settings written, wizard
// destroyed); before that (a start-up question or message open) it leaves every event
// loop, and the start ends without a window.
int g_signalPipe[2] = {-1, -1};
TfrmMain* g_terminateForm = nullptr;
bool g_terminateRequested = false;

extern "C" void OnTerminateSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// The Firebird engine installs its own handlers for TERM and INT when it is first used
// (the start-up gates use it): ours go in again after each step that may have used it.
void InstallTerminateSignals()
{
    if (g_signalPipe[1] < 0)
        return;
    struct sigaction action = {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void SetUpTerminateRequests(QObject& owner)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &owner);  // owned by owner
    QObject::connect(notifier, &QSocketNotifier::activated, &owner, [] {
        char byte = 0;
        while (::read(g_signalPipe[0], &byte, 1) > 0) {
        }
        if (g_terminateForm != nullptr) {
            g_terminateForm->Terminate();
            return;
        }
        g_terminateRequested = true;
        QCoreApplication::exit(0);
    });
    InstallTerminateSignals();
}

// The messages of finishing a cut-off run before the window exists: plain boxes.
class TStartUpView : public TOperationView {
public:
    void Row(const QString&, TStepState) override {}
    void Line(const QString&) override {}
    void Gauge(double) override {}
    void Place(const QString&) override {}
    void Stage(TOperationStage) override {}
    bool Ask(const QString& question) override { return MsgConfirm(question); }
    void Tell(TMsgKind kind, const QString& text) override { MsgShow(kind, text); }
    std::optional<QString> AskPassword(const QString&) override { return std::nullopt; }
};

void FinishCutOffRunBeforeWindow(const TProgramEnvironment& environment)
{
    if (!ReadUnfinishedJournal(environment.programDir))
        return;
    TStartUpView view;
    TIBDatabase database;
    database.Params = {QStringLiteral("user_name=qxuser"), QStringLiteral("password=quorbanti"), QStringLiteral("lc_ctype=WIN1250")};
    database.SQLDialect = 1;
    database.LoginPrompt = false;
    TQXEngine engine(environment, database);
    engine.Report = [&view](TMsgKind kind, const QString& text) { view.Tell(kind, text); };
    try {
        engine.DiscoverEnvironment();
        FinishCutOffRun(engine, view);
    } catch (const std::exception& error) {
        MsgError(QStringLiteral("A megszakadt művelet nem fejezhető be!\r") + ErrorMessageOf(error));
    }
}

} // namespace

int RunProgram(int argc, char* argv[])
{
    // The modes without any window: no display, no start-up gates, no questions.
    if (IsConsoleMode(argc, argv))
        return RunConsoleMode(argc, argv);

    // Last to go: the embedded engine shuts down while the process is still whole.
    const TIBClientShutdown firebird;

    // The embedded engine's restore asks on standard input when a backup file ends too
    // early; a window program must never wait on a terminal.
    if (std::freopen("/dev/null", "r", stdin) == nullptr)
        std::fclose(stdin);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QXMentes"));
    // The window ends the program itself; hiding it to the tray must not.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallWindowMsgSink();
    SetUpTerminateRequests(application);
    // A box waits for the operator: whatever used the engine before it, a request to
    // end the program must reach us while it is open.
    const TMsgSink windowSink = SetMsgSink({});
    SetMsgSink(TMsgSink{[windowSink](TMsgKind kind, const QString& text) {
        InstallTerminateSignals();
        return windowSink.show(kind, text);
    }});

    TProgramEnvironment environment;
    environment.programDir = ProgramFolder();
    environment.arguments = QApplication::arguments().mid(1);
    // A database service that stops answering is given up after the operator's limit.
    ApplyServiceStallLimit(ReadBackupSafety(environment.programDir + QStringLiteral("QXMentes.ini")));
    // A backup asked for on the command line is made for the product's scheduler, with
    // nobody at the screen: no message before the window waits for an answer then.
    const TMsgSink attendedSink = SetMsgSink({});
    SetMsgSink(environment.arguments.value(2) == QStringLiteral("CreateBackup") ? UnattendedMsgSink(attendedSink) : attendedSink);

    // One instance at a time, decided before the gates: a second start says so and
    // ends, without touching the databases that the first one holds.
    QLockFile instanceLock(InstanceLockPath());
    instanceLock.setStaleLockTime(0);
    if (!instanceLock.tryLock(0)) {
        TfrmMain::LMDOneInstanceCustom();
        return 0;
    }

    // A restore or maintenance of this machine that was cut off is finished before
    // anything opens a database: the gates below would only find them shut down.
    FinishCutOffRunBeforeWindow(environment);
    InstallTerminateSignals();

    // The gates before any window: the product's database accounts where the product
    // is installed, then the updater refresh and the upgrade offer.
    bool proceed = true;
    if (QFileInfo::exists(environment.programDir + QStringLiteral("Tarlom.ini"))) {
        try {
            proceed = EnsureDatabaseAccounts(environment.programDir);
        } catch (const std::exception& error) {
            // An error the provisioning could not handle ends the start before any window.
            MsgPlainError(QString::fromUtf8(error.what()));
            return 1;
        }
        InstallTerminateSignals();
    }
    if (proceed && !g_terminateRequested) {
        TCheckVersion checkVersion(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        checkVersion.RefreshUpdater();
        proceed = checkVersion.OfferUpgrade();
    }
    if (!proceed || g_terminateRequested)
        return 0;

    SetMsgSink(attendedSink);

    // Benchmarks measure how long the event loop waits while the window is up.
    const std::unique_ptr<TLoopWatchdog> watchdog = TLoopWatchdog::FromEnvironment();
    TfrmMain frmMain(environment);
    g_terminateForm = &frmMain;
    const auto forget = qScopeGuard([] { g_terminateForm = nullptr; });
    QObject::connect(&frmMain, &TfrmMain::Closed, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    frmMain.show();
    // After the first showing too: the wizard created by it has used the engine.
    InstallTerminateSignals();
    if (g_terminateRequested)
        return 0;
    QApplication::exec();
    return 0;
}
