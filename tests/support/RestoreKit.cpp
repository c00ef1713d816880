/*
 * Helpers for backup-and-restore tests. They build a throwaway program installation with its ini
 * file and database copies, call the services that back up, restore and bring databases online,
 * and read single values back: page size, row counts, shutdown mode and creation time. Other
 * helpers damage files on purpose, kill and restart a server from its state folder, and tie a
 * tmpfs mount, a file size limit or a message-box hook to an object's lifetime. The service calls
 * default to FbTestEnv::TcpServer when no server is passed, so FbTestEnv::CheckServer must have
 * succeeded before such calls.
 */
#include "support/RestoreKit.h"

#include "platform/firebird/IBDatabase.h"
#include "platform/firebird/IBServices.h"
#include "platform/Zip.h"
#include "support/FbTestEnv.h"
#include "support/TestKit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <sys/mount.h>
#include <sys/resource.h>

namespace RestoreKit {

QString BackupFileName(const QString& database, const QString& stamp)
{
    // The stem is the name up to the first dot. For example, "tarlom.gdb" with stamp "S1" gives
    // "S1-tarlom.gbk". A name without a dot makes indexOf return -1, and left(-1) then keeps the
    // whole name.
    return stamp + QLatin1Char('-') + database.left(database.indexOf(QLatin1Char('.'))) + QStringLiteral(".gbk");
}

Installation::Installation()
{
    // Each folder path ends in a slash, so file names are appended directly below.
    program = root.filePath(QStringLiteral("program")) + QLatin1Char('/');
    network = root.filePath(QStringLiteral("network")) + QLatin1Char('/');
    data = root.filePath(QStringLiteral("data")) + QLatin1Char('/');
    for (const QString& folder : {program, network, data})
        QDir().mkpath(folder);
    TestKit::WriteFile(network + QStringLiteral("tarlom.reg"), "REGEDIT4\r\n");
}

void Installation::Configure(const QString& databasePath)
{
    // An empty databasePath falls back to tarlom.gdb in the data folder. The ini file is written
    // with CRLF line ends.
    const QString path = databasePath.isEmpty() ? data + QStringLiteral("tarlom.gdb") : databasePath;
    TestKit::WriteFile(program + QStringLiteral("Tarlom.ini"),
                       QStringLiteral("[Initial]\r\nIBDBPath=%1\r\nnetdir=%2\r\n").arg(path, network).toUtf8());
}

void Installation::CopyDatabases(const QString& templates, const QStringList& names, const QString& connectionPrefix)
{
    for (const QString& name : names) {
        // QFile::copy does not overwrite, so a file already at the target makes this throw.
        if (!QFile::copy(templates + name, data + name))
            throw Exception(QStringLiteral("Cannot copy %1").arg(name));
        // The row goes in after copying, so it exists in the copies but not in the template files;
        // HasLaterRow looks for it.
        FbTestEnv::Execute(connectionPrefix + data + name,
                           {QStringLiteral("INSERT INTO partner VALUES (%1, 'Mentés után')").arg(kLaterPartnerId)});
    }
}

TRunSettings Discover(const QString& programDir)
{
    TIBDatabase database;
    database.Params = FbTestEnv::AppParams();
    // Discovery runs before MakeBackupName, and Snapshot then returns the settings both steps
    // produced, using the application login.
    TQXEngine engine(TProgramEnvironment{programDir, {QStringLiteral("42"), QStringLiteral("5.10.12.3")}}, database);
    engine.DiscoverEnvironment();
    engine.MakeBackupName();
    return engine.Snapshot();
}

QStringList UserRows()
{
    // Four rows spread over the three user tables, so UserRowCount on a fresh product database
    // goes from 0 to 4.
    return {
        QStringLiteral("INSERT INTO actuser (usernum, handle, ipadress) VALUES (1, 0, '10.99.0.1')"),
        QStringLiteral("INSERT INTO actuser (usernum, handle, ipadress) VALUES (2, 0, '10.99.0.2')"),
        QStringLiteral("INSERT INTO iactuser (pkod) VALUES (7)"),
        QStringLiteral("INSERT INTO qxiactuser (usernum, handle, ipaddress) VALUES (3, 0, '10.99.0.3')"),
    };
}

void BackUp(const QString& serverPath, const QString& backupFile, const QString& server)
{
    TIBBackupService backup;
    backup.Protocol = TProtocol::TCP;
    // An empty server selects the private test server found by CheckServer. The same rule holds in
    // BringOnline and RestoreInto.
    backup.ServerName = server.isEmpty() ? FbTestEnv::TcpServer() : server;
    backup.Params = FbTestEnv::AdminParams();
    backup.DatabaseName = serverPath;
    backup.BackupFile = QStringList{backupFile};
    backup.RunToEnd({});
}

void BringOnline(const QString& serverPath, const QString& server)
{
    TIBConfigService config;
    config.Protocol = TProtocol::TCP;
    config.ServerName = server.isEmpty() ? FbTestEnv::TcpServer() : server;
    config.Params = FbTestEnv::AdminParams();
    config.DatabaseName = serverPath;
    config.BringDatabaseOnline();
}

void RestoreInto(const QString& backupFile, const QString& serverPath, const QString& server, int pageSize)
{
    TIBRestoreService restore;
    restore.Protocol = TProtocol::TCP;
    restore.ServerName = server.isEmpty() ? FbTestEnv::TcpServer() : server;
    restore.Params = FbTestEnv::AdminParams();
    restore.DatabaseName = QStringList{serverPath};
    restore.BackupFile = QStringList{backupFile};
    // A pageSize of 0 or less leaves the restore service's page size setting untouched.
    if (pageSize > 0)
        restore.PageSize = pageSize;
    restore.RunToEnd({});
}

int PageSize(const QString& connectionPath)
{
    return static_cast<int>(FbTestEnv::QueryInteger(connectionPath, QStringLiteral("SELECT MON$PAGE_SIZE FROM MON$DATABASE")));
}

qint64 PartnerCount(const QString& connectionPath)
{
    return FbTestEnv::QueryInteger(connectionPath, QStringLiteral("SELECT count(*) FROM partner"));
}

qint64 UserRowCount(const QString& connectionPath)
{
    // Three scalar subqueries summed over the one-row rdb$database give the single integer that
    // QueryInteger needs.
    return FbTestEnv::QueryInteger(connectionPath, QStringLiteral("SELECT (SELECT count(*) FROM actuser) + (SELECT count(*) FROM iactuser) + "
                                                                  "(SELECT count(*) FROM qxiactuser) FROM rdb$database"));
}

bool HasLaterRow(const QString& connectionPath)
{
    return FbTestEnv::QueryInteger(connectionPath, QStringLiteral("SELECT count(*) FROM partner WHERE id = %1").arg(kLaterPartnerId)) > 0;
}

int ShutdownMode(const QString& connectionPath)
{
    // An Exception from attaching or querying, for example on a database that cannot be opened, is
    // turned into -1 instead of propagating.
    try {
        return static_cast<int>(FbTestEnv::QueryInteger(connectionPath, QStringLiteral("SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE")));
    } catch (const Exception&) {
        return -1;
    }
}

qint64 CreationStamp(const QString& connectionPath)
{
    // Milliseconds since a fixed timestamp, so two creation times compare as plain integers.
    return FbTestEnv::QueryInteger(connectionPath, QStringLiteral("SELECT DATEDIFF(MILLISECOND FROM TIMESTAMP '2000-01-01 00:00:00' "
                                                                  "TO MON$CREATION_DATE) FROM MON$DATABASE"));
}

QStringList BackupFilesIn(const QString& folder)
{
    // Names only, sorted by name, and only regular files.
    return QDir(folder).entryList({QStringLiteral("*.gbk")}, QDir::Files, QDir::Name);
}

QStringList SafetyCopiesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("OLD_QX*")}, QDir::Files, QDir::Name);
}

