// The backup and the restore of a whole installation, the tool against an operator's
// script, side by side and alternating:
//
//   tool:      QXMentes "42 5.10.12.3 CreateBackup" as a process (offscreen), until its
//              archive is in place and the backup files are gone; its peak memory and
//              the longest wait of its event loop (QX_LOOP_WATCHDOG);
//   script:    the server's backup service for each database (what "gbak -b -se" asks
//              for), then "zip -9" of the same files the tool packs;
//   restore:   the tool's unpacking (ZipExtract) of its archive against "unzip" of the
//              script's archive, each followed by the server's restore service of every
//              backup file (what "gbak -c -se" asks for).
//
// It first builds an installation (tools/make-demo.sh: five databases on the embedded
// engine) whose main database holds invoice lines up to the size asked for. Build a
// release tree for it (see README.md):
//
//   BenchBackup [--size MB] [--rounds N] [--work DIR] [--rebuild]
//
// --size: main database size in MB (default 200; 2000 for the long run); --rounds:
// rounds of each measurement (default 3); --work: folder of the installation (kept and
// reused while it is large enough); --rebuild: make the installation anew.

#include "platform/Zip.h"
#include "platform/ZipWriter.h"
#include "platform/firebird/IBClient.h"
#include "platform/firebird/IBServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Both paths come from compile-time macros: the source tree, where tools/make-demo.sh is found,
// and the tool's binary, which is copied into each installation.
const QString kSourceDir = QStringLiteral(QX_SOURCE_DIR);
const QString kProgram = QStringLiteral(QX_PROGRAM);
// The databases the script side backs up, in this order; each gives a .gbk named by its base name,
// so "qx_haszon.gdb" becomes "qx_haszon.gbk".
const QStringList kDatabases{QStringLiteral("tarlom.gdb"), QStringLiteral("scan.gdb"), QStringLiteral("qxkeszpenz.gdb"),
                             QStringLiteral("berlet.gdb"), QStringLiteral("qx_haszon.gdb")};

// Every error of the benchmark ends here, with exit status 1 and no unwinding.
[[noreturn]] void Fail(const QString& what)
{
    std::fprintf(stderr, "BenchBackup: %s\n", qPrintable(what));
    std::exit(1);
}

double Seconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Decimal megabytes (1e6 bytes), the same unit main uses for --size: 200 MB means 200,000,000
// bytes.
double MegaBytes(qint64 bytes)
{
    return static_cast<double>(bytes) / 1e6;
}

// The first three fields of /proc/loadavg (the 1, 5 and 15 minute averages), or "?" when the file
// cannot be read.
QString LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// A child process: started with posix_spawn so that its resource use can be read.
struct TChild {
    // Stays -1 until posix_spawnp fills it in.
    pid_t pid = -1;
    // Started just before posix_spawnp, so a child's wall time includes its start-up.
    QElapsedTimer timer;
};

