// Alerts through a real SMTP server on 127.0.0.1 (aiosmtpd: plain, STARTTLS, implicit
// TLS) and through AlertCommand, their settings, and what happens when a channel fails.

#include "platform/Host.h"
#include "support/Alerts.h"
#include "support/FbTestEnv.h"
#include "support/Locale.h"
#include "support/OperationLog.h"
#include "support/SmtpTestServer.h"
#include "support/TestKit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <future>

// Lets QTest::addColumn and QFETCH carry the server's security mode.
Q_DECLARE_METATYPE(SmtpTestServer::Security)

namespace {

// Two comma-separated recipients; the mail test expects them back unchanged.
const QString kRecipients = QStringLiteral("rendszergazda@teszt.example, masik@teszt.example");
// A two-line reason with accented letters checks that line breaks and UTF-8 survive into the mail
// and the command's input.
const QString kReason = QStringLiteral("Nem található menthető adatbázis.\nA szerver nem válaszol: árvíztűrő tükörfúrógép");

// The operation log's lines of the alerts.
QList<TOperationRecord> AlertRecords(const QString& programDir)
{
    QList<TOperationRecord> records;
    const QByteArray content = TestKit::ReadAll(OperationLogPath(programDir));
    for (const QByteArray& line : content.split('\n')) {
        const auto record = ParseOperationLogLine(QString::fromUtf8(line));
        if (record && record->kind == kOpAlert)
            records << *record;
    }
    return records;
}

// Prepends an sh shebang and makes the file executable by its owner; false when either step fails.
bool MakeScript(const QString& path, const QByteArray& body)
{
    return TestKit::WriteFile(path, "#!/bin/sh\n" + body) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

class TestAlerts : public QObject {
    Q_OBJECT

private:
    // A temporary folder shared by all tests; m_counter keeps every folder and server name unique
    // across tests and data rows.
    QTemporaryDir m_dir;
    int m_counter = 0;

    // A fresh installation folder (with its trailing "/") whose QXMentes.ini holds the
    // given text.
    QString Program(const QByteArray& ini)
    {
        // The trailing "/" lets callers append "QXMentes.ini" directly; qFatal is used because
        // QVERIFY cannot return from a function that returns a value.
        const QString dir = m_dir.filePath(QStringLiteral("program-%1/").arg(++m_counter));
        if (!TestKit::WriteFile(dir + QStringLiteral("QXMentes.ini"), ini))
            qFatal("cannot write the settings");
        return dir;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The expected time texts in the mail body follow these formats.
        ApplyHungarianFormats();
    }

    void mailReachesTheServer_data()
    {
        QTest::addColumn<SmtpTestServer::Security>("security");
        QTest::newRow("plain") << SmtpTestServer::Security::None;
        QTest::newRow("STARTTLS") << SmtpTestServer::Security::StartTls;
        QTest::newRow("implicit TLS") << SmtpTestServer::Security::Tls;
    }

    // The whole path of a failed backup's alert: settings, text, delivery, log.
    void mailReachesTheServer()
    {
        QFETCH(SmtpTestServer::Security, security);
        // Each data row gets its own server folder, numbered by m_counter.
        const SmtpTestServer server(m_dir.filePath(QStringLiteral("smtp-%1").arg(++m_counter)), security);
        QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
        const QString program = Program(server.AlertsSettings(kRecipients));

        // An earlier successful backup is written to the log so that the mail's
        // last-successful-backup line can be checked.
        TOperationRecord last;
        last.time = EncodeDateTime(2024, 5, 16, 22, 0, 0);
        last.machine = GetLocalHostName();
        last.kind = kOpAutomaticBackup;
        last.archive = QStringLiteral("/srv/mentések/Mentés-2024-05-16.zip");
        AppendOperationLog(OperationLogPath(program), last);

        TAlert alert;
        alert.kind = TAlertKind::Failed;
        alert.operation = kOpHeadlessBackup;
        alert.reason = kReason;
        alert.time = EncodeDateTime(2024, 5, 17, 3, 4, 5);
        TAlertResult result;
        QVERIFY_THROWS_NO_EXCEPTION(result = SendBackupAlert(program, alert));
        QVERIFY2(result.Ok(), qPrintable(result.ErrorText()));
        // Only mail is configured, so exactly one channel is expected.
        QCOMPARE(result.channels.size(), size_t(1));

        // The server receives the mail on its own, so the test waits for it before reading.
        QVERIFY(server.WaitForMails(1));
        const QList<QByteArray> mails = server.Mails();
        QCOMPARE(mails.size(), 1);
        const QByteArray& mail = mails.first();
        QCOMPARE(MailHeader(mail, QStringLiteral("Subject")), QStringLiteral("QXMentes: Sikertelen mentés – ") + GetLocalHostName());
        // The recipients the server recorded must be the whole list, in the given order.
        QCOMPARE(MailHeader(mail, QStringLiteral("X-RcptTo")), QStringLiteral("rendszergazda@teszt.example, masik@teszt.example"));
        const QString body = MailBody(mail);
        // Each piece is checked with contains, so line order and extra lines do not matter; a
        // failure shows the missing piece and the whole body.
        for (const QString& expected :
             {QStringLiteral("A mentés nem sikerült."), QStringLiteral("Gép: ") + GetLocalHostName(),
              QStringLiteral("Telepítési mappa: ") + program, QStringLiteral("Időpont: 2024.05.17 03:04:05"),
              QStringLiteral("Művelet: ablak nélküli mentés"), QStringLiteral("Ok:\n") + kReason,
              QStringLiteral("Utolsó sikeres mentés: 2024.05.16 22:00:00 (automatikus mentés), /srv/mentések/Mentés-2024-05-16.zip")})
            QVERIFY2(body.contains(expected), qPrintable(QStringLiteral("%1\n--- not in ---\n%2").arg(expected, body)));

        // Sending the alert adds exactly one alert record, marked as a success.
        const QList<TOperationRecord> records = AlertRecords(program);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().result, TOperationResult::Success);
    }

    // A mail server that is not there: a prompt failure that names it, in the result
    // and in the log, and nothing thrown.
    void unreachableMailServer()
    {
        // ClosedPort gives a local port that nothing listens on.
        const QString server = QStringLiteral("127.0.0.1:%1").arg(FbTestEnv::ClosedPort());
        const QString program = Program(QStringLiteral("[Alerts]\r\nSmtpServer=%1\r\nMailTo=%2\r\n").arg(server, kRecipients).toUtf8());
        TAlert alert;
        alert.kind = TAlertKind::Missed;
        TAlertResult result;
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_NO_EXCEPTION(result = SendBackupAlert(program, alert));
        // Not a speed measurement: the limit that keeps an alert from holding up a run.
        QVERIFY(clock.elapsed() < kAlertTimeLimitSeconds * 1000);
        QVERIFY(!result.Ok());
        QVERIFY2(result.ErrorText().contains(QStringLiteral("smtp://") + server), qPrintable(result.ErrorText()));

        const QList<TOperationRecord> records = AlertRecords(program);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().result, TOperationResult::Failure);
        // The log keeps the same error text as the result.
        QCOMPARE(records.first().error, result.ErrorText());
    }

