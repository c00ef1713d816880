// "QXMentes --backup [FOLDER]" as a process on a machine without any display: exit code
// 0 with an archive that restores, 1 with the reason when the server cannot be reached,
// when another instance runs, or when the command line is wrong; the checks, retention
// and second copy of "QXMentes.ini"; the operation log; the window's settings untouched.

#include "platform/Zip.h"
#include "platform/firebird/IBServices.h"
#include "support/FbTestEnv.h"
#include "support/OperationLog.h"
#include "support/Retention.h"
#include "support/RestoreFlag.h"
#include "support/RunJournal.h"
#include "support/SmtpTestServer.h"
#include "wizard/core/BackupAlert.h"
#include "support/BackupLog.h"
#include "support/SecondCopy.h"
#include "support/RestoreKit.h"
#include "support/TestKit.h"

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <csignal>

#include <functional>
#include <QTemporaryDir>
#include <QtTest>

using namespace FbTestEnv;

namespace {

// exitCode stays -1 when the process did not start or ran past RunMode's limit. It is -2 when the
// process did not exit normally. out and err are the complete streams decoded as UTF-8.
struct TRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Split on LF with empty parts dropped, so the final newline adds no empty record.
QStringList LogLines(const QString& programDir)
{
    return QString::fromUtf8(TestKit::ReadAll(OperationLogPath(programDir))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Only files matching QX*.zip, in name order.
QStringList Archives(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("QX*.zip")}, QDir::Files, QDir::Name);
}

}  // namespace

class TestHeadlessBackup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void backupThatRestores();
    void checksRetentionAndSecondCopy();
    void serverUnreachable();
    void secondCopyTargetMissing();
    void anotherInstanceRuns();
    void wrongCommandLine();
    void helpAndVersionWithoutDisplay();
    void maintenanceFromCommandLine();
    void restoreFromCommandLine();
    void killedAndStartedAgain_data();
    void killedAndStartedAgain();
    void backupWhileAnotherMachineRestores();
    void targetsRefusedBeforeTheLongWork_data();
    void targetsRefusedBeforeTheLongWork();
    void failedBackupAlerts();
    void frozenServerIsGivenUp();

private:
    // A program folder with a copy of the program, the product's version file and a
    // "Tarlom.ini" naming databasePath (empty: the bare path of its own data folder,
    // with copies of the template databases there).
    QString Install(const QString& name, const QString& databasePath = QString());
    // The backup mode: prepends --backup, so the arguments are only what follows it, such as a
    // target folder.
    TRun Run(const QString& program, const QStringList& arguments);
    // Any mode: the whole command line after the program.
    TRun RunMode(const QString& program, const QStringList& arguments);
    // Starts a mode and kills it (SIGKILL) the moment its journal satisfies `when`;
    // false when the run ended before.
    bool RunAndKill(const QString& program, const QStringList& arguments, const std::function<bool(const TJournal&)>& when);

    // Holds the templates, the runtime folder and every installation the tests make.
    QTemporaryDir m_dir;
    // Template databases with a trailing slash; Install copies them into each installation's data
    // folder.
    QString m_templates;
    // Given to each child as XDG_RUNTIME_DIR; anotherInstanceRuns places the single-instance lock
    // file in it.
    QString m_runtime;
};

void TestHeadlessBackup::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    m_templates = m_dir.filePath(QStringLiteral("templates")) + QLatin1Char('/');
    // Only the first two product databases are made; the run's output and log must name exactly
    // these two, tarlom.gdb then scan.gdb.
    QVERIFY_THROWS_NO_EXCEPTION(CreateProductDatabases(m_templates, QString(), kProductDatabases.mid(0, 2)));
    // A runtime folder is only accepted when it is private to the user.
    m_runtime = m_dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(m_runtime));
    // Owner-only permissions give the folder the private mode the program requires.
    QVERIFY(QFile::setPermissions(m_runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// Any failed mkpath or copy returns an empty string, which each test checks. The template
// databases are copied only when no database path is given; a TCP installation's caller copies
// them itself.
QString TestHeadlessBackup::Install(const QString& name, const QString& databasePath)
{
    const QString program = m_dir.filePath(name) + QLatin1Char('/');
    const QString data = program + QStringLiteral("data/");
    const QString network = program + QStringLiteral("network/");
    if (!QDir().mkpath(data) || !QDir().mkpath(network) || !QFile::copy(QStringLiteral(QX_BUILD_DIR "/QXMentes"), program + QStringLiteral("QXMentes")) ||
        !QFile::copy(QStringLiteral(QX_SOURCE_DIR "/tests/fixtures/tarlom-5.10.12.3.exe"), program + QStringLiteral("tarlom.exe")))
        return {};
    // A minimal file in the network folder; backupThatRestores expects it as the first entry of
    // the archive.
    TestKit::WriteFile(network + QStringLiteral("tarlom.reg"), "REGEDIT4\r\n");
    if (databasePath.isEmpty()) {
        for (const QString& database : kProductDatabases.mid(0, 2))
            QFile::copy(m_templates + database, data + database);
    }
    // Without databasePath, the ini points at the bare path in the installation's own data folder,
    // which makes the run a server machine.
    const QString path = databasePath.isEmpty() ? data + QStringLiteral("tarlom.gdb") : databasePath;
    TestKit::WriteFile(program + QStringLiteral("Tarlom.ini"), QStringLiteral("[Initial]\r\nIBDBPath=%1\r\nnetdir=%2\r\n").arg(path, network).toUtf8());
    return program;
}

TRun TestHeadlessBackup::Run(const QString& program, const QStringList& arguments)
{
    return RunMode(program, QStringList(QStringLiteral("--backup")) + arguments);
}

// Polls the journal for as long as the child runs. When the predicate holds, the child gets
// SIGKILL at once and true is returned. If the child ends first or never starts, the result is
// false.
bool TestHeadlessBackup::RunAndKill(const QString& program, const QStringList& arguments, const std::function<bool(const TJournal&)>& when)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program + QStringLiteral("QXMentes"), arguments);
    if (!process.waitForStarted())
        return false;
    const QString journal = JournalPath(program);
    while (process.state() == QProcess::Running) {
        const QByteArray text = TestKit::ReadAll(journal);
        if (!text.isEmpty()) {
            try {
                if (when(ParseJournal(text))) {
                    // kill sends SIGKILL, so the child gets no chance to tidy up; the journal it
                    // leaves is what the next start must finish.
                    process.kill();
                    process.waitForFinished();
                    return true;
                }
            } catch (const Exception&) {
                // Caught between two writes: the next look sees it whole.
            }
        }
        // Serves as a 2 ms pause between looks, and updates the process state tested by the loop.
        process.waitForFinished(2);
    }
    return false;
}