// Builds argv and envp as C arrays whose pointers point into the QByteArray vectors, so those
// vectors must live until posix_spawnp returns. The child reads stdin from /dev/null and writes
// stdout and stderr together into `output`, truncated first, so each log holds only its latest
// run.
TChild Spawn(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
             const QString& output = QStringLiteral("/dev/null"))
{
    std::vector<QByteArray> argumentBytes{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> environmentBytes;
    for (const QString& entry : environment.toStringList())
        environmentBytes.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& bytes : environmentBytes)
        envp.push_back(bytes.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray outputPath = QFile::encodeName(output);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Duplicating fd 1 onto fd 2 after the open sends the child's error messages into the same
    // log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    TChild child;
    child.timer.start();
    // posix_spawnp returns its error number instead of setting errno, hence strerror(error) below.
    const int error = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The file actions are released whether or not the spawn worked.
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        Fail(QStringLiteral("%1 cannot be started: %2").arg(program, QString::fromLocal8Bit(std::strerror(error))));
    return child;
}

struct TEnded {
    int status = 0;
    // Taken from rusage.ru_maxrss, which Linux reports in kilobytes.
    long maxRssKb = 0;
};

// Blocks until this one child ends, retrying when a signal interrupts wait4; any other wait4 error
// ends the benchmark. wait4 returns the usage of that child alone, which is how the tool's peak
// memory is kept apart from this process's own.
TEnded Wait(const TChild& child)
{
    TEnded ended;
    rusage usage{};
    while (wait4(child.pid, &ended.status, 0, &usage) < 0) {
        if (errno != EINTR)
            Fail(QStringLiteral("wait4: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    ended.maxRssKb = usage.ru_maxrss;
    return ended;
}

// Runs a command to its end; its wall time in seconds. A failure ends the benchmark.
double Run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment, const QString& log)
{
    const TChild child = Spawn(program, arguments, environment, log);
    const TEnded ended = Wait(child);
    const double seconds = Seconds(child.timer);
    // A child killed by a signal counts as a failure too, and the message carries the whole log.
    if (!WIFEXITED(ended.status) || WEXITSTATUS(ended.status) != 0) {
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        Fail(QStringLiteral("%1 %2 failed:\n%3").arg(program, arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(file.readAll())));
    }
    return seconds;
}

// QFileInfo gives 0 for a missing file, so the fill loop treats a database that is not there yet
// as empty.
qint64 FileSize(const QString& path)
{
    return QFileInfo(path).size();
}

// Full paths in name order; the list is empty when the folder does not exist.
QStringList Files(const QString& folder, const QString& mask)
{
    QStringList paths;
    for (const QString& name : QDir(folder).entryList({mask}, QDir::Files, QDir::Name))
        paths << QDir(folder).filePath(name);
    return paths;
}

void RemoveFiles(const QString& folder, const QString& mask)
{
    for (const QString& path : Files(folder, mask))
        QFile::remove(path);
}

// ---- the installation -----------------------------------------------------------------

struct TInstallation {
    // Each folder ends in a slash so that file names can be appended directly.
    QString root, program, network, data;
    QProcessEnvironment environment;   // the demo's own Firebird root, embedded engine
    QString Main() const { return data + QStringLiteral("tarlom.gdb"); }
};

// Only computes paths and the environment; nothing is created here. ISC_USER and ISC_PASSWORD are
// removed so that credentials set in the caller's shell do not reach the children, which use the
// ones in the scripts and service parameters.
TInstallation Installation(const QString& work)
{
    TInstallation site;
    site.root = work + QStringLiteral("/demo/");
    site.program = site.root + QStringLiteral("program/");
    site.network = site.root + QStringLiteral("network/");
    site.data = site.root + QStringLiteral("data/");
    site.environment = QProcessEnvironment::systemEnvironment();
    site.environment.insert(QStringLiteral("FIREBIRD"), site.root + QStringLiteral("firebird"));
    site.environment.insert(QStringLiteral("FIREBIRD_LOCK"), site.root + QStringLiteral("firebird-run/lock"));
    site.environment.insert(QStringLiteral("FIREBIRD_TMP"), site.root + QStringLiteral("firebird-run/tmp"));
    site.environment.remove(QStringLiteral("ISC_USER"));
    site.environment.remove(QStringLiteral("ISC_PASSWORD"));
    return site;
}

// Invoice lines: a catalogue of 600 products with Hungarian names and whole-forint
// prices, and lines that each name a product, its quantity and amounts, the invoice's
// date and partner, and now and then a note.
QString FillScript(const QString& database, int firstLine, int lines, bool withCatalogue)
{
    // Every batch connects as SYSDBA to the database path given, in dialect 1 with UTF8.
    QString sql = QStringLiteral("SET SQL DIALECT 1;\nSET NAMES UTF8;\nCONNECT '%1' USER 'SYSDBA' PASSWORD 'plinthora';\n").arg(database);
    // The tables and the 600 products are made by the first batch only; a later batch repeating
    // CREATE TABLE would make isql fail.
    if (withCatalogue) {
        sql += QStringLiteral(R"(
CREATE TABLE cikk (id INTEGER NOT NULL PRIMARY KEY, megnevezes VARCHAR(80), egyseg VARCHAR(10),
  egysegar NUMERIC(15,2), afakulcs SMALLINT);
CREATE TABLE szamlatetel (id INTEGER NOT NULL PRIMARY KEY, szamla_id INTEGER, sor SMALLINT, kelt DATE,
  partner_id INTEGER, cikk_id INTEGER, megnevezes VARCHAR(80), mennyiseg NUMERIC(15,3), egyseg VARCHAR(10),
  egysegar NUMERIC(15,2), afakulcs SMALLINT, netto NUMERIC(15,2), afa NUMERIC(15,2), megjegyzes VARCHAR(100));
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS
DECLARE i INTEGER = 0;
BEGIN
  WHILE (i < 600) DO BEGIN
    INSERT INTO cikk VALUES (:i,
      DECODE(MOD(:i, 10), 0, 'Prémium ', 1, 'Ipari ', 2, 'Háztartási ', 3, 'Kerti ', 4, 'Irodai ', 5, 'Őszi ',
             6, 'Tartós ', 7, 'Gyári ', 8, 'Szárított ', 'Hűtött ') ||
      DECODE(MOD(:i / 10, 12), 0, 'tükörfúrógép', 1, 'csavarhúzó készlet', 2, 'fűnyíró kés', 3, 'zöldségkeverék',
             4, 'nyomtatópapír A4', 5, 'kávéfőző betét', 6, 'csempe ragasztó', 7, 'falfesték, fehér',
             8, 'árvíztűrő tömítés', 9, 'szerszámkészlet', 10, 'papírtörlő', 'tisztítószer') ||
      ' ' || (5 * (1 + MOD(:i * 7, 40))) || DECODE(MOD(:i, 3), 0, ' db-os', 1, ' kg', ' literes'),
      DECODE(MOD(:i, 3), 0, 'db', 1, 'kg', 'l'), 10 * (10 + MOD(:i * 7919, 5000)), DECODE(MOD(:i, 5), 0, 5, 1, 18, 27));
    i = i + 1;
  END
END^
SET TERM ;^
COMMIT;
)");
    }
    sql += QStringLiteral(R"(
SET TERM ^;
EXECUTE BLOCK AS
DECLARE i INTEGER = %1;
DECLARE s INTEGER;
DECLARE k INTEGER;
DECLARE q NUMERIC(15,3);
DECLARE nev VARCHAR(80);
DECLARE egy VARCHAR(10);
DECLARE ar NUMERIC(15,2);
DECLARE afa SMALLINT;
BEGIN
  s = MOD(%1 + 12345, 1000003);
  WHILE (i < %2) DO BEGIN
    s = MOD(s * 1103 + 12345, 1000003);
    k = MOD(s, 600);
    SELECT megnevezes, egyseg, egysegar, afakulcs FROM cikk WHERE id = :k INTO :nev, :egy, :ar, :afa;
    q = 1 + MOD(s / 600, 12);
    INSERT INTO szamlatetel VALUES (:i, FLOOR(:i / 6), MOD(:i, 6) + 1, CAST('2015-01-01' AS DATE) + FLOOR(:i / 6000),
      MOD(FLOOR(:i / 6) * 37, 2000), :k, :nev, :q, :egy, :ar, :afa, :q * :ar, ROUND(:q * :ar * :afa / 100, 0),
      IIF(MOD(:s, 10) = 0, 'Szállítás: ' || DECODE(MOD(:s / 10, 6), 0, 'Budapest', 1, 'Debrecen', 2, 'Szeged', 3, 'Pécs',
          4, 'Győr', 'Miskolc'), NULL));
    i = i + 1;
  END
END^
SET TERM ;^
COMMIT;
)")
               .arg(firstLine)
               .arg(firstLine + lines);
    return sql;
}

void MakeInstallation(const QString& work, const TInstallation& site, qint64 targetBytes, bool rebuild)
{
    const QString marker = site.root + QStringLiteral("bench-lines");
    if (!rebuild && QFileInfo::exists(marker) && FileSize(site.Main()) >= targetBytes * 95 / 100) {
        // Kept from an earlier run; the program is copied afresh.
        QFile::remove(site.program + QStringLiteral("QXMentes"));
        if (!QFile::copy(kProgram, site.program + QStringLiteral("QXMentes")))
            Fail(QStringLiteral("cannot copy %1").arg(kProgram));
        return;
    }
    std::printf("Building the installation in %s ...\n", qPrintable(site.root));
    std::fflush(stdout);
    QDir(site.root).removeRecursively();
    // make-demo.sh gets the caller's plain environment, not the installation's Firebird settings.
    Run(kSourceDir + QStringLiteral("/tools/make-demo.sh"), {site.root, kProgram}, QProcessEnvironment::systemEnvironment(),
        work + QStringLiteral("/make-demo.log"));

    // The lines go in by batches until the main database has its size.
    constexpr int kBatch = 250000;
    int lines = 0;
    const QString script = work + QStringLiteral("/fill.sql");
    // The size is checked only between batches, so the final database can exceed the target by up
    // to one batch of 250000 lines.
    while (FileSize(site.Main()) < targetBytes) {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            Fail(QStringLiteral("cannot write %1").arg(script));
        // Only the first batch (lines == 0) also creates the tables and the catalogue.
        file.write(FillScript(site.Main(), lines, kBatch, lines == 0).toUtf8());
        file.close();
        // isql-fb runs with the installation's environment, so it uses the demo's embedded engine.
        Run(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-i"), script}, site.environment,
            work + QStringLiteral("/fill.log"));
        lines += kBatch;
        std::printf("  %d invoice lines, main database %.0f MB\n", lines, MegaBytes(FileSize(site.Main())));
        std::fflush(stdout);
    }
    // Written last, so an interrupted build leaves no marker and the next run rebuilds.
    QFile file(marker);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray::number(lines));
}

// ---- the measurements -----------------------------------------------------------------

struct TToolBackup {
    double seconds = 0;
    qint64 archiveBytes = 0;
    long peakKb = 0;
    // -1 (also waitsOver100) when the watchdog file gave no figures.
    qint64 longestWaitMs = -1;
    qint64 waitsOver100 = -1;
    QString archive;
};

// Parses key=value lines; a line with no '=' or starting with '=' is skipped, and a value that is
// not a number reads as 0. A missing file gives an empty map.
std::map<QString, qint64> ReadWatchdog(const QString& path)
{
    std::map<QString, qint64> values;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                values[QString::fromLatin1(line.left(equals))] = line.mid(equals + 1).toLongLong();
        }
    }
    return values;
}

