// The backup on a server machine without a database server, as the demo installation
// runs: the local protocol finds nobody at "localhost" and the embedded engine's
// service writes the backup files. The process gets a Firebird root of its own whose
// RemoteServicePort is a closed port.

#include "platform/Clock.h"
#include "platform/Zip.h"
#include "support/FbTestEnv.h"
#include "support/Msg.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/QXWizard.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace FbTestEnv;

namespace {

// Holds the handler that was in place before QuietOffscreen was installed, so that messages which
// are not filtered out still reach it.
QtMessageHandler g_testLogHandler = nullptr;
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only messages containing this phrase are dropped; every other message goes to the earlier
    // handler, and nothing is passed on while no earlier handler has been captured.
    if (!message.contains(QLatin1String("This plugin does not support")) && g_testLogHandler != nullptr)
        g_testLogHandler(type, context, message);
}

} // namespace

class TestBackupEmbedded : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void backupWithoutServer();

private:
    // Holds the embedded root as well as the program, network and data folders; QTemporaryDir
    // removes it when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestBackupEmbedded::initTestCase()
{
    // All of this before the first call into the client library, which reads its root
    // once.
    QVERIFY(m_dir.isValid());
    // An empty string means success; anything else is the reason, which QVERIFY2 prints.
    const QString failure = UseEmbeddedRoot(m_dir.path());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    g_testLogHandler = qInstallMessageHandler(QuietOffscreen);
    // The fixed time of 2024-05-17 14:30 is what puts 2405171430 into the archive name expected
    // below.
    SetClockForTesting([] { return EncodeDateTime(2024, 5, 17, 14, 30, 0); });
}

// An empty function replaces the fixed clock set in initTestCase.
void TestBackupEmbedded::cleanupTestCase() { SetClockForTesting({}); }

void TestBackupEmbedded::backupWithoutServer()
{
    // The trailing slash matters because file names are appended directly, as in data + name and
    // "%1tarlom.gdb".
    const QString program = m_dir.filePath(QStringLiteral("program")) + QLatin1Char('/');
    const QString network = m_dir.filePath(QStringLiteral("network")) + QLatin1Char('/');
    const QString data = m_dir.filePath(QStringLiteral("data")) + QLatin1Char('/');
    for (const QString& folder : {program, network, data})
        QVERIFY(QDir().mkpath(folder));
    // Only the first two product databases are created; the archive checked below holds one .gbk
    // per database plus tarlom.reg.
    for (const QString& name : kProductDatabases.mid(0, 2))
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(data + name, ProductSchema(), ProductRows()));
    QFile ini(program + QStringLiteral("Tarlom.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The %1 and %2 placeholders take the data and network folders, each ending in '/', so
    // IBDBPath becomes ".../data/tarlom.gdb".
    ini.write(QStringLiteral("[Initial]\r\nIBDBPath=%1tarlom.gdb\r\nnetdir=%2\r\n").arg(data, network).toUtf8());
    ini.close();
    QFile reg(network + QStringLiteral("tarlom.reg"));
    QVERIFY(reg.open(QIODevice::WriteOnly));
    // This file holds only its header line; it is still expected as the archive's first entry.
    reg.write("REGEDIT4\r\n");
    reg.close();

    QStringList shown;
    // Every message text the program would show is recorded; the earlier sink is put back right
    // after the clicks.
    const TMsgSink previous = SetMsgSink(TMsgSink{[&](TMsgKind, const QString& text) {
        shown << text;
        return false;
    }});
    TfrmMain form(TProgramEnvironment{program, {QStringLiteral("42"), QStringLiteral("5.10.12.3")}});
    form.show();
    auto& ui = *form.ui;
    // The backup has to take the server-machine path, where the embedded service writes the files.
    QVERIFY(form.Wizard && form.Wizard->FServerMachine);
    QTest::mouseClick(ui.btnCreateBackup, Qt::LeftButton);
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);
    SetMsgSink(previous);

    // An empty list means no message of any kind was shown during the backup.
    QCOMPARE(shown, QStringList());
    QCOMPARE(int(form.Wizard->FStep), int(wsBackupDone));
    QStringList states;
    for (int i = 0; i < ui.listviewBackupProgress->topLevelItemCount(); ++i)
        states << ui.listviewBackupProgress->topLevelItem(i)->text(1);
    QCOMPARE(states, QStringList({QStringLiteral("kész"), QStringLiteral("kész"), QStringLiteral("kész")}));
    QVERIFY(ui.labProgress->text().startsWith(QStringLiteral("Mentés: ")));
    const QString archive = program + QStringLiteral("mentések/QX2405171430v5_10_12.zip");
    QCOMPARE(ZipListEntries(archive),
             QStringList({QStringLiteral("tarlom.reg"), QStringLiteral("QX2405171430v5_10_12-tarlom.gbk"),
                          QStringLiteral("QX2405171430v5_10_12-scan.gbk")}));
    // No .gbk files may be left beside the databases once they are packed into the archive.
    QCOMPARE(QDir(data).entryList({QStringLiteral("*.gbk")}, QDir::Files), QStringList());
}

QTEST_MAIN(TestBackupEmbedded)
#include "TestBackupEmbedded.moc"
