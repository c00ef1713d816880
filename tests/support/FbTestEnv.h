#pragma once
// The private Firebird test server (tools/fbserver.sh) as the tests see it, and
// database fixtures made through our own Firebird layer.
//
// A test that needs the server calls QX_REQUIRE_FB_SERVER() in initTestCase: when the
// server is missing the test fails with a message saying how to start it; it never
// skips. The other helpers throw (EIBError, Exception) on failure; call them inside
// QVERIFY_THROWS_NO_EXCEPTION or let the test fail on the exception.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace FbTestEnv {

// The logins of the product.
inline const QString kAdminUser = QStringLiteral("sysdba");
inline const QString kAdminPassword = QStringLiteral("plinthora");
inline const QString kAppUser = QStringLiteral("qxuser");
inline const QString kAppPassword = QStringLiteral("quorbanti");

// The product databases, in the product's order.
inline const QStringList kProductDatabases = {QStringLiteral("tarlom.gdb"), QStringLiteral("scan.gdb"),
                                              QStringLiteral("qxkeszpenz.gdb"), QStringLiteral("berlet.gdb"),
                                              QStringLiteral("qx_haszon.gdb")};

// Finds the server from QX_FB_STATE (default: <build>/fbserver), points FIREBIRD,
// FIREBIRD_LOCK and FIREBIRD_TMP at it when they are unset, and checks that it
// answers. Returns an empty text when it does, otherwise why not. Call it before any
// other use of the client library.
QString CheckServer();

QString StateDir();
int Port();                                      // the server's TCP port (after CheckServer)
QString TcpServer();                             // "127.0.0.1/PORT"
QString TcpPath(const QString& absolutePath);    // "127.0.0.1/PORT:/abs/path"
// "localhost:/abs/path": with FIREBIRD at the server's root, whose RemoteServicePort
// is the server's port, this reaches the private server too.
QString LocalhostPath(const QString& absolutePath);

// "user_name=", "password=" and "lc_ctype=WIN1250" lines.
QStringList LoginParams(const QString& user, const QString& password);
QStringList AdminParams();
QStringList AppParams();

// Adds the application account (qxuser/quorbanti) to the private server through
// TIBSecurityService when it is not there yet.
void EnsureAppAccount();

// Creates a database (page size 8192 unless given, WIN1250, dialect 1) at a connection
// path as the administrator, runs the DDL statements and commits, then the other
// statements, and commits again.
void CreateDatabase(const QString& connectionPath, const QStringList& ddl, const QStringList& statements = {},
                    int pageSize = 8192);
// Runs statements on an existing database and commits.
void Execute(const QString& connectionPath, const QStringList& statements);
// The integer in the first column of the first row of a SELECT.
qint64 QueryInteger(const QString& connectionPath, const QString& sql);

// The product's tables: the user tables actuser, iactuser, qxiactuser (empty),
// partner and szamla with a few rows of Hungarian text.
QStringList ProductSchema();
// A table "wide" whose index "WIDE_S" on a VARCHAR(3000) column has keys that fit
// pages of 16384 bytes but not of 8192, and two rows in it.
QStringList WideKeySchema();
QStringList WideKeyRows();
// The page size of a database and whether its index is active.
int PageSizeOf(const QString& connectionPath);
bool IndexActive(const QString& connectionPath, const QString& index);
QStringList ProductRows();
// Creates the product databases (all five, or those named) in folder dir (an absolute
// local path, made when missing), each with the product's tables and rows.
// connectionPrefix is "" for the embedded engine or TcpServer() + ":" for the server.
// Returns their connection paths in the order given.
QStringList CreateProductDatabases(const QString& dir, const QString& connectionPrefix,
                                   const QStringList& names = kProductDatabases);

// A TCP port on 127.0.0.1 where nothing listens (an unreachable server).
int ClosedPort();

// A listening socket on 127.0.0.1 that never answers: connections are taken by the
// kernel and then left without a word (a server that hangs).
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int Port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

// A second private server of its own (tools/fbserver.sh in a state folder), stopped
// when the object goes. For requests that can harm the server they run on: a restore
// from a truncated backup file makes a Firebird 3 server write gbak's "next volume"
// prompt to its file descriptor 1 and read a name from descriptor 0, which the server
// has long reused for lock files, database files or client sockets.
class ScratchServer {
public:
    // Starts the server; throws Exception with the script's output on failure.
    explicit ScratchServer(const QString& stateDir);
    ~ScratchServer();
    ScratchServer(const ScratchServer&) = delete;
    ScratchServer& operator=(const ScratchServer&) = delete;
    int Port() const { return m_port; }
    QString TcpServer() const;  // "127.0.0.1/PORT"

private:
    QString m_stateDir;
    int m_port = 0;
};

// Makes a private Firebird root with tools/fbroot.sh (port 0: none). Returns an empty
// text on success, otherwise the script's output.
QString MakeRoot(const QString& dir, int port);

// A machine without a server: makes dir/root (its "localhost" a closed port), dir/lock
// and dir/tmp, and sets FIREBIRD, FIREBIRD_LOCK and FIREBIRD_TMP to them in variables,
// so that bare paths and local services go to the embedded engine. Returns an empty
// text on success, otherwise why not.
QString MakeEmbeddedRoot(const QString& dir, QProcessEnvironment& variables);
// The same for this process. Call it before the first use of the client library, which
// reads its root once.
QString UseEmbeddedRoot(const QString& dir);

}  // namespace FbTestEnv

#define QX_REQUIRE_FB_SERVER()                                   \
    do {                                                         \
        const QString qxWhy_ = FbTestEnv::CheckServer();         \
        if (!qxWhy_.isEmpty())                                   \
            QFAIL(qPrintable(qxWhy_));                           \
    } while (false)