// Old archives and QX*.gbk files are removed first so that the completion check below sees only
// this run's files. The tool runs offscreen with a private 0700 runtime folder, and
// QX_LOOP_WATCHDOG names the file where it writes its event-loop figures.
TToolBackup ToolBackup(const QString& work, const TInstallation& site)
{
    const QString backups = site.program + QStringLiteral("mentések/");
    RemoveFiles(backups, QStringLiteral("*.zip"));
    RemoveFiles(site.data, QStringLiteral("QX*.gbk"));
    const QString watchdog = work + QStringLiteral("/watchdog.txt");
    QFile::remove(watchdog);
    QProcessEnvironment environment = site.environment;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), work + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QX_LOOP_WATCHDOG"), watchdog);
    QDir().mkpath(work + QStringLiteral("/runtime"));
    ::chmod(QFile::encodeName(work + QStringLiteral("/runtime")).constData(), 0700);

    TToolBackup result;
    const TChild child = Spawn(site.program + QStringLiteral("QXMentes"),
                               {QStringLiteral("42"), QStringLiteral("5.10.12.3"), QStringLiteral("CreateBackup")}, environment,
                               work + QStringLiteral("/tool.log"));
    // Complete: the archive in its place (it is renamed there only after its check) and
    // no backup file of the run left beside the databases.
    for (;;) {
        // Polls every 2 ms; the time is taken at the first poll where both conditions hold, so it
        // may run up to one poll interval late.
        const QStringList archives = Files(backups, QStringLiteral("QX*.zip"));
        if (!archives.isEmpty() && Files(site.data, QStringLiteral("QX*.gbk")).isEmpty()) {
            result.seconds = Seconds(child.timer);
            result.archive = archives.first();
            break;
        }
        int status = 0;
        // With WNOHANG, waitpid returns the pid only once the child has already ended; before that
        // it returns 0.
        if (waitpid(child.pid, &status, WNOHANG) == child.pid)
            Fail(QStringLiteral("the tool ended before its archive was complete (see %1/tool.log)").arg(work));
        // Gives up after an hour of wall time from the spawn.
        if (child.timer.elapsed() > 3600 * 1000)
            Fail(QStringLiteral("the tool made no archive in an hour"));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Let it show its finished page, then end it as the session would.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child.pid, SIGTERM);
    // Waiting after SIGTERM collects the rusage of the whole run, so peakKb covers packing as well
    // as the finished page.
    const TEnded ended = Wait(child);
    result.peakKb = ended.maxRssKb;
    result.archiveBytes = FileSize(result.archive);
    const std::map<QString, qint64> figures = ReadWatchdog(watchdog);
    // Both figures are taken only when the watchdog file contains longest_gap_ms.
    if (figures.count(QStringLiteral("longest_gap_ms")) != 0) {
        result.longestWaitMs = figures.at(QStringLiteral("longest_gap_ms"));
        result.waitsOver100 = figures.at(QStringLiteral("gaps_over_100_ms"));
    }
    return result;
}