// The child gets at most 300000 ms, five minutes. A child still running then is killed, and the
// TRun keeps exitCode -1 with empty output.
TRun TestHeadlessBackup::RunMode(const QString& program, const QStringList& arguments)
{
    // A server machine without a desktop: no display, no platform of the window system.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program + QStringLiteral("QXMentes"), arguments);
    TRun run;
    if (!process.waitForStarted() || !process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash or a kill gives -2, so it cannot be mistaken for any exit code the program returns.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// With no folder argument and no settings file, the archive goes into "mentések" beside the
// program. One run yields one archive, one log line, and no settings files.
void TestHeadlessBackup::backupThatRestores()
{
    const QString program = Install(QStringLiteral("plain"));
    QVERIFY(!program.isEmpty());
    const TRun run = Run(program, {});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    QCOMPARE(run.err, QString());

    // Into the automatic-backup folder, "mentések" beside the program without settings.
    const QString folder = program + QStringLiteral("mentések/");
    const QStringList archives = Archives(folder);
    QCOMPARE(archives.size(), 1);
    const QString archive = folder + archives.first();
    // The name must end with the version suffix expected for the installed fixture program.
    QVERIFY(archives.first().endsWith(QStringLiteral("v5_10_12.zip")));
    // Drops ".zip" (4 characters). The .gbk entries inside the archive are named by this stem
    // followed by "-" and the database name.
    const QString stamp = archives.first().left(archives.first().size() - 4);
    // The whole standard output, in order: %1 is the archive's full path, %2 its file name.
    QCOMPARE(run.out, QStringLiteral("Biztonsági mentés helye: %1\n"
                                     "tarlom.gdb mentése...\ntarlom.gdb mentése: kész\n"
                                     "scan.gdb mentése...\nscan.gdb mentése: kész\n"
                                     "%2 fájlba tömörítés...\n%2 fájlba tömörítés: kész\n"
                                     "A mentés elkészült: %1\n")
                          .arg(archive, archives.first()));
    QCOMPARE(ZipListEntries(archive), QStringList({QStringLiteral("tarlom.reg"), stamp + QStringLiteral("-tarlom.gbk"), stamp + QStringLiteral("-scan.gbk")}));
    // The intermediate .gbk files must not remain in the data folder.
    QCOMPARE(RestoreKit::BackupFilesIn(program + QStringLiteral("data/")), QStringList());

    // The archive restores, rows and Hungarian text intact.
    QTemporaryDir restored;
    // Only the scan backup is extracted and restored, through the test server over TCP. Finding
    // the row by its accented text checks rows and encoding together.
    const QStringList extracted = ZipExtract(archive, restored.path(), QStringLiteral("*-scan.gbk"));
    QCOMPARE(extracted.size(), 1);
    const QString database = restored.filePath(QStringLiteral("scan.gdb"));
    TIBRestoreService restore;
    restore.Protocol = TProtocol::TCP;
    restore.ServerName = TcpServer();
    restore.Params = AdminParams();
    restore.DatabaseName = QStringList{database};
    restore.BackupFile = extracted;
    QVERIFY_THROWS_NO_EXCEPTION(restore.RunToEnd({}));
    QCOMPARE(QueryInteger(TcpPath(database), QStringLiteral("SELECT id FROM szamla WHERE vevo = 'Őrségi Ügyvédi Iroda'")), 2);

    // One line in the log; nothing of the window's settings or of the schedule written.
    const QStringList lines = LogLines(program);
    // Exactly one record for the run, whose archive path and size must match the file on disk.
    QCOMPARE(lines.size(), 1);
    const std::optional<TOperationRecord> record = ParseOperationLogLine(lines.first());
    QVERIFY(record.has_value());
    QCOMPARE(record->kind, kOpHeadlessBackup);
    QCOMPARE(record->result, TOperationResult::Success);
    QCOMPARE(record->databases, kProductDatabases.mid(0, 2));
    QCOMPARE(record->archive, archive);
    QCOMPARE(record->size, QFileInfo(archive).size());
    // The backup mode must write neither the window's settings nor the schedule's file.
    QVERIFY(!QFileInfo::exists(program + QStringLiteral("QXMentes.ini")));
    QVERIFY(!QFileInfo::exists(program + QStringLiteral("AutoSave.settings")));
    // The archive is one of the folder's automatic archives.
    QCOMPARE(AutomaticArchives(folder), archives);
}

// The folder comes from the command line. The settings file names a different automatic-backup
// folder, which must be ignored, and asks for a trial restore, keeping two automatic archives, and
// a second copy.
void TestHeadlessBackup::checksRetentionAndSecondCopy()
{
    const QString program = Install(QStringLiteral("kept"));
    QVERIFY(!program.isEmpty());
    const QString folder = m_dir.filePath(QStringLiteral("kept-archives")) + QLatin1Char('/');
    const QString second = m_dir.filePath(QStringLiteral("kept-share")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(second));
    // Two older automatic archives, and an even older manual one in the same folder.
    const QStringList older = {QStringLiteral("QX2405151400v5_10_12.zip"), QStringLiteral("QX2405161400v5_10_12.zip")};
    for (const QString& name : older) {
        // Two-byte placeholder files; what counts for retention is their names and the
        // automatic-archive record.
        QVERIFY(TestKit::WriteFile(folder + name, "PK"));
        RecordAutomaticArchive(folder, name);
    }
    // Written but never recorded as automatic, so retention must leave it alone although it is the
    // oldest.
    const QString manual = QStringLiteral("QX2405011200v5_10_12.zip");
    QVERIFY(TestKit::WriteFile(folder + manual, "PK"));
    const QByteArray settings = "[TfrmMain]\r\ncboxAutoSave_Checked=True\r\neditAutoSaveDirectory_Path=/nem/ez\r\n"
                                "[LastBackup]\r\nLastBackupTime=2024.05.17 14:00:02\r\n"
                                "[BackupSafety]\r\nTrialRestore=True\r\nKeepAutomaticArchives=2\r\nSecondCopyFolder=" +
                                second.toUtf8() + "\r\n";
    QVERIFY(TestKit::WriteFile(program + QStringLiteral("QXMentes.ini"), settings));

    const TRun run = Run(program, {folder});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    QCOMPARE(run.err, QString());
    // Drops the three preset names by their stamp prefixes: QX2405151400v5_10_12.zip is excluded
    // because it starts with QX240515. What remains is the archive this run made.
    const QStringList made = Archives(folder).filter(QRegularExpression(QStringLiteral("^QX(?!240501|240515|240516)")));
    QCOMPARE(made.size(), 1);
    QVERIFY2(run.out.contains(QStringLiteral("\nPróba-visszaállítás...\nPróba-visszaállítás: kész\n")), qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("\nRégi automatikus mentések törlése: kész\n")));
    QVERIFY(run.out.contains(QStringLiteral("\nMásodik példány: %1: kész\n").arg(second)));

    // Exactly two automatic archives, the manual one untouched, the copy whole.
    QCOMPARE(Archives(folder), QStringList({manual, older[1], made.first()}));
    QCOMPARE(AutomaticArchives(folder), QStringList({older[1], made.first()}));
    QCOMPARE(TestKit::ReadAll(second + made.first()), TestKit::ReadAll(folder + made.first()));
    // The copy is listed there as an automatic one.
    QCOMPARE(QDir(second).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({made.first(), kSecondCopyList}));
    // The settings file must be left byte for byte as written.
    QCOMPARE(TestKit::ReadAll(program + QStringLiteral("QXMentes.ini")), settings);

    // The log records must come in this order: trial restore, backup, retention of older[0],
    // second copy. Each must be a success and name the archive it concerns.
    QStringList kinds;
    for (const QString& line : LogLines(program)) {
        const std::optional<TOperationRecord> record = ParseOperationLogLine(line);
        QVERIFY(record.has_value());
        QCOMPARE(record->result, TOperationResult::Success);
        kinds << record->kind + QLatin1Char('|') + QFileInfo(record->archive).fileName();
    }
    QCOMPARE(kinds, QStringList({kOpTrialRestore + QLatin1Char('|') + made.first(), kOpHeadlessBackup + QLatin1Char('|') + made.first(),
                                 kOpRetention + QLatin1Char('|') + older[0], kOpSecondCopy + QLatin1Char('|') + made.first()}));
}

// The program's own database is on a port where nothing listens. A Backup.log entry is written
// first, so the test can check the failed run leaves it untouched.
void TestHeadlessBackup::serverUnreachable()
{
    // A client machine whose database server is down: a closed port on 127.0.0.1.
    const int port = ClosedPort();
    const QString program = Install(QStringLiteral("unreachable"), QStringLiteral("127.0.0.1/%1:/adat/tarlom.gdb").arg(port));
    QVERIFY(!program.isEmpty());
    const QByteArray log = "D:\\DATA\\QX2405161200v5_10_12-tarlom.gbk\r\n";
    QVERIFY(TestKit::WriteFile(program + QStringLiteral("network/Backup.log"), log));
    const TRun run = Run(program, {});
    QCOMPARE(run.exitCode, 1);
    // The real cause: the server and its address, in place of one text for every cause.
    QVERIFY2(run.err.startsWith(QStringLiteral("Hiba: Hiba történt az adatbázis mentése közben!\nNem található menthető adatbázis.\n"
                                               "Az adatbázis-szerver (127.0.0.1/%1) nem érhető el.").arg(port)) &&
                 run.err.endsWith(QStringLiteral("A mentés nem sikerült!\n")),
             qPrintable(run.err));
    // The failed run must leave the pre-written log exactly as it was.
    QCOMPARE(TestKit::ReadAll(program + QStringLiteral("network/Backup.log")), log);
    const QStringList lines = LogLines(program);
    QCOMPARE(lines.size(), 1);
    const std::optional<TOperationRecord> record = ParseOperationLogLine(lines.first());
    QVERIFY(record.has_value());
    QCOMPARE(record->result, TOperationResult::Failure);
    // In the operation log, the lines of the message are joined with " / ".
    QVERIFY2(record->error.startsWith(QStringLiteral("Nem található menthető adatbázis. / Az adatbázis-szerver (127.0.0.1/%1) nem érhető el.").arg(port)),
             qPrintable(record->error));
}

// The second copy folder does not exist and must not be created. The run exits with 3, and logs
// the backup as a success and the copy as a failure.
void TestHeadlessBackup::secondCopyTargetMissing()
{
    // An unmounted share is a warning, not a failed backup: made and checked, exit 3.
    const QString program = Install(QStringLiteral("noshare"));
    QVERIFY(!program.isEmpty());
    const QString missing = m_dir.filePath(QStringLiteral("nincs-megosztas"));
    QVERIFY(TestKit::WriteFile(program + QStringLiteral("QXMentes.ini"), "[BackupSafety]\r\nSecondCopyFolder=" + missing.toUtf8() + "\r\n"));
    const TRun run = Run(program, {});
    QVERIFY2(run.exitCode == 3, qPrintable(run.err + run.out));
    QCOMPARE(run.err, QStringLiteral("Figyelmeztetés: A mentés második példánya nem készült el!\nA második példány mappája (%1) nem érhető el!\n")
                          .arg(missing));
    QCOMPARE(Archives(program + QStringLiteral("mentések")).size(), 1);
    QVERIFY(!QFileInfo::exists(missing));
    const QStringList lines = LogLines(program);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(ParseOperationLogLine(lines[0])->result, TOperationResult::Success);
    QCOMPARE(ParseOperationLogLine(lines[1])->kind, kOpSecondCopy);
    QCOMPARE(ParseOperationLogLine(lines[1])->result, TOperationResult::Failure);
}

// The lock file is held by the test through QLockFile at the path the child derives from
// XDG_RUNTIME_DIR. The run must refuse before creating its backup folder or its operation log.
void TestHeadlessBackup::anotherInstanceRuns()
{
    const QString program = Install(QStringLiteral("second"));
    QVERIFY(!program.isEmpty());
    QLockFile running(m_runtime + QStringLiteral("/QXMentes.lock"));
    QVERIFY(running.tryLock(0));
    const TRun run = Run(program, {});
    // The lock is released as soon as the child has ended, so the assertions after it do not keep
    // it held.
    running.unlock();
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QStringLiteral("Már egyszer el van indítva az Tarlom adatbázis-karbantartó; a művelet nem indult el.\n"));
    QVERIFY(!QFileInfo::exists(program + QStringLiteral("mentések")));
    QVERIFY(!QFileInfo::exists(OperationLogPath(program)));
}