    // The command gets the kind as its first argument and the text on its standard input.
    void alertCommand()
    {
        const QString dir = m_dir.filePath(QStringLiteral("command"));
        const QString script = dir + QStringLiteral("/értesít.sh");
        // The script writes its first argument to the kind file and copies its standard input to
        // the text file.
        QVERIFY(MakeScript(script, QStringLiteral("printf '%s' \"$1\" > '%1/kind'\ncat > '%1/text'\n").arg(dir).toUtf8()));
        const QString program = Program(QStringLiteral("[Alerts]\r\nAlertCommand=%1\r\n").arg(script).toUtf8());
        TAlert alert;
        alert.kind = TAlertKind::Missed;
        alert.reason = kReason;
        // As the window sends it: from a worker thread, not the application's.
        const TAlertResult result = std::async(std::launch::async, [&] { return SendBackupAlert(program, alert); }).get();
        QVERIFY2(result.Ok(), qPrintable(result.ErrorText()));
        QCOMPARE(result.channels.size(), size_t(1));
        // A missed alert passes "missed" as the kind.
        QCOMPARE(TestKit::ReadAll(dir + QStringLiteral("/kind")), QByteArray("missed"));
        const QString text = QString::fromUtf8(TestKit::ReadAll(dir + QStringLiteral("/text")));
        // The text starts with the subject line of a missed backup.
        QVERIFY2(text.startsWith(QStringLiteral("QXMentes: Elmaradt mentés – ")), qPrintable(text));
        QVERIFY2(text.contains(kReason), qPrintable(text));
    }

