// The restore and the maintenance on a server machine without a database server, as
// the demo installation runs: the local protocol finds nobody at "localhost" and the
// embedded engine's services shut down, restore and bring the databases online. The
// process gets a Firebird root of its own whose RemoteServicePort is a closed port.

#include "platform/Clock.h"
#include "support/FbTestEnv.h"
#include "support/Msg.h"
#include "support/RestoreKit.h"
#include "support/TestKit.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/QXWizard.h"
#include "platform/firebird/IBServices.h"
#include "support/RunJournal.h"
#include "wizard/core/ServerDatabases.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace FbTestEnv;
using namespace RestoreKit;
using namespace TestKit;

namespace {

QStringList States(const QTreeWidget* list)
{
    QStringList states;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        states << list->topLevelItem(i)->text(1);
    return states;
}

} // namespace

class TestRestoreEmbedded : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void backupThenRestore();
    void maintenance();
    void cutOffRunFinishedAtStart();

private:
    std::unique_ptr<TfrmMain> OpenWindow(Installation& site);

    QTemporaryDir m_dir;
};

void TestRestoreEmbedded::initTestCase()
{
    // All of this before the first call into the client library, which reads its root
    // once.
    QVERIFY(m_dir.isValid());
    const QString failure = UseEmbeddedRoot(m_dir.path());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QuietOffscreenMessages();
    SetClockForTesting([] { return EncodeDateTime(2024, 5, 17, 14, 30, 0); });
}

void TestRestoreEmbedded::cleanupTestCase() { SetClockForTesting({}); }

std::unique_ptr<TfrmMain> TestRestoreEmbedded::OpenWindow(Installation& site)
{
    site.Configure();
    for (const QString& name : kProductDatabases.mid(0, 2))
        CreateDatabase(site.data + name, ProductSchema(), ProductRows() + UserRows());
    auto form = std::make_unique<TfrmMain>(TProgramEnvironment{site.program, {QStringLiteral("42"), QStringLiteral("5.10.12.3")}});
    form->show();
    return form;
}

void TestRestoreEmbedded::backupThenRestore()
{
    Installation site;
    MsgRecorder messages;
    messages.answers << true;
    std::unique_ptr<TfrmMain> form;
    QVERIFY_THROWS_NO_EXCEPTION(form = OpenWindow(site));
    auto& ui = *form->ui;
    QVERIFY(form->Wizard->FServerMachine);
    QTest::mouseClick(ui.btnCreateBackup, Qt::LeftButton);
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);
    QCOMPARE(messages.shown, QStringList());
    for (const QString& name : kProductDatabases.mid(0, 2))
        QVERIFY_THROWS_NO_EXCEPTION(Execute(site.data + name, {QStringLiteral("INSERT INTO partner VALUES (%1, 'Mentés után')").arg(kLaterPartnerId)}));

    // The archive just made, chosen in the restore browser.
    form->SetRestoreTreeFolder(site.Backups());
    QTest::mouseClick(ui.btnRestoreDB, Qt::LeftButton);
    QCOMPARE(ui.listRestoreSel->selectedItems().value(0)->text(5), kStamp + QStringLiteral(".zip"));
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);

    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(int(form->Wizard->FStep), int(wsRestoreDone));
    QCOMPARE(States(ui.listviewRestoreProgress), QStringList(7, QStringLiteral("kész")));
    for (const QString& name : kProductDatabases.mid(0, 2)) {
        QCOMPARE(ShutdownMode(site.data + name), 0);
        QVERIFY(!HasLaterRow(site.data + name));
    }
    QCOMPARE(UserRowCount(site.data + QStringLiteral("tarlom.gdb")), 0);
    QCOMPARE(SafetyCopiesIn(site.data).size(), 2);
    QCOMPARE(BackupFilesIn(site.program), QStringList());
}