bool WriteTruncated(const QString& source, const QString& target)
{
    const QByteArray whole = TestKit::ReadAll(source);
    // An empty or unreadable source returns false before anything is written. Otherwise the first
    // half is kept; for example, 1001 bytes become 500.
    return !whole.isEmpty() && TestKit::WriteFile(target, whole.left(whole.size() / 2));
}

bool DamageHeader(const QString& databaseFile)
{
    QFile file(databaseFile);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // ReadWrite does not truncate, so only the first 1024 bytes become 'x' and the rest of the
    // file stays as it was.
    const QByteArray garbage(1024, 'x');
    return file.write(garbage) == garbage.size();
}

QStringList ShadowFiles(const QString& connectionPath)
{
    TIBDatabase db;
    db.DatabaseName = connectionPath;
    db.Params = FbTestEnv::AdminParams();
    db.Open();
    TIBQuery query(db);
    // Only shadow files, in shadow and sequence order. The names are trimmed below because the
    // column is padded text.
    query.SQL = QStringLiteral("SELECT RDB$FILE_NAME FROM RDB$FILES WHERE RDB$SHADOW_NUMBER > 0 ORDER BY RDB$SHADOW_NUMBER, RDB$FILE_SEQUENCE");
    query.Open();
    QStringList files;
    for (; !query.Eof(); query.Next())
        files << query.FieldAsString(QStringLiteral("RDB$FILE_NAME")).trimmed();
    query.Close();
    db.Close();
    return files;
}