// Two positional arguments after --backup; the second is reported as superfluous. The first must
// not have been created as a folder.
void TestHeadlessBackup::wrongCommandLine()
{
    const QString program = Install(QStringLiteral("usage"));
    QVERIFY(!program.isEmpty());
    const TRun run = Run(program, {QStringLiteral("egy"), QStringLiteral("kettő")});
    // Refused with the usage text, as bad usage: exit 2.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith(QStringLiteral("Fölösleges argumentum: kettő\n\nHasználat:\n")), qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(program + QStringLiteral("egy")));
}

// --help and --version work with no display. The loop's lines are an option given where a folder
// is expected, an unknown option, and --restore without a source. Each is refused with exit 2 and
// the usage text.
void TestHeadlessBackup::helpAndVersionWithoutDisplay()
{
    const QString program = Install(QStringLiteral("help"));
    QVERIFY(!program.isEmpty());
    const TRun help = RunMode(program, {QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(help.out.startsWith(QStringLiteral("Használat:\n")), qPrintable(help.out));
    QVERIFY(help.out.contains(QStringLiteral("--maintenance")) && help.out.contains(QStringLiteral("--restore")));
    const TRun version = RunMode(program, {QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QStringLiteral("QXMentes 1.0.0.0\n"));
    // An option where a folder was expected, and an unknown option: refused, nothing made.
    for (const QStringList& wrong : {QStringList{QStringLiteral("--backup"), QStringLiteral("--help")}, QStringList{QStringLiteral("--bakup")},
                                     QStringList{QStringLiteral("--restore")}}) {
        const TRun run = RunMode(program, wrong);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("Használat:\n")), qPrintable(run.err));
    }
    QVERIFY(!QFileInfo::exists(program + QStringLiteral("--help")));
    QVERIFY(!QFileInfo::exists(program + QStringLiteral("mentések")));
}

void TestHeadlessBackup::maintenanceFromCommandLine()
{
    const QString program = Install(QStringLiteral("maintenance"));
    QVERIFY(!program.isEmpty());
    const QString main = program + QStringLiteral("data/tarlom.gdb");
    // User rows and one later partner row are written first, so the checks below can tell whether
    // the maintenance cleared the one and kept the other.
    QVERIFY_THROWS_NO_EXCEPTION(Execute(main, RestoreKit::UserRows() + QStringList(QStringLiteral("INSERT INTO partner VALUES (%1, 'Mentés után')")
                                                                                        .arg(RestoreKit::kLaterPartnerId))));

    // Without --yes: what it would do, and nothing shut down or written.
    const TRun refused = RunMode(program, {QStringLiteral("--maintenance")});
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.out.contains(QStringLiteral("tarlom.gdb, scan.gdb")), qPrintable(refused.out));
    QVERIFY2(refused.err.contains(QStringLiteral("--maintenance --yes")), qPrintable(refused.err));
    QCOMPARE(RestoreKit::ShutdownMode(main), 0);
    QCOMPARE(RestoreKit::UserRowCount(main), qint64(4));
    QVERIFY(!QFileInfo::exists(OperationLogPath(program)));

    // With it: the registered clients are told of and let go, the data stay, the user
    // tables are empty and every database is online.
    const TRun run = RunMode(program, {QStringLiteral("--maintenance"), QStringLiteral("--yes")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    QVERIFY2(run.err.contains(QStringLiteral("Válasz: igen (--yes)")), qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("scan.gdb visszaállítása: kész\n")), qPrintable(run.out));
    QVERIFY(run.out.endsWith(QStringLiteral("A karbantartás elkészült.\n")));
    QCOMPARE(RestoreKit::UserRowCount(main), qint64(0));
    QVERIFY(RestoreKit::HasLaterRow(main));
    for (const QString& name : kProductDatabases.mid(0, 2))
        QCOMPARE(RestoreKit::ShutdownMode(program + QStringLiteral("data/") + name), 0);
    const QStringList lines = LogLines(program);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(ParseOperationLogLine(lines.first())->kind, kOpMaintenance);
    QCOMPARE(ParseOperationLogLine(lines.first())->result, TOperationResult::Success);
}

void TestHeadlessBackup::restoreFromCommandLine()
{
    const QString program = Install(QStringLiteral("restore"));
    QVERIFY(!program.isEmpty());
    const QString main = program + QStringLiteral("data/tarlom.gdb");
    // The archive to restore is made by a real backup run before the later rows are written.
    const TRun backup = Run(program, {});
    QVERIFY2(backup.exitCode == 0, qPrintable(backup.err + backup.out));
    const QStringList archives = Archives(program + QStringLiteral("mentések/"));
    QCOMPARE(archives.size(), 1);
    const QString archive = program + QStringLiteral("mentések/") + archives.first();
    QVERIFY_THROWS_NO_EXCEPTION(Execute(main, RestoreKit::UserRows() + QStringList(QStringLiteral("INSERT INTO partner VALUES (%1, 'Mentés után')")
                                                                                        .arg(RestoreKit::kLaterPartnerId))));

    // Without --yes, and with a source that is not there: refused, nothing touched.
    const TRun refused = RunMode(program, {QStringLiteral("--restore"), archive});
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.out.contains(archive), qPrintable(refused.out));
    const TRun missing = RunMode(program, {QStringLiteral("--restore"), program + QStringLiteral("nincs.zip"), QStringLiteral("--yes")});
    QCOMPARE(missing.exitCode, 2);
    QVERIFY(RestoreKit::HasLaterRow(main));
    QCOMPARE(RestoreKit::ShutdownMode(main), 0);
    QCOMPARE(RestoreKit::SafetyCopiesIn(program + QStringLiteral("data/")), QStringList());

    // With it: the backup's data in place, the user tables empty, a safety copy of each
    // database beside it, everything online.
    const TRun run = RunMode(program, {QStringLiteral("--restore"), archive, QStringLiteral("--yes")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    QVERIFY(!RestoreKit::HasLaterRow(main));
    QCOMPARE(RestoreKit::UserRowCount(main), qint64(0));
    QCOMPARE(RestoreKit::SafetyCopiesIn(program + QStringLiteral("data/")).size(), 2);
    for (const QString& name : kProductDatabases.mid(0, 2))
        QCOMPARE(RestoreKit::ShutdownMode(program + QStringLiteral("data/") + name), 0);
    QCOMPARE(ParseOperationLogLine(LogLines(program).last())->kind, kOpRestore);
    QCOMPARE(ParseOperationLogLine(LogLines(program).last())->result, TOperationResult::Success);
}

// The step column holds the journal step as an int, and the test casts it back. The swap row
// exists only for the server machine.
void TestHeadlessBackup::killedAndStartedAgain_data()
{
    // Where the process dies: a step of a database in its journal. The next start (a
    // --backup here) finishes what was cut off before it backs up.
    QTest::addColumn<bool>("client");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("step");
    for (const bool client : {false, true}) {
        const char* machine = client ? "client machine" : "server machine";
        QTest::addRow("%s: restore, after the shutdown", machine) << client << QStringLiteral("--restore") << QStringLiteral("scan.gdb")
                                                                  << int(TJournalStep::ShutDown);
        QTest::addRow("%s: restore, during the first restore", machine)
            << client << QStringLiteral("--restore") << QStringLiteral("tarlom.gdb") << int(TJournalStep::Restoring);
        QTest::addRow("%s: restore, during the second restore", machine)
            << client << QStringLiteral("--restore") << QStringLiteral("scan.gdb") << int(TJournalStep::Restoring);
        if (!client)
            QTest::addRow("%s: restore, during the swap", machine) << client << QStringLiteral("--restore") << QStringLiteral("scan.gdb")
                                                                   << int(TJournalStep::Swapping);
        QTest::addRow("%s: maintenance, in its backup half", machine)
            << client << QStringLiteral("--maintenance") << QStringLiteral("scan.gdb") << int(TJournalStep::ShutDown);
        QTest::addRow("%s: maintenance, in its restore half", machine)
            << client << QStringLiteral("--maintenance") << QStringLiteral("scan.gdb") << int(TJournalStep::Restoring);
    }
}

void TestHeadlessBackup::killedAndStartedAgain()
{
    QFETCH(bool, client);
    QFETCH(QString, mode);
    QFETCH(QString, database);
    QFETCH(int, step);
    // The data tag becomes a folder name, with every run of characters other than a to z turned
    // into "-". For example "server machine: restore, after the shutdown" gives
    // "killed-server-machine-restore-after-the-shutdown".
    const QString name = QStringLiteral("killed-%1").arg(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("-"));
    const QString data = m_dir.filePath(name) + QStringLiteral("/data/");
    const QString program = Install(name, client ? TcpPath(data + QStringLiteral("tarlom.gdb")) : QString());
    QVERIFY(!program.isEmpty());
    // For a client installation Install copies no databases, because it was given a TCP path. The
    // templates go into the same data folder by hand.
    if (client) {
        for (const QString& file : kProductDatabases.mid(0, 2))
            QVERIFY(QFile::copy(m_templates + file, data + file));
    }
    // Client rows reach the databases through the test server's TCP address, server rows by bare
    // path.
    const QString prefix = client ? TcpServer() + QLatin1Char(':') : QString();
    const QStringList databases{prefix + data + QStringLiteral("tarlom.gdb"), prefix + data + QStringLiteral("scan.gdb")};

    // A backup to restore, then rows written after it: old data have them, new do not.
    const TRun backup = Run(program, {});
    QVERIFY2(backup.exitCode == 0, qPrintable(backup.err + backup.out));
    // The source to restore is the first Backup.log entry on a client machine, and the archive in
    // "mentések" on a server machine.
    QString source;
    if (client) {
        source = LoadBackupLog(program + QStringLiteral("network/Backup.log")).first();
    } else {
        const QStringList archives = Archives(program + QStringLiteral("mentések/"));
        QCOMPARE(archives.size(), 1);
        source = program + QStringLiteral("mentések/") + archives.first();
    }
    for (const QString& path : databases)
        QVERIFY_THROWS_NO_EXCEPTION(Execute(path, {QStringLiteral("INSERT INTO partner VALUES (%1, 'Mentés után')").arg(RestoreKit::kLaterPartnerId)}));

    const QStringList arguments = mode == QStringLiteral("--restore") ? QStringList{mode, source, QStringLiteral("--yes")}
                                                                       : QStringList{mode, QStringLiteral("--yes")};
    // Kills the run once the journal entry for the chosen database has reached the chosen step.
    const bool killed = RunAndKill(program, arguments, [&](const TJournal& journal) {
        const TJournalDatabase* item = journal.Find(database);
        return item != nullptr && item->Has(static_cast<TJournalStep>(step));
    });
    QVERIFY2(killed, "the run ended before its step");
    QVERIFY(QFileInfo::exists(JournalPath(program)));

    // The next start: it finishes the cut-off run, says so, and then backs up. A restore
    // the server still runs for the dead process may stand in the way for a moment: the
    // journal stays then, and the start after tries again.
    TRun next;
    QVERIFY(QDir().mkpath(m_dir.filePath(name + QStringLiteral("-next"))));
    // At most five further starts, each after a one-second wait, made only while the journal
    // remains. Each backs up into a "-next" folder created beforehand.
    for (int attempt = 0; attempt < 5 && QFileInfo::exists(JournalPath(program)); ++attempt) {
        QTest::qWait(1000);
        next = Run(program, {m_dir.filePath(name + QStringLiteral("-next"))});
    }
    QVERIFY2(!QFileInfo::exists(JournalPath(program)), qPrintable(next.err));
    QVERIFY2(next.err.contains(QStringLiteral("Ami történt:")), qPrintable(next.err));
    // Exit 3, a warning, is accepted beside success.
    QVERIFY2(next.exitCode == 0 || next.exitCode == 3, qPrintable(next.err + next.out));

    // Every database online, and the set whole: all old or all new.
    QList<bool> old;
    for (const QString& path : databases) {
        QCOMPARE(RestoreKit::ShutdownMode(path), 0);
        old << RestoreKit::HasLaterRow(path);
    }
    // Both databases must show the same state: both still hold the later row, or neither does.
    QCOMPARE(old.value(0), old.value(1));
    // A maintenance keeps the data whatever happens.
    if (mode == QStringLiteral("--maintenance"))
        QVERIFY(old.value(0));
    // No restore leftovers may remain in the data folder, hidden entries and folders included.
    QCOMPARE(QDir(data).entryList({QStringLiteral("*.qxrestore"), QStringLiteral(".qxkicsomagolas-*")}, QDir::Files | QDir::Dirs | QDir::Hidden),
             QStringList());
    // The recovery has its line in the operation log.
    bool logged = false;
    // Passes as soon as any record in the operation log has the recovery kind.
    for (const QString& line : LogLines(program))
        logged = logged || ParseOperationLogLine(line)->kind == kOpRecovery;
    QVERIFY(logged);
}

void TestHeadlessBackup::backupWhileAnotherMachineRestores()
{
    // Another machine's restore holds the flag, its process alive (this test's own):
    // the backup fails at once and names it; nothing is written.
    const QString program = Install(QStringLiteral("flagged"));
    QVERIFY(!program.isEmpty());
    const QString serverIni = program + QStringLiteral("network/TarlomServer.ini");
    // The server file starts with the flag off. SetRestoreFlag then sets it with an owner taken
    // from this run but with another machine name, so the owning process is alive.
    QVERIFY(TestKit::WriteFile(serverIni, "[Egyeb]\r\nRESTORE=False\r\n"));
    TRestoreFlagOwner owner = ThisRunOwner();
    owner.machine = QStringLiteral("MASIKGEP");
    QVERIFY(SetRestoreFlag(serverIni, owner));
    const TRun run = Run(program, {});
    QCOMPARE(run.exitCode, 1);
    // The refusal must name the machine holding the flag. No archive and no backup file may
    // appear.
    QVERIFY2(run.err.contains(QStringLiteral("MASIKGEP")), qPrintable(run.err));
    QCOMPARE(Archives(program + QStringLiteral("mentések/")), QStringList());
    QCOMPARE(RestoreKit::BackupFilesIn(program + QStringLiteral("data/")), QStringList());
}

void TestHeadlessBackup::targetsRefusedBeforeTheLongWork_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("read-only") << QStringLiteral("readonly");
    QTest::newRow("full") << QStringLiteral("full");
    QTest::newRow("missing, under a missing parent") << QStringLiteral("missing");
}

// Each target must be refused before any database is backed up. No "mentése..." line may appear,
// and nothing may be left in the data folder or in the target.
void TestHeadlessBackup::targetsRefusedBeforeTheLongWork()
{
    // Found before any database is backed up: exit 1, the reason, nothing made.
    QFETCH(QString, target);
    const QString program = Install(QStringLiteral("target-") + target);
    QVERIFY(!program.isEmpty());
    QString folder = m_dir.filePath(QStringLiteral("target-") + target + QStringLiteral("-share"));
    // Holds the 1024 * 1024 byte file system mounted on the folder, read-only for that row, until
    // the test ends. For the "full" row it is too small for the backup.
    std::unique_ptr<RestoreKit::SmallFileSystem> mounted;
    if (target == QStringLiteral("missing")) {
        // Two levels below a share folder that does not exist. The check below shows the run
        // creates neither that folder nor its parents.
        folder += QStringLiteral("/nincs/alatta");
    } else {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY_THROWS_NO_EXCEPTION(mounted = std::make_unique<RestoreKit::SmallFileSystem>(folder, 1024 * 1024, target == QStringLiteral("readonly")));
    }
    const TRun run = Run(program, {folder});
    QCOMPARE(run.exitCode, 1);
    const QString said = target == QStringLiteral("readonly") ? QStringLiteral("nem írható")
                         : target == QStringLiteral("full")   ? QStringLiteral("Nincs elég hely")
                                                              : QStringLiteral("nem létezik");
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QVERIFY(!run.out.contains(QStringLiteral("mentése...")));
    QCOMPARE(RestoreKit::BackupFilesIn(program + QStringLiteral("data/")), QStringList());
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("target-missing-share"))));
    if (target != QStringLiteral("missing"))
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestHeadlessBackup::failedBackupAlerts()
{
    // A failed --backup: one mail through STARTTLS to a real server on 127.0.0.1, the
    // alert command with the kind and the text, and the window's mark for its next
    // showing.
    const QString program = Install(QStringLiteral("alerts"), QStringLiteral("127.0.0.1/%1:/adat/tarlom.gdb").arg(ClosedPort()));
    QVERIFY(!program.isEmpty());
    SmtpTestServer smtp(m_dir.filePath(QStringLiteral("smtp")), SmtpTestServer::Security::StartTls);
    QVERIFY2(smtp.Error().isEmpty(), qPrintable(smtp.Error()));
    const QString heard = m_dir.filePath(QStringLiteral("alert-command.txt"));
    const QString command = m_dir.filePath(QStringLiteral("alert-command.sh"));
    // The script writes its first argument, then everything on its standard input, into the file
    // the test reads afterwards.
    QVERIFY(TestKit::WriteFile(command, QStringLiteral("#!/bin/sh\n{ echo \"$1\"; cat; } > '%1'\n").arg(heard).toUtf8()));
    QVERIFY(QFile::setPermissions(command, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // The settings come from the SMTP test server's alert section, with the AlertCommand line
    // appended to it.
    QVERIFY(TestKit::WriteFile(program + QStringLiteral("QXMentes.ini"),
                               smtp.AlertsSettings(QStringLiteral("rendszergazda@example.test")) + "AlertCommand=" + command.toUtf8() + "\r\n"));

    const TRun run = Run(program, {});
    QCOMPARE(run.exitCode, 1);
    // After the first mail, the 300 ms wait gives any second mail time to arrive, so the count of
    // one is meaningful.
    QVERIFY(smtp.WaitForMails(1));
    QTest::qWait(300);
    QCOMPARE(smtp.Mails().size(), 1);
    QVERIFY2(MailBody(smtp.Mails().first()).contains(QStringLiteral("Nem található menthető adatbázis.")), qPrintable(MailBody(smtp.Mails().first())));
    const QString text = QString::fromUtf8(TestKit::ReadAll(heard));
    // The first argument must be "failed". The text must name the program folder without its
    // trailing slash.
    QVERIFY2(text.startsWith(QStringLiteral("failed\n")) && text.contains(program.chopped(1)), qPrintable(text));
    // The settings file must carry an active alert mark for the window to show next time.
    QVERIFY(ReadBackupAlert(program + QStringLiteral("QXMentes.ini")).Active());
}

void TestHeadlessBackup::frozenServerIsGivenUp()
{
    // A server of its own, stopped with SIGSTOP while it backs up: the run gives it up
    // after the stall limit (a few seconds here) and fails with that reason.
    QTemporaryDir state;
    std::unique_ptr<ScratchServer> scratch;
    QVERIFY_THROWS_NO_EXCEPTION(scratch = std::make_unique<ScratchServer>(state.path()));
    // The scratch server writes its process id into the state folder's pid file; SIGSTOP and
    // SIGCONT are sent to it.
    const pid_t pid = static_cast<pid_t>(TestKit::ReadAll(state.path() + QStringLiteral("/pid")).trimmed().toInt());
    QVERIFY(pid > 0);
    const QString data = m_dir.filePath(QStringLiteral("frozen/data/"));
    const QString program = Install(QStringLiteral("frozen"), scratch->TcpServer() + QLatin1Char(':') + data + QStringLiteral("tarlom.gdb"));
    QVERIFY(!program.isEmpty());
    for (const QString& file : kProductDatabases.mid(0, 2))
        QVERIFY(QFile::copy(m_templates + file, data + file));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    // Lowers the stall limit to three seconds, so the frozen server is given up quickly.
    environment.insert(QStringLiteral("QX_TEST_STALL_SECONDS"), QStringLiteral("3"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program + QStringLiteral("QXMentes"), {QStringLiteral("--backup")});
    QVERIFY(process.waitForStarted());
    QByteArray out;
    bool frozen = false;
    while (process.state() == QProcess::Running && !frozen) {
        // Output is collected across reads, so the marker is found even when it arrives split
        // between two reads.
        process.waitForReadyRead(20);
        out += process.readAllStandardOutput();
        // The server is stopped as soon as the first database's backup starts, and the loop ends.
        if (out.contains("tarlom.gdb mentése...")) {
            ::kill(pid, SIGSTOP);
            frozen = true;
        }
    }
    QVERIFY2(frozen, out.constData());
    QElapsedTimer clock;
    clock.start();
    // The server is resumed right after this wait and before any check, so a failed check never
    // leaves it stopped.
    const bool ended = process.waitForFinished(60000);
    ::kill(pid, SIGCONT);
    QVERIFY(ended);
    // Thirty seconds is well above the three-second stall limit and well below the sixty-second
    // wait.
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(process.exitCode(), 1);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("nem küldött semmit")), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestHeadlessBackup)
#include "TestHeadlessBackup.moc"
