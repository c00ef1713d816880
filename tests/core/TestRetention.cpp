// The retention of automatic archives: only archives on the folder's list of checked
// automatic archives go, the oldest first by their names' time stamps, down to the
// number kept; manual archives, other files, unstamped names and the newest stay, and
// so does the newest archive that passed its check when failed ones came after it.

#include "platform/Exceptions.h"
#include "support/Retention.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void Touch(const QString& path, const QByteArray& content = "PK")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QStringList Files(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

}  // namespace

class TestRetention : public QObject {
    Q_OBJECT

private slots:
    void keepsExactlyTheNewest_data();
    void keepsExactlyTheNewest();
    void newestPassedStays_data();
    void newestPassedStays();
    void onlyListedArchives();
    void listFollowsTheFolder();
};

void TestRetention::keepsExactlyTheNewest_data()
{
    QTest::addColumn<int>("keep");
    QTest::addColumn<QStringList>("left");
    const QStringList all = {QStringLiteral("QX2405171400v5_10_12.zip"), QStringLiteral("QX2405171500v5_10_12.zip"),
                             QStringLiteral("QX2405181400v5_10_12.zip"), QStringLiteral("QX2405191400v5_11.zip")};
    QTest::newRow("0 keeps all") << 0 << all;
    QTest::newRow("-3 keeps all") << -3 << all;
    QTest::newRow("2 keeps the two newest") << 2 << all.mid(2);
    QTest::newRow("1 keeps the newest") << 1 << all.mid(3);
    QTest::newRow("4 keeps all four") << 4 << all;
    QTest::newRow("9 keeps all") << 9 << all;
}

void TestRetention::keepsExactlyTheNewest()
{
    QFETCH(int, keep);
    QFETCH(QStringList, left);
    QTemporaryDir dir;
    const QString folder = dir.path();
    // Recorded in another order than their age: the names' stamps decide.
    for (const QString& name : {QStringLiteral("QX2405181400v5_10_12.zip"), QStringLiteral("QX2405171400v5_10_12.zip"),
                                QStringLiteral("QX2405191400v5_11.zip"), QStringLiteral("QX2405171500v5_10_12.zip")}) {
        Touch(dir.filePath(name));
        RecordAutomaticArchive(folder, name);
    }
    const QStringList before = AutomaticArchives(folder);
    const TPruneResult result = PruneAutomaticArchives(folder, keep);
    QCOMPARE(AutomaticArchives(folder), left);
    QStringList deleted;
    for (const QString& name : before) {
        if (!left.contains(name))
            deleted << dir.filePath(name);
    }
    QCOMPARE(result.deleted, deleted);
    QCOMPARE(result.failed, QStringList());
    QCOMPARE(Files(folder), QStringList(left) << kAutomaticArchiveList);
}

void TestRetention::newestPassedStays_data()
{
    // Archives oldest first; "-HIBAS" ones failed their check.
    QTest::addColumn<QStringList>("archives");
    QTest::addColumn<int>("keep");
    QTest::addColumn<QStringList>("left");
    const QString good1 = QStringLiteral("QX2405171400v5.zip");
    const QString bad2 = QStringLiteral("QX2405171500v5-HIBAS.zip");
    const QString good3 = QStringLiteral("QX2405171600v5.zip");
    const QString bad4 = QStringLiteral("QX2405171700v5-HIBAS.zip");
    const QString bad5 = QStringLiteral("QX2405171800v5-HIBAS.zip");
    QTest::newRow("failed ones go by age") << QStringList{good1, bad2, good3, bad4, bad5} << 3 << QStringList{good3, bad4, bad5};
    QTest::newRow("the newest good one stays beyond keep") << QStringList{good1, bad2, good3, bad4, bad5} << 2
                                                           << QStringList{good3, bad4, bad5};
    QTest::newRow("only failed after the good one") << QStringList{good1, bad2, bad4, bad5} << 1 << QStringList{good1, bad5};
    QTest::newRow("none passed") << QStringList{bad2, bad4, bad5} << 1 << QStringList{bad5};
}