void KillServer(const QString& stateDir)
{
    QFile pidFile(stateDir + QStringLiteral("/pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    const pid_t pid = static_cast<pid_t>(QString::fromLatin1(pidFile.readAll()).trimmed().toInt());
    // A missing pid file, or one that does not hold a positive number, leaves the server alone
    // without reporting.
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    // Gone once its program is gone (an unreaped process keeps only its number).
    for (int i = 0; i < 200 && QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(pid)) &&
                    !QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().isEmpty();
         ++i)
        QThread::msleep(10);
}

int StartServerAgain(const QString& stateDir)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(QX_SOURCE_DIR "/tools/fbserver.sh"), {QStringLiteral("start"), stateDir});
    // A timeout or nonzero exit logs the script's output and returns 0. A missing port file or a
    // non-numeric one also gives 0, so 0 always means failure.
    if (!script.waitForFinished(60000) || script.exitCode() != 0) {
        qWarning("%s", script.readAll().constData());
        return 0;
    }
    QFile portFile(stateDir + QStringLiteral("/port"));
    if (!portFile.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromLatin1(portFile.readAll()).trimmed().toInt();
}

SmallFileSystem::SmallFileSystem(QString folder, qint64 bytes, bool readOnly) : m_folder(std::move(folder))
{
    // The tmpfs gets the given size and mode 0777 so that the server process can write there;
    // readOnly mounts it MS_RDONLY.
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    if (::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", readOnly ? MS_RDONLY : 0, options.constData()) != 0)
        throw Exception(QStringLiteral("Cannot mount a small file system on %1: %2 (the tests run as root)")
                            .arg(m_folder, QString::fromLocal8Bit(std::strerror(errno))));
}

SmallFileSystem::~SmallFileSystem()
{
    // Lazily: the database server may still hold a file there.
    ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    // Beyond the limit a write fails with "File too large" instead of a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Both limits are saved so the destructor can restore them exactly.
    m_soft = static_cast<qint64>(limit.rlim_cur);
    m_hard = static_cast<qint64>(limit.rlim_max);
    // Only the soft limit changes; the hard limit read above is written back unchanged.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    limit.rlim_cur = static_cast<rlim_t>(m_soft);
    limit.rlim_max = static_cast<rlim_t>(m_hard);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

BeforeBox::BeforeBox(QString prefix, std::function<void()> action) : m_prefix(std::move(prefix)), m_action(std::move(action))
{
    // The new sink runs the action once, on the first message starting with the prefix, then
    // forwards every message to the previous sink, or answers false when that has none.
    // std::exchange empties m_action before the call, so a message raised inside the action cannot
    // run it again.
    m_previous = SetMsgSink(TMsgSink{[this](TMsgKind kind, const QString& text) {
        if (m_action && text.startsWith(m_prefix))
            std::exchange(m_action, {})();
        return m_previous.show ? m_previous.show(kind, text) : false;
    }});
}

BeforeBox::~BeforeBox()
{
    // Putting back the sink saved at construction undoes the hook, even when the action never ran.
    SetMsgSink(m_previous);
}

void MakeArchive(const QString& archive, const QList<QPair<QString, QString>>& entries)
{
    QTemporaryDir staging;
    QStringList files;
    for (const auto& [source, entry] : entries) {
        const QString file = staging.filePath(entry);
        // QVERIFY records a test failure and returns early, so a failed copy leaves no archive
        // written.
        QVERIFY(QFile::copy(source, file));
        files << file;
    }
    // The archive's parent folder is created first, because ZipCreate is given only the file path.
    QDir().mkpath(QFileInfo(archive).absolutePath());
    ZipCreate(archive, files);
}

}  // namespace RestoreKit
