/*
 * Locates the private Firebird test server from its state folder and checks over TCP that it
 * answers. It then gives tests connection strings, login parameter lists and database fixtures,
 * all built through the project's own Firebird classes. CheckServer must run first: it fills the
 * file-scope state folder and port that StateDir, Port, TcpServer and TcpPath read, and it sets
 * the client library's FIREBIRD variables. Each database helper opens its own TIBDatabase as the
 * administrator, runs statements in order through one TIBQuery, and closes it again. The socket
 * helpers and ScratchServer give tests unreachable, silent or disposable servers on the loopback
 * address, and RunTool drives the shell scripts under tools.
 */
#include "support/FbTestEnv.h"

#include "platform/firebird/IBDatabase.h"
#include "platform/firebird/IBServices.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace FbTestEnv {

namespace {

QString g_stateDir;
int g_port = 0;

void SetDefaultEnv(const char* name, const QString& value)
{
    // A value already in the environment is kept, so a variable the caller exported outranks the
    // state folder. An empty variable counts as unset.
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, QFile::encodeName(value));
}

// A socket bound to 127.0.0.1 on a port the kernel picks.
int BoundSocket(int* port)
{
    // The caller owns the returned descriptor and must close it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw Exception(QStringLiteral("socket() failed"));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for a free port; getsockname below reads back the one it chose into
    // the same address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        // The descriptor is closed before throwing, so a failed bind or getsockname leaks no
        // socket.
        throw Exception(QStringLiteral("bind() on 127.0.0.1 failed"));
    }
    *port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

QString CheckServer()
{
    QString state = qEnvironmentVariable("QX_FB_STATE");
    // A QX_FB_STATE value in the environment overrides the build-time default folder.
    if (state.isEmpty())
        state = QStringLiteral(QX_BUILD_DIR "/fbserver");
    const QString hint = QStringLiteral("Start the private Firebird test server first: tools/fbserver.sh start %1 "
                                        "(and configure the build with -DQX_FB_STATE=%1).")
                             .arg(state);
    QFile portFile(state + QStringLiteral("/port"));
    if (!portFile.open(QIODevice::ReadOnly))
        return QStringLiteral("No Firebird test server state in %1 (missing port file). %2").arg(state, hint);
    bool ok = false;
    // The file holds the port as text, possibly followed by a newline, hence trimmed. For example,
    // "3051\n" gives 3051, while "abc" or "0" is rejected below.
    const int port = QString::fromLatin1(portFile.readAll()).trimmed().toInt(&ok);
    if (!ok || port <= 0)
        return QStringLiteral("Bad port file in %1. %2").arg(state, hint);

    // These must be set before the first use of the client library, which reads its root once, so
    // they come before the probe's Attach.
    SetDefaultEnv("FIREBIRD", state + QStringLiteral("/root"));
    SetDefaultEnv("FIREBIRD_LOCK", state + QStringLiteral("/run/lock"));
    SetDefaultEnv("FIREBIRD_TMP", state + QStringLiteral("/run/tmp"));

    // A real attach with the administrator login, bounded to ten seconds, proves that the server
    // answers and accepts the credentials, not merely that a port file exists.
    TIBSecurityService probe;
    probe.Protocol = TProtocol::TCP;
    probe.ServerName = QStringLiteral("127.0.0.1/%1").arg(port);
    probe.Params = LoginParams(kAdminUser, kAdminPassword);
    probe.ConnectTimeoutSeconds = 10;
    try {
        probe.Attach();
    } catch (const EIBError& error) {
        return QStringLiteral("The Firebird test server of %1 does not answer on port %2: %3\n%4")
            .arg(state)
            .arg(port)
            .arg(error.Message(), hint);
    }
    // The globals change only after the probe succeeds, so a failed check leaves whatever an
    // earlier call stored.
    g_stateDir = state;
    g_port = port;
    return {};
}

QString StateDir()
{
    return g_stateDir;
}

int Port()
{
    return g_port;
}

QString TcpServer()
{
    return QStringLiteral("127.0.0.1/%1").arg(g_port);
}