// The service the tool uses, asked for in this process as "gbak -se service_mgr" would.
void ServiceBackup(const QString& database, const QString& backupFile)
{
    // Run in this process, so the script's backup time includes no process start-up: the service
    // is set up, activated, run to its end and detached, in this order, once per database.
    TIBBackupService service;
    service.Protocol = TProtocol::Local;
    service.ServerName = QStringLiteral("localhost");
    service.Params = QStringList{QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=plinthora")};
    service.DatabaseName = database;
    service.BackupFile = QStringList{backupFile};
    service.SetActive(true);
    service.RunToEnd({});
    service.Detach();
}

// The mirror of ServiceBackup: one backup file is restored into one new database path.
void ServiceRestore(const QString& backupFile, const QString& database)
{
    TIBRestoreService service;
    service.Protocol = TProtocol::Local;
    service.ServerName = QStringLiteral("localhost");
    service.Params = QStringList{QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=plinthora")};
    service.DatabaseName = QStringList{database};
    service.BackupFile = QStringList{backupFile};
    service.SetActive(true);
    service.RunToEnd({});
    service.Detach();
}

struct TScriptBackup {
    double gbakSeconds = 0;
    double zipSeconds = 0;
    qint64 archiveBytes = 0;
    // The five backup files added together, before zipping.
    qint64 backupBytes = 0;
    QString archive;
};

// Starts from an empty script folder. The timer covers only the five backup services; zip is timed
// separately by Run. The archive gets the same files the tool packs: tarlom.reg, the
// avconfig_*.ini files and every .gbk. With -j it stores bare names, and -q keeps the log quiet.
TScriptBackup ScriptBackup(const QString& work, const TInstallation& site)
{
    const QString folder = work + QStringLiteral("/script/");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    TScriptBackup result;
    QStringList files{site.network + QStringLiteral("tarlom.reg")};
    files += Files(site.network, QStringLiteral("avconfig_*.ini"));
    QElapsedTimer timer;
    timer.start();
    for (const QString& name : kDatabases) {
        const QString backupFile = folder + QFileInfo(name).completeBaseName() + QStringLiteral(".gbk");
        ServiceBackup(site.data + name, backupFile);
        files << backupFile;
        result.backupBytes += FileSize(backupFile);
    }
    result.gbakSeconds = Seconds(timer);
    result.archive = folder + QStringLiteral("script.zip");
    // zip receives its options, then the archive path, then the file list.
    result.zipSeconds = Run(QStringLiteral("zip"), QStringList{QStringLiteral("-9"), QStringLiteral("-j"), QStringLiteral("-q"), result.archive} + files,
                            site.environment, work + QStringLiteral("/zip.log"));
    result.archiveBytes = FileSize(result.archive);
    return result;
}

struct TRestore {
    double toolUnpackSeconds = 0;
    double unzipSeconds = 0;
    double serviceSeconds = 0;
};

// Unpacking of both archives, then the restore service of the unpacked files (once: the
// same files, the same work for both).
TRestore Restore(const QString& work, const TInstallation& site, const QString& toolArchive, const QString& scriptArchive)
{
    const QString toolFolder = work + QStringLiteral("/restore-tool/");
    const QString scriptFolder = work + QStringLiteral("/restore-script/");
    const QString databases = work + QStringLiteral("/restored/");
    for (const QString& folder : {toolFolder, scriptFolder, databases}) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    TRestore result;
    QElapsedTimer timer;
    timer.start();
    // Only the .gbk entries are unpacked; the returned paths, from the tool's archive alone, are
    // what gets restored below.
    const QStringList unpacked = ZipExtract(toolArchive, toolFolder, QStringLiteral("*.gbk"));
    result.toolUnpackSeconds = Seconds(timer);
    // unzip -o overwrites without asking, and only the *.gbk entries go into scriptFolder.
    result.unzipSeconds = Run(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), scriptArchive, QStringLiteral("*.gbk"),
                                                        QStringLiteral("-d"), scriptFolder},
                              site.environment, work + QStringLiteral("/unzip.log"));
    timer.restart();
    for (const QString& backupFile : unpacked)
        ServiceRestore(backupFile, databases + QFileInfo(backupFile).completeBaseName() + QStringLiteral(".gdb"));
    result.serviceSeconds = Seconds(timer);
    for (const QString& folder : {toolFolder, scriptFolder, databases})
        QDir(folder).removeRecursively();
    return result;
}