    void commandFailures_data()
    {
        QTest::addColumn<QByteArray>("script");   // empty: no such program
        QTest::addColumn<QString>("expected");
        // The expected text carries the exit code and the script's standard error output.
        QTest::newRow("exit code") << QByteArray("echo 'nincs hálózat' >&2\nexit 3\n") << QStringLiteral("3-s kóddal végzett: nincs hálózat");
        QTest::newRow("missing program") << QByteArray() << QStringLiteral("nem indult el");
        // It and what it started are killed at the limit.
        QTest::newRow("never ends") << QByteArray("sleep 60 &\nsleep 60\n") << QStringLiteral("1 másodperc alatt sem végzett");
    }

    void commandFailures()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, expected);
        TAlertSettings settings;
        // A fresh path for each row; the missing-program row leaves it unwritten.
        settings.command = m_dir.filePath(QStringLiteral("failing-%1.sh").arg(++m_counter));
        if (!script.isEmpty())
            QVERIFY(MakeScript(settings.command, script));
        TAlertResult result;
        // Settings are passed directly, skipping the ini file; the final 1 is the limit that the
        // never-ends row expects its message to name.
        QVERIFY_THROWS_NO_EXCEPTION(result = SendAlertText(settings, TAlertKind::Failed, {QStringLiteral("tárgy"), QStringLiteral("szöveg")}, 1));
        QVERIFY(!result.Ok());
        QVERIFY2(result.ErrorText().contains(expected), qPrintable(result.ErrorText()));
        // Every failure names the command's path.
        QVERIFY(result.ErrorText().contains(settings.command));
    }

    void settings_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // The security name is matched without regard to case, as "tls" shows, and selects the
        // default port: 25, 587 or 465.
        QTest::addColumn<QString>("error");   // a fragment of the settings' fault; empty: none
        const QString to = QStringLiteral("MailTo=a@b.hu\r\n");
        QTest::newRow("host, default port") << QStringLiteral("SmtpServer=mail.example.hu\r\n") + to << "mail.example.hu" << 25 << QString();
        QTest::newRow("STARTTLS port") << QStringLiteral("SmtpServer=mail.example.hu\r\nSmtpSecurity=STARTTLS\r\n") + to
                                       << "mail.example.hu" << 587 << QString();
        QTest::newRow("TLS port") << QStringLiteral("SmtpServer=mail.example.hu\r\nSmtpSecurity=tls\r\n") + to << "mail.example.hu" << 465
                                  << QString();
        QTest::newRow("own port") << QStringLiteral("SmtpServer=10.1.2.3:2525\r\n") + to << "10.1.2.3" << 2525 << QString();
        // The brackets of an IPv6 address are removed from the host.
        QTest::newRow("IPv6") << QStringLiteral("SmtpServer=[fd00::25]:2525\r\n") + to << "fd00::25" << 2525 << QString();
        // An out-of-range port leaves the host empty and the port at 25, and the fault quotes the
        // whole setting line.
        QTest::newRow("bad port") << QStringLiteral("SmtpServer=mail:99999\r\n") + to << QString() << 25 << "SmtpServer=mail:99999";
        QTest::newRow("unknown security") << QStringLiteral("SmtpServer=mail\r\nSmtpSecurity=ssl\r\n") + to << "mail" << 25
                                          << "SmtpSecurity=ssl";
        QTest::newRow("no recipient") << QStringLiteral("SmtpServer=mail\r\n") << "mail" << 25 << "MailTo=";
        QTest::newRow("no server") << to << QString() << 25 << "SmtpServer=";
    }

    void settings()
    {
        QFETCH(QString, ini);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, error);
        // Each row's text is placed under the [Alerts] section of a fresh installation.
        const QString program = Program(("[Alerts]\r\n" + ini).toUtf8());
        const TAlertSettings settings = ReadAlertSettings(program + QStringLiteral("QXMentes.ini"));
        // MailConfigured must hold for every row, even those lacking the server or the recipients,
        // so their faults show up in mailSettingsError.
        QVERIFY(settings.MailConfigured());
        QCOMPARE(settings.smtp.host, host);
        QCOMPARE(settings.smtp.EffectivePort(), port);
        if (error.isEmpty())
            QCOMPARE(settings.mailSettingsError, QString());
        else
            QVERIFY2(settings.mailSettingsError.contains(error), qPrintable(settings.mailSettingsError));
    }

    // "--test-alert": every channel, exit 0 only when every one took it.
    void testAlert()
    {
        QString outText;
        QString errText;
        QTextStream out(&outText);
        QTextStream err(&errText);
        // An empty [Alerts] section gives exit code 1 and a message on err.
        QCOMPARE(RunTestAlert(Program("[Alerts]\r\n"), out, err), 1);
        QVERIFY2(errText.contains(QStringLiteral("Nincs beállítva riasztás")), qPrintable(errText));

        const SmtpTestServer server(m_dir.filePath(QStringLiteral("smtp-test-alert")), SmtpTestServer::Security::StartTls);
        QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
        const QString kindFile = m_dir.filePath(QStringLiteral("test-alert-kind"));
        const QString script = m_dir.filePath(QStringLiteral("test-alert.sh"));
        QVERIFY(MakeScript(script, QStringLiteral("printf '%s' \"$1\" > '%1'\n").arg(kindFile).toUtf8()));
        // Both channels: mail through the STARTTLS server and the command.
        const QByteArray settings = server.AlertsSettings(QStringLiteral("a@teszt.example")) + "AlertCommand=" + script.toUtf8() + "\r\n";
        outText.clear();
        errText.clear();
        QCOMPARE(RunTestAlert(Program(settings), out, err), 0);
        QVERIFY2(errText.isEmpty(), qPrintable(errText));
        // One "elküldve" line for each channel.
        QCOMPARE(outText.count(QStringLiteral("elküldve")), 2);
        QVERIFY(server.WaitForMails(1));
        QVERIFY(MailHeader(server.Mails().first(), QStringLiteral("Subject")).startsWith(QStringLiteral("QXMentes: Próbaüzenet")));
        // The test alert passes "test" as the command's kind.
        QCOMPARE(TestKit::ReadAll(kindFile), QByteArray("test"));

        // One channel failing is a failure.
        outText.clear();
        errText.clear();
        // The mail still goes through (one "elküldve"), but a command that does not exist makes
        // the exit code 1, and err names its path.
        const QByteArray broken = server.AlertsSettings(QStringLiteral("a@teszt.example")) + "AlertCommand=/nincs/ilyen/program\r\n";
        QCOMPARE(RunTestAlert(Program(broken), out, err), 1);
        QCOMPARE(outText.count(QStringLiteral("elküldve")), 1);
        QVERIFY2(errText.contains(QStringLiteral("/nincs/ilyen/program")), qPrintable(errText));
    }
};

// No GUI application object is needed for these tests.
QTEST_GUILESS_MAIN(TestAlerts)
#include "TestAlerts.moc"