QString TcpPath(const QString& absolutePath)
{
    return TcpServer() + QLatin1Char(':') + absolutePath;
}

QString LocalhostPath(const QString& absolutePath)
{
    return QStringLiteral("localhost:") + absolutePath;
}

QStringList LoginParams(const QString& user, const QString& password)
{
    // Every login fixes the connection character set to WIN1250, so the Hungarian literals in the
    // fixture statements are sent in that character set.
    return {QStringLiteral("user_name=") + user, QStringLiteral("password=") + password,
            QStringLiteral("lc_ctype=WIN1250")};
}

QStringList AdminParams()
{
    return LoginParams(kAdminUser, kAdminPassword);
}

QStringList AppParams()
{
    return LoginParams(kAppUser, kAppPassword);
}

void EnsureAppAccount()
{
    TIBSecurityService security;
    security.Protocol = TProtocol::TCP;
    security.ServerName = TcpServer();
    security.Params = AdminParams();
    security.Attach();
    const QStringList users = security.DisplayUsers();
    for (const QString& user : users) {
        // User names are compared regardless of letter case, so an existing account spelled QXUSER
        // also counts and repeated calls add it only once.
        if (user.compare(kAppUser, Qt::CaseInsensitive) == 0)
            return;
    }
    security.AddUser(kAppUser, kAppPassword);
}

namespace {

void Run(TIBDatabase& db, const QStringList& statements)
{
    // One query object is reused for every statement, in list order, so execution stops at the
    // first ExecSQL that throws and leaves the rest unrun.
    TIBQuery query(db);
    for (const QString& sql : statements) {
        query.SQL = sql;
        query.ExecSQL();
    }
}

}  // namespace

void CreateDatabase(const QString& connectionPath, const QStringList& ddl, const QStringList& statements, int pageSize)
{
    TIBDatabase db;
    db.DatabaseName = connectionPath;
    db.Params = AdminParams();
    // The page size is fixed at creation; PageSizeOf reads it back later.
    db.PageSize = pageSize;
    db.CreateDatabase();
    // Tables must be committed before rows can go into them.
    Run(db, ddl);
    // The commit happens only when the DDL actually opened the default transaction, so an empty
    // ddl list skips it.
    if (db.DefaultTransaction().InTransaction())
        db.DefaultTransaction().Commit();
    Run(db, statements);
    db.Close();
}

void Execute(const QString& connectionPath, const QStringList& statements)
{
    TIBDatabase db;
    db.DatabaseName = connectionPath;
    db.Params = AdminParams();
    db.Open();
    Run(db, statements);
    db.Close();
}

qint64 QueryInteger(const QString& connectionPath, const QString& sql)
{
    TIBDatabase db;
    db.DatabaseName = connectionPath;
    db.Params = AdminParams();
    db.Open();
    TIBQuery query(db);
    // The first column, whatever its name.
    query.SQL = QStringLiteral("SELECT * FROM (%1) q (v)").arg(sql);
    query.Open();
    // An empty result throws rather than returning 0, so callers can tell "no row" apart from a
    // count of zero. Only the first row is read.
    if (query.Eof())
        throw Exception(QStringLiteral("No row: %1").arg(sql));
    const qint64 value = query.FieldAsInteger(QStringLiteral("V"));
    query.Close();
    db.Close();
    return value;
}

QStringList ProductSchema()
{
    return {
        // The user tables: the product's own columns, and id/address for general use.
        QStringLiteral("CREATE TABLE actuser (id INTEGER, usernum INTEGER, handle INTEGER, "
                       "ipadress VARCHAR(40), address VARCHAR(40))"),
        QStringLiteral("CREATE TABLE iactuser (id INTEGER, pkod INTEGER, handle INTEGER, address VARCHAR(40))"),
        QStringLiteral("CREATE TABLE qxiactuser (id INTEGER, usernum INTEGER, handle INTEGER, "
                       "ipaddress VARCHAR(40), address VARCHAR(40))"),
        QStringLiteral("CREATE TABLE partner (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(80))"),
        QStringLiteral("CREATE TABLE szamla (id INTEGER NOT NULL PRIMARY KEY, partner_id INTEGER, "
                       "vevo VARCHAR(80), megjegyzes VARCHAR(200), osszeg NUMERIC(15,2), kelt DATE)"),
    };
}