void TestRetention::newestPassedStays()
{
    QFETCH(QStringList, archives);
    QFETCH(int, keep);
    QFETCH(QStringList, left);
    QTemporaryDir dir;
    for (const QString& name : archives) {
        Touch(dir.filePath(name));
        RecordAutomaticArchive(dir.path(), name);
    }
    PruneAutomaticArchives(dir.path(), keep);
    QCOMPARE(AutomaticArchives(dir.path()), left);
    QCOMPARE(Files(dir.path()), QStringList(left) << kAutomaticArchiveList);
}

void TestRetention::onlyListedArchives()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // Manual archives older and newer than the automatic ones, files of other names, a
    // listed name without a stamp, and a list entry that leads out of the folder.
    const QStringList untouchable = {QStringLiteral("QX2401011200v5_10_12.zip"), QStringLiteral("QX2412311200v5_10_12.zip"),
                                     QStringLiteral("QX2405171400v5_10_12-tarlom.gbk"), QStringLiteral("jegyzet.txt"),
                                     QStringLiteral("QXkezi.zip")};
    for (const QString& name : untouchable)
        Touch(dir.filePath(name));
    QTemporaryDir outside;
    Touch(outside.filePath(QStringLiteral("QX2301011200v5.zip")));
    const QStringList automatic = {QStringLiteral("QX2405171400v5_10_12.zip"), QStringLiteral("QX2405181400v5_10_12.zip"),
                                   QStringLiteral("QX2405191400v5_10_12.zip")};
    for (const QString& name : automatic) {
        Touch(dir.filePath(name));
        RecordAutomaticArchive(folder, name);
    }
    RecordAutomaticArchive(folder, QStringLiteral("QXkezi.zip"));
    QFile list(dir.filePath(kAutomaticArchiveList));
    QVERIFY(list.open(QIODevice::Append));
    list.write(("../" + QFileInfo(outside.path()).fileName() + "/QX2301011200v5.zip\n").toUtf8());
    list.write(outside.filePath(QStringLiteral("QX2301011200v5.zip")).toUtf8() + "\n");
    list.close();

    const TPruneResult result = PruneAutomaticArchives(folder, 1);
    QCOMPARE(result.deleted, QStringList({dir.filePath(automatic[0]), dir.filePath(automatic[1])}));
    for (const QString& name : untouchable)
        QVERIFY2(QFileInfo::exists(dir.filePath(name)), qPrintable(name));
    QVERIFY(QFileInfo::exists(outside.filePath(QStringLiteral("QX2301011200v5.zip"))));
    QVERIFY(QFileInfo::exists(dir.filePath(automatic[2])));

    // The only automatic archive is never deleted, whatever is kept.
    QCOMPARE(PruneAutomaticArchives(folder, 1).deleted, QStringList());
    QCOMPARE(AutomaticArchives(folder), QStringList(automatic[2]));
}

void TestRetention::listFollowsTheFolder()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    Touch(dir.filePath(QStringLiteral("QX2405171400v5.zip")));
    RecordAutomaticArchive(folder, QStringLiteral("QX2405171400v5.zip"));
    // A listed archive the operator deleted leaves the list at the next record.
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("QX2405171400v5.zip"))));
    Touch(dir.filePath(QStringLiteral("QX2405181400v5.zip")));
    RecordAutomaticArchive(folder, QStringLiteral("QX2405181400v5.zip"));
    QFile list(dir.filePath(kAutomaticArchiveList));
    QVERIFY(list.open(QIODevice::ReadOnly));
    QCOMPARE(list.readAll(), QByteArray("QX2405181400v5.zip\n"));

    // A list that cannot be written is an error of its own.
    QTemporaryDir blocked;
    QVERIFY(QDir().mkdir(blocked.filePath(kAutomaticArchiveList)));
    QVERIFY_THROWS_EXCEPTION(EInOutError, RecordAutomaticArchive(blocked.path(), QStringLiteral("QX2405181400v5.zip")));
}

QTEST_GUILESS_MAIN(TestRetention)
#include "TestRetention.moc"