void TestRestoreEmbedded::maintenance()
{
    Installation site;
    MsgRecorder messages;
    messages.answers << true << true;
    std::unique_ptr<TfrmMain> form;
    QVERIFY_THROWS_NO_EXCEPTION(form = OpenWindow(site));
    const QString main = site.data + QStringLiteral("tarlom.gdb");
    const qint64 created = CreationStamp(main);
    QTest::mouseClick(form->ui->btnService, Qt::LeftButton);

    QCOMPARE(messages.shown.size(), 3);
    QCOMPARE(messages.shown.last(), QStringLiteral("Az Tarlom adatbázis karbantartása sikeresen befejeződött!"));
    QCOMPARE(int(form->Wizard->FStep), int(wsStart));
    QCOMPARE(States(form->ui->listviewRestoreProgress), QStringList(6, QStringLiteral("kész")));
    QVERIFY(CreationStamp(main) != created);
    QCOMPARE(UserRowCount(main), 0);
    QCOMPARE(PartnerCount(main), 3);
    QCOMPARE(BackupFilesIn(site.data), QStringList());
    QCOMPARE(SafetyCopiesIn(site.data), QStringList());
}

void TestRestoreEmbedded::cutOffRunFinishedAtStart()
{
    // A restore of this machine was cut off in its first database: both databases shut
    // down, the first one's restore half written beside it. The window's first showing
    // finishes it: the half file goes, both databases come back online, and one box says
    // what was found and done.
    Installation site;
    site.Configure();
    QStringList paths;
    for (const QString& name : kProductDatabases.mid(0, 2)) {
        paths << site.data + name;
        QVERIFY_THROWS_NO_EXCEPTION(CreateDatabase(paths.last(), ProductSchema(), ProductRows()));
    }
    TIBConfigService config;
    config.Protocol = TProtocol::Local;
    config.ServerName = QStringLiteral("Localhost");
    config.Params = {QStringLiteral("user_name=sysdba"), QStringLiteral("password=plinthora")};
    for (const QString& path : paths)
        QVERIFY_THROWS_NO_EXCEPTION(ShutDownDatabase(config, path, false));
    const QString half = TemporaryRestorePath(paths[0]);
    QVERIFY(WriteFile(half, "half a database"));
    TJournal journal;
    journal.kind = TRunKind::Restore;
    journal.serverMachine = true;
    journal.process = TProcessIdentity{999999999, QStringLiteral("gone/1")};   // a process that is gone
    for (int i = 0; i < 2; ++i) {
        TJournalDatabase database;
        database.name = kProductDatabases[i];
        database.connectionPath = paths[i];
        database.serverPath = paths[i];
        database.safety = site.data + QStringLiteral("OLD_QX2405171430v5_10_12-") + kProductDatabases[i];
        database.restoreTarget = TemporaryRestorePath(paths[i]);
        journal.databases.push_back(database);
    }
    TRunJournal writer(site.program);
    QVERIFY_THROWS_NO_EXCEPTION(writer.Begin(journal));
    QVERIFY_THROWS_NO_EXCEPTION(writer.Step(kProductDatabases[0], TJournalStep::ShutDown));
    QVERIFY_THROWS_NO_EXCEPTION(writer.Step(kProductDatabases[1], TJournalStep::ShutDown));
    QVERIFY_THROWS_NO_EXCEPTION(writer.Step(kProductDatabases[0], TJournalStep::Restoring));

    MsgRecorder messages;
    auto form = std::make_unique<TfrmMain>(TProgramEnvironment{site.program, {QStringLiteral("42"), QStringLiteral("5.10.12.3")}});
    form->show();
    QTRY_COMPARE(messages.shown.size(), 1);
    QVERIFY2(messages.shown[0].contains(QStringLiteral("Ami történt:")), qPrintable(messages.shown[0]));
    QTRY_VERIFY(form->isEnabled());
    QVERIFY(!QFileInfo::exists(JournalPath(site.program)));
    QVERIFY(!QFileInfo::exists(half));
    for (const QString& path : paths)
        QCOMPARE(ShutdownMode(path), 0);
    // The databases it brought back are the wizard's again: a backup can start.
    QCOMPARE(form->Wizard->FDatabases, kProductDatabases.mid(0, 2));
    QVERIFY(form->ui->btnCreateBackup->isEnabled());
}

QTEST_MAIN(TestRestoreEmbedded)
#include "TestRestoreEmbedded.moc"