// The packing alone, in this process: how often its progress reports.
struct TPackProgress {
    double seconds = 0;
    qint64 longestGapMs = 0;
    double longestGapEnd = 0;   // the percentage that ended it
    int calls = 0;
};

// The callback measures the longest interval between two progress reports and notes the percentage
// that ended it. last starts at 0, so the first interval counts from the start of packing.
TPackProgress PackProgress(const QString& work, const TScriptBackup& script, const TInstallation& site)
{
    QStringList files{site.network + QStringLiteral("tarlom.reg"), site.network + QStringLiteral("avconfig_*.ini")};
    files += Files(QFileInfo(script.archive).path(), QStringLiteral("*.gbk"));
    TPackProgress result;
    QElapsedTimer timer;
    timer.start();
    qint64 last = 0;
    ZipCreate(work + QStringLiteral("/progress.zip"), files, [&](double, double percent) {
        const qint64 now = timer.elapsed();
        if (now - last > result.longestGapMs) {
            result.longestGapMs = now - last;
            result.longestGapEnd = percent;
        }
        last = now;
        ++result.calls;
    });
    result.seconds = Seconds(timer);
    QFile::remove(work + QStringLiteral("/progress.zip"));
    return result;
}

// The packing at the faster levels, in this process, of the same files: what a faster
// level would give and cost (each level for the whole file, no sample).
struct TLevelFigures {
    int level = 0;
    double seconds = 0;
    qint64 bytes = 0;
};