QStringList ProductRows()
{
    return {
        QStringLiteral("INSERT INTO partner VALUES (1, 'Árvíztűrő Tükörfúrógép Kft.')"),
        QStringLiteral("INSERT INTO partner VALUES (2, 'Őrségi Ügyvédi Iroda')"),
        QStringLiteral("INSERT INTO partner VALUES (3, 'Kőszegi Éva e.v.')"),
        QStringLiteral("INSERT INTO szamla VALUES (1, 1, 'Árvíztűrő Tükörfúrógép Kft.', "
                       "'Őszi karbantartás – gépjavítás', 125000.50, '2024-10-15')"),
        QStringLiteral("INSERT INTO szamla VALUES (2, 2, 'Őrségi Ügyvédi Iroda', "
                       "'Jogi tanácsadás, szeptember', 48260.00, '2024-09-30')"),
        QStringLiteral("INSERT INTO szamla VALUES (3, 3, 'Kőszegi Éva e.v.', "
                       "'Könyvelés: ÁFA-bevallás előkészítése', 15748.25, '2024-11-02')"),
    };
}

QStringList WideKeySchema()
{
    return {QStringLiteral("CREATE TABLE wide (id INTEGER NOT NULL, s VARCHAR(3000))"),
            QStringLiteral("CREATE INDEX wide_s ON wide (s)")};
}

QStringList WideKeyRows()
{
    // Row 1's key is 'Árvíztűrő ' (10 characters) followed by 2900 x's, 2910 characters in all.
    // Row 2 is a short key.
    return {QStringLiteral("INSERT INTO wide VALUES (1, 'Árvíztűrő ' || lpad('', 2900, 'x'))"),
            QStringLiteral("INSERT INTO wide VALUES (2, 'tükörfúrógép')")};
}

int PageSizeOf(const QString& connectionPath)
{
    // MON$DATABASE describes the attached database, so this is the page size of the file at
    // connectionPath.
    return static_cast<int>(QueryInteger(connectionPath, QStringLiteral("SELECT MON$PAGE_SIZE FROM MON$DATABASE")));
}

bool IndexActive(const QString& connectionPath, const QString& index)
{
    // RDB$INDICES holds unquoted names in upper case, hence toUpper. coalesce treats a NULL
    // RDB$INDEX_INACTIVE as active, and the result is true only for exactly one matching row.
    return QueryInteger(connectionPath, QStringLiteral("SELECT count(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = '%1' "
                                                       "AND coalesce(RDB$INDEX_INACTIVE, 0) = 0")
                                            .arg(index.toUpper())) == 1;
}

QStringList CreateProductDatabases(const QString& dir, const QString& connectionPrefix, const QStringList& names)
{
    QDir().mkpath(dir);
    QStringList paths;
    for (const QString& name : names) {
        const QString path = connectionPrefix + QDir(dir).absoluteFilePath(name);
        // Each database gets the same schema and rows. A throw here leaves the databases created
        // earlier in place and returns no paths.
        CreateDatabase(path, ProductSchema(), ProductRows());
        paths << path;
    }
    return paths;
}

int ClosedPort()
{
    int port = 0;
    const int fd = BoundSocket(&port);
    // Bound but never listening, then closed: connections there are refused.
    ::close(fd);
    return port;
}

SilentServer::SilentServer()
{
    m_socket = BoundSocket(&m_port);
    // The socket listens but never accepts: the kernel completes up to the backlog of handshakes,
    // and the clients then wait for a reply that never comes.
    if (::listen(m_socket, 16) != 0) {
        ::close(m_socket);
        throw Exception(QStringLiteral("listen() on 127.0.0.1 failed"));
    }
}

SilentServer::~SilentServer()
{
    ::close(m_socket);
}

