// The product's network folder configured without its final "/" ("netdir=/srv/tarlom"):
// what the program reads from it and writes into it lands in that folder, on the real
// window, offscreen, with real databases — the product's files packed, the backup
// record and the restore flag in the product server's settings file, the backup log
// of a client machine — and never in a file beside the folder.

#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/Zip.h"
#include "support/FbTestEnv.h"
#include "support/Msg.h"
#include "support/RestoreKit.h"
#include "support/TestKit.h"
#include "support/WindowKit.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/QXWizard.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace FbTestEnv;
using namespace RestoreKit;
using namespace TestKit;

namespace {

// "Tarlom.ini" naming the network folder without its final "/".
void ConfigureWithoutSeparator(Installation& site, const QString& databasePath)
{
    QString network = site.network;
    network.chop(1);
    QVERIFY(WriteFile(site.program + QStringLiteral("Tarlom.ini"),
                      QStringLiteral("[Initial]\r\nIBDBPath=%1\r\nnetdir=%2\r\n").arg(databasePath, network).toUtf8()));
}

// What a folder without its "/" would have named: files beside the network folder.
QStringList FilesBesideNetwork(const Installation& site)
{
    return QDir(site.root.path()).entryList({QStringLiteral("network?*")}, QDir::Files);
}

}  // namespace

class TestNetworkFolder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverMachine();
    void clientMachine();

private:
    QTemporaryDir m_dir;
    QString m_templates;
};

void TestNetworkFolder::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    QuietOffscreenMessages();
    SetClockForTesting([] { return EncodeDateTime(2024, 5, 17, 14, 30, 0); });
    m_templates = m_dir.filePath(QStringLiteral("templates")) + QLatin1Char('/');
    QVERIFY_THROWS_NO_EXCEPTION(CreateProductDatabases(m_templates, QString(), kProductDatabases.mid(0, 2)));
}

void TestNetworkFolder::cleanupTestCase() { SetClockForTesting({}); }

void TestNetworkFolder::serverMachine()
{
    Installation site;
    ConfigureWithoutSeparator(site, site.data + QStringLiteral("tarlom.gdb"));
    QVERIFY_THROWS_NO_EXCEPTION(site.CopyDatabases(m_templates, kProductDatabases.mid(0, 2)));
    QVERIFY(WriteFile(site.ServerIni(), "[Mentes]\r\nIdopont=2024.01.02\r\n"));
    MsgRecorder messages;
    messages.answers = {true, true};
    auto form = WindowKit::OpenWindow(site.program);
    QVERIFY(form->Wizard->FServerMachine);
    QCOMPARE(form->Wizard->FNetDir, site.network);

    // A backup: the product's registry file is packed, the record goes into the
    // network folder's settings file.
    QTest::mouseClick(form->ui->btnCreateBackup, Qt::LeftButton);
    QTest::mouseClick(form->ui->btnNext, Qt::LeftButton);
    QTest::mouseClick(form->ui->btnNext, Qt::LeftButton);
    QCOMPARE(int(form->Wizard->FStep), int(wsBackupDone));
    QCOMPARE(messages.shown, QStringList());
    QVERIFY(ZipListEntries(site.Backups() + kStamp + QStringLiteral(".zip")).contains(QStringLiteral("tarlom.reg")));
    QCOMPARE(TIniFile(site.ServerIni()).ReadString(QStringLiteral("Mentes"), QStringLiteral("Idopont"), QString()).left(10),
             QStringLiteral("2024.05.17"));
    QTest::mouseClick(form->ui->btnNext, Qt::LeftButton);

    // A maintenance: the restore flag is set there and cleared at the end.
    QTest::mouseClick(form->ui->btnService, Qt::LeftButton);
    QCOMPARE(int(form->Wizard->FStep), int(wsStart));
    QCOMPARE(messages.shown.size(), 2);
    QCOMPARE(messages.shown.last(), QStringLiteral("Az Tarlom adatbázis karbantartása sikeresen befejeződött!"));
    QCOMPARE(TIniFile(site.ServerIni()).ReadString(QStringLiteral("Egyeb"), QStringLiteral("RESTORE"), QString()), QStringLiteral("False"));
    QCOMPARE(FilesBesideNetwork(site), QStringList());
}

void TestNetworkFolder::clientMachine()
{
    // The backup log of a client machine: read from the network folder and written back
    // there after a backup.
    Installation site;
    const QString main = TcpPath(site.data + QStringLiteral("tarlom.gdb"));
    ConfigureWithoutSeparator(site, main);
    QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(main, ProductSchema(), ProductRows()));
    QVERIFY(WriteFile(site.BackupLog(), "D:\\DATA\\QX2405161200v5_10_12-tarlom.gbk\r\n"));
    MsgRecorder messages;
    auto form = WindowKit::OpenWindow(site.program);
    QVERIFY(!form->Wizard->FServerMachine);
    QCOMPARE(form->Wizard->FBackupLog, QStringList(QStringLiteral("D:\\DATA\\QX2405161200v5_10_12-tarlom.gbk")));
    QTest::mouseClick(form->ui->btnCreateBackup, Qt::LeftButton);
    QTest::mouseClick(form->ui->btnNext, Qt::LeftButton);
    QTest::mouseClick(form->ui->btnNext, Qt::LeftButton);
    QCOMPARE(int(form->Wizard->FStep), int(wsBackupDone));
    QCOMPARE(messages.shown, QStringList());
    const QStringList log = QString::fromUtf8(ReadAll(site.BackupLog())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(log.size(), 2);
    QVERIFY2(log.last().endsWith(BackupFileName(QStringLiteral("tarlom.gdb"))), qPrintable(log.last()));
    QCOMPARE(FilesBesideNetwork(site), QStringList());
}

QTEST_MAIN(TestNetworkFolder)
#include "TestNetworkFolder.moc"
