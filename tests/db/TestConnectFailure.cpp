// Why a database did not open, from real failed attempts against the private server and
// the embedded engine: each cause its own message, with the client library's text.

#include "platform/firebird/IBDatabase.h"
#include "platform/firebird/IBServices.h"
#include "support/ConnectFailure.h"
#include "support/FbTestEnv.h"
#include "support/TestKit.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace FbTestEnv;

// Registers TConnectFailure so it can serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TConnectFailure)

class TestConnectFailure : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_database;  // a good database of the server

private slots:
    void initTestCase()
    {
        QX_REQUIRE_FB_SERVER();
        QVERIFY(m_dir.isValid());
        m_database = m_dir.filePath(QStringLiteral("tarlom.gdb"));
        // Created through TCP, so the file belongs to the server that the TCP rows reach.
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(TcpPath(m_database), {QStringLiteral("CREATE TABLE t (i INTEGER)")}));
        // A 20000-byte file of 'x' with a database file name: it exists but is no database, which
        // is the "not a database" row.
        QVERIFY(TestKit::WriteFile(m_dir.filePath(QStringLiteral("notes.gdb")), QByteArray(20000, 'x')));
    }

    void causes_data()
    {
        QTest::addColumn<QString>("path");      // "SILENT" stands for a server that never answers
        QTest::addColumn<QString>("password");
        QTest::addColumn<TConnectFailure>("kind");
        QTest::addColumn<QString>("message");   // the first line
        const QString closed = QStringLiteral("127.0.0.1/%1").arg(ClosedPort());
        const QString missing = m_dir.filePath(QStringLiteral("nincs.gdb"));
        const QString notes = m_dir.filePath(QStringLiteral("notes.gdb"));
        QTest::newRow("closed port") << closed + QLatin1Char(':') + m_database << kAdminPassword << TConnectFailure::ServerUnreachable
                                     << QStringLiteral("Az adatbázis-szerver (%1) nem érhető el.").arg(closed);
        // The expected first line depends on the port chosen at run time, so causes() builds it.
        QTest::newRow("server that never answers") << QStringLiteral("SILENT") << kAdminPassword << TConnectFailure::ServerUnreachable
                                                   << QString();
        QTest::newRow("wrong password") << TcpPath(m_database) << QStringLiteral("rossz") << TConnectFailure::LoginRefused
                                        << QStringLiteral("Az adatbázis-szerver (%1) nem fogadta el a bejelentkezést (%2): hibás a "
                                                          "felhasználónév vagy a jelszó.")
                                               .arg(TcpServer(), kAdminUser);
        QTest::newRow("missing file") << TcpPath(missing) << kAdminPassword << TConnectFailure::DatabaseMissing
                                      << QStringLiteral("Az adatbázisfájl nem található: %1 (adatbázis-szerver (%2)).").arg(missing, TcpServer());
        // An empty message means only the failure kind and the appended library text are checked.
        QTest::newRow("missing folder") << TcpPath(m_dir.filePath(QStringLiteral("nincs/tarlom.gdb"))) << kAdminPassword
                                        << TConnectFailure::DatabaseMissing << QString();
        // A path with no server part connects on this machine, and the message names the server as
        // this machine's.
        QTest::newRow("missing file, this machine") << missing << kAdminPassword << TConnectFailure::DatabaseMissing
                                                    << QStringLiteral("Az adatbázisfájl nem található: %1 (adatbázis-szerver ezen a gépen).").arg(missing);
        QTest::newRow("not a database") << TcpPath(notes) << kAdminPassword << TConnectFailure::DatabaseUnusable
                                        << QStringLiteral("A(z) %1 adatbázis nem nyitható meg.").arg(notes);
    }

    void causes()
    {
        QFETCH(QString, path);
        QFETCH(QString, password);
        QFETCH(TConnectFailure, kind);
        QFETCH(QString, message);
        std::unique_ptr<SilentServer> silent;
        if (path == QStringLiteral("SILENT")) {
            silent = std::make_unique<SilentServer>();
            // The silent server's port is known only after it has started, so the path and the
            // expected first line are built here; the unique_ptr keeps the server running until
            // the slot returns.
            path = QStringLiteral("127.0.0.1/%1:%2").arg(silent->Port()).arg(m_database);
            message = QStringLiteral("Az adatbázis-szerver (127.0.0.1/%1) nem érhető el.").arg(silent->Port());
        }
        TIBDatabase db;
        db.DatabaseName = path;
        db.Params = LoginParams(kAdminUser, password);
        // A one-second limit keeps the silent-server row short.
        db.ConnectTimeoutSeconds = 1;
        try {
            db.Open();
            QFAIL("the database opened");
        } catch (const EIBError& error) {
            // The path and user name are passed in so the message can name the server, the file
            // and the login.
            const QString text = ConnectFailureMessage(error, path, kAdminUser);
            QCOMPARE(ClassifyConnectError(error), kind);
            // The first line states the cause; the lines after it carry the client library's
            // message.
            const QStringList lines = text.split(QLatin1Char('\n'));
            if (!message.isEmpty())
                QCOMPARE(lines.first(), message);
            // The client library's own text follows.
            QVERIFY2(lines.size() > 1 && text.endsWith(error.Message().trimmed()), qPrintable(text));
        }
    }

    // A server given up as silent is unreachable, and its message names the limit.
    void stalled()
    {
        // The error is built directly, with no connection attempt, from the server name and the
        // value 1800.
        const EIBStalled error(TcpServer(), 1800);
        QCOMPARE(ClassifyConnectError(error), TConnectFailure::ServerUnreachable);
        // For a stalled server the message is the error's own text, unchanged, even without a user
        // name.
        QCOMPARE(ConnectFailureMessage(error, TcpPath(m_database)), error.Message());
        QVERIFY(error.Message().contains(QStringLiteral("30 perce")));
    }
};

// Runs the slots from a main function that needs no GUI.
QTEST_GUILESS_MAIN(TestConnectFailure)
#include "TestConnectFailure.moc"