// Packs the script's files at levels 6, 7 and kPackLevel into one file, overwritten each time.
// Each level's time includes ZipCheckArchive, and each level's archive is deleted after its size
// is read.
std::vector<TLevelFigures> PackLevels(const QString& work, const TScriptBackup& script, const TInstallation& site)
{
    std::vector<TZipSource> sources;
    QStringList files{site.network + QStringLiteral("tarlom.reg")};
    files += Files(site.network, QStringLiteral("avconfig_*.ini"));
    files += Files(QFileInfo(script.archive).path(), QStringLiteral("*.gbk"));
    for (const QString& path : files)
        sources.push_back({path, QFileInfo(path).fileName(), QFileInfo(path).lastModified()});
    std::vector<TLevelFigures> figures;
    const QString archive = work + QStringLiteral("/levels.zip");
    for (const int level : {6, 7, kPackLevel}) {
        TZipWriteOptions options;
        options.deflate.level = level;
        // The largest quint64 value, so no file is ever small-sample tested.
        options.deflate.sampleMinSize = ~quint64{0};
        QElapsedTimer timer;
        timer.start();
        // A raw descriptor, as ZipWriteArchive takes one; O_TRUNC clears the previous level's
        // output.
        const int fd = ::open(QFile::encodeName(archive).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            Fail(QStringLiteral("cannot write %1").arg(archive));
        const std::vector<TZipWritten> written = ZipWriteArchive(fd, sources, options);
        ::close(fd);
        ZipCheckArchive(archive, written);
        figures.push_back({level, Seconds(timer), FileSize(archive)});
        QFile::remove(archive);
    }
    return figures;
}

// Takes a copy, sorts it and returns the upper middle element for an even count: with four values
// it returns the third. The vector must not be empty; main's check of rounds > 0 guarantees that.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    int sizeMb = 200;
    int rounds = 3;
    bool rebuild = false;
    QString work;
    // mid(1) drops the program name; any argument not recognised, or an option without its value,
    // prints the usage and exits.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QStringLiteral("--size") && i + 1 < arguments.size())
            sizeMb = arguments[++i].toInt();
        else if (argument == QStringLiteral("--rounds") && i + 1 < arguments.size())
            rounds = arguments[++i].toInt();
        else if (argument == QStringLiteral("--work") && i + 1 < arguments.size())
            work = arguments[++i];
        else if (argument == QStringLiteral("--rebuild"))
            rebuild = true;
        else
            Fail(QStringLiteral("usage: BenchBackup [--size MB] [--rounds N] [--work DIR] [--rebuild]"));
    }
    if (sizeMb <= 0 || rounds <= 0)
        Fail(QStringLiteral("size and rounds must be positive"));
    // One default folder per size, so the 200 MB and 2000 MB installations are kept apart and each
    // is reused.
    if (work.isEmpty())
        work = QDir::tempPath() + QStringLiteral("/qx-bench-%1").arg(sizeMb);
    QDir().mkpath(work);
    // canonicalFilePath is empty for a path that does not exist, hence mkpath first.
    work = QFileInfo(work).canonicalFilePath();

    const TInstallation site = Installation(work);
    // The multiplication is done in qint64, because sizes above 2147 MB would overflow int.
    MakeInstallation(work, site, qint64{sizeMb} * 1000 * 1000, rebuild);
    // This process uses the embedded engine of the installation's own Firebird root.
    for (const QString& name : {QStringLiteral("FIREBIRD"), QStringLiteral("FIREBIRD_LOCK"), QStringLiteral("FIREBIRD_TMP")})
        qputenv(name.toLatin1().constData(), site.environment.value(name).toLocal8Bit());
    const TIBClientShutdown firebird;

    std::printf("Installation: %s; main database %.0f MB; %d cores; load average %s\n", qPrintable(site.root),
                MegaBytes(FileSize(site.Main())), QThread::idealThreadCount(), qPrintable(LoadAverage()));
    std::printf("%-5s | %-30s | %-30s | %-9s | %-22s | %-7s %-9s | %-30s\n", "round", "tool backup (archive)",
                "script: gbak + zip -9 (archive)", "ratio", "archive tool/zip -9", "peak", "loop wait",
                "restore: unpack tool/unzip, gbak -c");
    std::fflush(stdout);

    std::vector<double> ratios, toolTimes, scriptTimes, restoreRatios;
    long worstPeakKb = 0;
    qint64 worstWaitMs = 0;
    qint64 toolArchive = 0, scriptArchive = 0, backupBytes = 0;
    TPackProgress progress;
    std::vector<TLevelFigures> levels;
    // Odd rounds run the tool first and even rounds the script first.
    for (int round = 1; round <= rounds; ++round) {
        // Each round fills both records afresh; the values that outlast the round are copied into
        // the accumulators below.
        TToolBackup tool;
        TScriptBackup script;
        // Alternating, so that neither always runs on a warm cache.
        if (round % 2 == 1) {
            tool = ToolBackup(work, site);
            script = ScriptBackup(work, site);
        } else {
            script = ScriptBackup(work, site);
            tool = ToolBackup(work, site);
        }
        const TRestore restore = Restore(work, site, tool.archive, script.archive);
        // The packing figures are taken once, in round 1, from the .gbk files ScriptBackup left in
        // work/script.
        if (round == 1) {
            progress = PackProgress(work, script, site);
            levels = PackLevels(work, script, site);
        }

        const double scriptSeconds = script.gbakSeconds + script.zipSeconds;
        // Below 1 the tool is faster: a 12 s tool backup against 4 + 11 s of script gives 12 / 15
        // = 0.8.
        const double ratio = tool.seconds / scriptSeconds;
        // The service time is added on both sides. With 2 s of unpacking, 3 s of unzip and 10 s of
        // service, the ratio is 12 / 13 = 0.923.
        const double restoreRatio = (restore.toolUnpackSeconds + restore.serviceSeconds) / (restore.unzipSeconds + restore.serviceSeconds);
        ratios.push_back(ratio);
        toolTimes.push_back(tool.seconds);
        scriptTimes.push_back(scriptSeconds);
        restoreRatios.push_back(restoreRatio);
        worstPeakKb = std::max(worstPeakKb, tool.peakKb);
        // worstWaitMs starts at 0, so a round without watchdog figures (-1) never raises it.
        worstWaitMs = std::max(worstWaitMs, tool.longestWaitMs);
        // Archive and backup sizes are taken from the last round only.
        toolArchive = tool.archiveBytes;
        scriptArchive = script.archiveBytes;
        backupBytes = script.backupBytes;
        // The archive column is the tool's size relative to zip -9: 101 MB against 100 MB prints
        // +1.00 %. Peak memory is kilobytes divided by 1024.
        std::printf("%-5d | %6.2f s (%8.3f MB)          | %5.2f + %6.2f = %6.2f s (%8.3f MB) | %5.3f     | %+6.2f %%               | %4ld MB %5lld ms  | %5.2f / %5.2f s, %6.2f s (%5.3f)   load %s\n",
                    round, tool.seconds, MegaBytes(tool.archiveBytes), script.gbakSeconds, script.zipSeconds, scriptSeconds,
                    MegaBytes(script.archiveBytes), ratio, 100.0 * (static_cast<double>(tool.archiveBytes) / static_cast<double>(script.archiveBytes) - 1.0),
                    tool.peakKb / 1024, static_cast<long long>(tool.longestWaitMs), restore.toolUnpackSeconds, restore.unzipSeconds,
                    restore.serviceSeconds, restoreRatio, qPrintable(LoadAverage()));
        std::fflush(stdout);
    }
    // "Best" is the smallest value, since lower times and ratios are better.
    std::printf("\nBackup files %.1f MB. Best ratio %.3f, median %.3f (tool best %.2f s, median %.2f s; script best %.2f s, median %.2f s).\n",
                MegaBytes(backupBytes), *std::min_element(ratios.begin(), ratios.end()), Median(ratios),
                *std::min_element(toolTimes.begin(), toolTimes.end()), Median(toolTimes),
                *std::min_element(scriptTimes.begin(), scriptTimes.end()), Median(scriptTimes));
    std::printf("Archive: tool %.3f MB, zip -9 %.3f MB (%+.2f %%). Tool peak memory %ld MB; longest event-loop wait %lld ms.\n",
                MegaBytes(toolArchive), MegaBytes(scriptArchive),
                100.0 * (static_cast<double>(toolArchive) / static_cast<double>(scriptArchive) - 1.0), worstPeakKb / 1024,
                static_cast<long long>(worstWaitMs));
    std::printf("Restore (unpack + restore service) tool/script: best %.3f, median %.3f.\n",
                *std::min_element(restoreRatios.begin(), restoreRatios.end()), Median(restoreRatios));
    std::printf("Packing alone in this process: %.2f s, %d moves of the bar, longest time between two %lld ms (ending at %.2f %%).\n",
                progress.seconds, progress.calls, static_cast<long long>(progress.longestGapMs), progress.longestGapEnd);
    // What the packing costs and gives at the faster levels (the tool packs while the
    // server writes, so its backup does not grow by the whole difference).
    for (const TLevelFigures& figures : levels) {
        // Each level's size is compared with the zip -9 archive of the last round.
        std::printf("Level %2d: packing and check of the same files in this process %6.2f s, archive %8.3f MB (%+.2f %% against zip -9)\n",
                    figures.level, figures.seconds, MegaBytes(figures.bytes),
                    100.0 * (static_cast<double>(figures.bytes) / static_cast<double>(scriptArchive) - 1.0));
    }
    return 0;
}