namespace {

// Runs one of the project's tools; an empty text on success, otherwise its output.
QString RunTool(const QString& name, const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess script;
    script.setProcessEnvironment(environment);
    // Merging stderr into stdout lets a failure message carry all of the tool's output in the
    // order it was written.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(QX_SOURCE_DIR "/tools/") + name, arguments);
    // Two minutes at most. A tool still running then is killed and waited for, so it does not
    // outlive the call.
    if (!script.waitForFinished(120000)) {
        script.kill();
        script.waitForFinished();
        return QStringLiteral("tools/%1 did not finish: %2").arg(name, script.errorString());
    }
    // A crash and a nonzero exit code both count as failure. readAll returns whatever the merged
    // channel has buffered.
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        return QStringLiteral("tools/%1 failed:\n%2").arg(name, QString::fromLocal8Bit(script.readAll()));
    return {};
}

}  // namespace

QString MakeRoot(const QString& dir, int port)
{
    QStringList arguments{dir};
    // A port of 0 or less adds no port argument, which the header describes as "none".
    if (port > 0)
        arguments << QString::number(port);
    return RunTool(QStringLiteral("fbroot.sh"), arguments);
}

QString MakeEmbeddedRoot(const QString& dir, QProcessEnvironment& variables)
{
    const QString root = dir + QStringLiteral("/root");
    // The root is given a port where nothing listens, so a "localhost" connection made through
    // this root is refused rather than reaching some running server.
    const QString failure = MakeRoot(root, ClosedPort());
    if (!failure.isEmpty())
        return failure;
    const QString lock = dir + QStringLiteral("/lock");
    const QString tmp = dir + QStringLiteral("/tmp");
    if (!QDir().mkpath(lock) || !QDir().mkpath(tmp))
        return QStringLiteral("Cannot make %1 and %2").arg(lock, tmp);
    variables.insert(QStringLiteral("FIREBIRD"), root);
    variables.insert(QStringLiteral("FIREBIRD_LOCK"), lock);
    variables.insert(QStringLiteral("FIREBIRD_TMP"), tmp);
    return {};
}

QString UseEmbeddedRoot(const QString& dir)
{
    QProcessEnvironment variables;
    const QString failure = MakeEmbeddedRoot(dir, variables);
    if (!failure.isEmpty())
        return failure;
    // Unlike SetDefaultEnv, this overwrites existing values in this process's environment with
    // every variable that MakeEmbeddedRoot filled.
    for (const QString& name : variables.keys())
        qputenv(name.toLatin1().constData(), QFile::encodeName(variables.value(name)));
    return {};
}

ScratchServer::ScratchServer(const QString& stateDir) : m_stateDir(stateDir)
{
    const QString failure = RunTool(QStringLiteral("fbserver.sh"), {QStringLiteral("start"), stateDir});
    if (!failure.isEmpty())
        throw Exception(failure);
    QFile portFile(stateDir + QStringLiteral("/port"));
    // m_port stays 0 when the file is missing or does not hold a number, and the check below
    // treats that as failure.
    if (portFile.open(QIODevice::ReadOnly))
        m_port = QString::fromLatin1(portFile.readAll()).trimmed().toInt();
    if (m_port <= 0) {
        // A throwing constructor means the destructor never runs, so the server just started is
        // stopped here before throwing.
        RunTool(QStringLiteral("fbserver.sh"), {QStringLiteral("stop"), stateDir});
        throw Exception(QStringLiteral("No port file in %1").arg(stateDir));
    }
}

ScratchServer::~ScratchServer()
{
    // What it served is thrown away: no need to wait long for a clean stop.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FBSERVER_STOP_WAIT"), QStringLiteral("2"));
    RunTool(QStringLiteral("fbserver.sh"), {QStringLiteral("stop"), m_stateDir}, environment);
}

QString ScratchServer::TcpServer() const
{
    // Same format as FbTestEnv::TcpServer, but with this server's own port.
    return QStringLiteral("127.0.0.1/%1").arg(m_port);
}

}  // namespace FbTestEnv
