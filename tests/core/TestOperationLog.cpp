// The program's operation log: the line and its reading back, appending (also from
// real concurrent processes while the file is trimmed), the bound on its size, a line
// cut short before, and the last successful and failed backup it knows.
//
// The executable doubles as the helper of its concurrency test:
//   TestOperationLog --append-child <log> <tag> <count> <limit>

#include "platform/Exceptions.h"
#include "support/DateTime.h"
#include "support/OperationLog.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

TOperationRecord Record(const QString& kind, TOperationResult result, int minute = 30, const QString& error = {})
{
    TOperationRecord record;
    record.time = EncodeDateTime(2024, 5, 17, 14, minute, 5);
    record.machine = QStringLiteral("PC7");
    record.kind = kind;
    record.databases = {QStringLiteral("tarlom.gdb"), QStringLiteral("scan.gdb")};
    record.archive = QStringLiteral("/srv/mentések/QX2405171430v5_10_12.zip");
    record.size = 123456;
    record.durationMs = 3723000;
    record.result = result;
    record.error = error;
    return record;
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int AppendChild(const QString& path, const QString& tag, int count, qint64 limit)
{
    for (int i = 0; i < count; ++i) {
        TOperationRecord record = Record(kOpBackup, TOperationResult::Success);
        record.machine = tag;
        record.archive = QStringLiteral("%1-%2").arg(tag).arg(i, 4, 10, QLatin1Char('0'));
        try {
            AppendOperationLog(path, record, limit);
        } catch (const Exception& error) {
            fprintf(stderr, "%s\n", qPrintable(error.Message()));
            return 1;
        }
    }
    return 0;
}

}  // namespace

class TestOperationLog : public QObject {
    Q_OBJECT

private slots:
    void lineAndBack();
    void appendsUtf8Lines();
    void keptToItsLimit();
    void lineCutShortBefore();
    void concurrentProcesses();
    void lastBackups();
    void unwritable();
};

void TestOperationLog::lineAndBack()
{
    TOperationRecord record = Record(kOpAutomaticBackup, TOperationResult::Failure, 30,
                                     QStringLiteral("Hiba történt az adatbázis mentése közben!\r\tunable to complete network request"));
    const QString line = OperationLogLine(record);
    QCOMPARE(line, QStringLiteral("2024.05.17 14:30:05\tPC7\tautomatikus mentés\ttarlom.gdb, scan.gdb\t/srv/mentések/QX2405171430v5_10_12.zip\t"
                                  "123456\t1:02:03\tsikertelen\tHiba történt az adatbázis mentése közben! /  unable to complete network request"));
    const std::optional<TOperationRecord> back = ParseOperationLogLine(line);
    QVERIFY(back.has_value());
    QCOMPARE(back->time, record.time);
    QCOMPARE(back->kind, record.kind);
    QCOMPARE(back->databases, record.databases);
    QCOMPARE(back->archive, record.archive);
    QCOMPARE(back->size, record.size);
    QCOMPARE(back->durationMs, record.durationMs);
    QCOMPARE(back->result, TOperationResult::Failure);

    // Unknown size and duration stay empty and read back as unknown.
    record.size = -1;
    record.durationMs = -1;
    record.result = TOperationResult::Cancelled;
    const std::optional<TOperationRecord> unknown = ParseOperationLogLine(OperationLogLine(record));
    QVERIFY(unknown.has_value());
    QCOMPARE(unknown->size, qint64(-1));
    QCOMPARE(unknown->durationMs, qint64(-1));
    QCOMPARE(unknown->result, TOperationResult::Cancelled);

    for (const char* garbage : {"", "nem napló", "2024.05.17 14:30:05\tPC7\tmentés\t\t\t\t\tkész\t",
                                "2024.13.17 14:30:05\tPC7\tmentés\t\t\t\t\tsikeres\t"})
        QVERIFY2(!ParseOperationLogLine(QString::fromUtf8(garbage)).has_value(), garbage);
}

void TestOperationLog::appendsUtf8Lines()
{
    QTemporaryDir dir;
    const QString path = OperationLogPath(dir.path() + QLatin1Char('/'));
    QCOMPARE(path, dir.path() + QStringLiteral("/QXMentes.log"));
    AppendOperationLog(path, Record(kOpBackup, TOperationResult::Success));
    AppendOperationLog(path, Record(kOpRestore, TOperationResult::Failure, 31, QStringLiteral("Őrségi hiba")));
    const QByteArray bytes = ReadBytes(path);
    QCOMPARE(bytes.count('\n'), 2);
    QVERIFY(bytes.endsWith('\n'));
    const QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(QString::fromUtf8(lines[0]), OperationLogLine(Record(kOpBackup, TOperationResult::Success)));
    QVERIFY(QString::fromUtf8(lines[1]).endsWith(QStringLiteral("\tvisszaállítás\ttarlom.gdb, scan.gdb\t/srv/mentések/QX2405171430v5_10_12.zip\t"
                                                                "123456\t1:02:03\tsikertelen\tŐrségi hiba")));
}

void TestOperationLog::keptToItsLimit()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QXMentes.log"));
    const qint64 lineSize = OperationLogLine(Record(kOpBackup, TOperationResult::Success)).toUtf8().size() + 1;
    const qint64 limit = lineSize * 10;
    for (int i = 0; i < 35; ++i)
        AppendOperationLog(path, Record(kOpBackup, TOperationResult::Success, i), limit);
    const QByteArray bytes = ReadBytes(path);
    QVERIFY(bytes.size() <= limit);
    // Whole lines only, the newest kept, in order.
    const QList<QByteArray> lines = bytes.left(bytes.size() - 1).split('\n');
    QVERIFY(lines.size() >= 4);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<TOperationRecord> record = ParseOperationLogLine(QString::fromUtf8(lines[i]));
        QVERIFY(record.has_value());
        QCOMPARE(record->time, EncodeDateTime(2024, 5, 17, 14, int(35 - lines.size() + i), 5));
    }
}

void TestOperationLog::lineCutShortBefore()
{
    // A write that a full disk cut short left half a line: the next one stands alone.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QXMentes.log"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("2024.05.17 14:30:05\tPC7\tmen");
    file.close();
    AppendOperationLog(path, Record(kOpBackup, TOperationResult::Success));
    const QList<QByteArray> lines = ReadBytes(path).split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QByteArray("2024.05.17 14:30:05\tPC7\tmen"));
    QVERIFY(ParseOperationLogLine(QString::fromUtf8(lines[1])).has_value());
}

void TestOperationLog::concurrentProcesses()
{
    // Three programs append at once while the small limit makes them trim the file over
    // and over: no line is ever torn or merged, and the file keeps its bound.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QXMentes.log"));
    const qint64 limit = 20000;
    constexpr int kPerChild = 300;
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString& tag : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--append-child"), path, tag, QString::number(kPerChild), QString::number(limit)});
        QVERIFY(child->waitForStarted());
        children.push_back(std::move(child));
    }
    for (const auto& child : children) {
        QVERIFY(child->waitForFinished(120000));
        QVERIFY(child->exitStatus() == QProcess::NormalExit && child->exitCode() == 0);
    }
    const QByteArray bytes = ReadBytes(path);
    QVERIFY(bytes.size() <= limit);
    QVERIFY(bytes.endsWith('\n'));
    QMap<QString, int> last;
    for (const QByteArray& line : bytes.left(bytes.size() - 1).split('\n')) {
        const std::optional<TOperationRecord> record = ParseOperationLogLine(QString::fromUtf8(line));
        QVERIFY2(record.has_value(), line.constData());
        // Trimming drops only the oldest lines: what is left of each program is an
        // unbroken run of its lines, in its own order.
        const int number = record->archive.section(QLatin1Char('-'), 1).toInt();
        if (last.contains(record->machine))
            QCOMPARE(number, last.value(record->machine) + 1);
        last[record->machine] = number;
    }
    // ... that ends with its newest line. (A program that finished long before the
    // others may be gone altogether: they trimmed its lines away.)
    QVERIFY(!last.isEmpty());
    for (auto it = last.cbegin(); it != last.cend(); ++it)
        QCOMPARE(it.value(), kPerChild - 1);
}

void TestOperationLog::lastBackups()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QXMentes.log"));
    QVERIFY(!LastBackupRecord(path, true).has_value());
    QVERIFY(!LastBackupRecord(path, false).has_value());

    AppendOperationLog(path, Record(kOpBackup, TOperationResult::Success, 1));
    AppendOperationLog(path, Record(kOpAutomaticBackup, TOperationResult::Failure, 2, QStringLiteral("első")));
    AppendOperationLog(path, Record(kOpHeadlessBackup, TOperationResult::Success, 3));
    AppendOperationLog(path, Record(kOpCommandLineBackup, TOperationResult::Failure, 4, QStringLiteral("második")));
    // Neither a cancelled backup nor the other kinds count.
    AppendOperationLog(path, Record(kOpBackup, TOperationResult::Cancelled, 5));
    AppendOperationLog(path, Record(kOpRestore, TOperationResult::Failure, 6));
    AppendOperationLog(path, Record(kOpTrialRestore, TOperationResult::Success, 7));
    AppendOperationLog(path, Record(kOpSecondCopy, TOperationResult::Failure, 8));
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("nem napló sora\n");
    file.close();

    const std::optional<TOperationRecord> succeeded = LastBackupRecord(path, true);
    QVERIFY(succeeded.has_value());
    QCOMPARE(succeeded->kind, kOpHeadlessBackup);
    QCOMPARE(succeeded->time, EncodeDateTime(2024, 5, 17, 14, 3, 5));
    const std::optional<TOperationRecord> failed = LastBackupRecord(path, false);
    QVERIFY(failed.has_value());
    QCOMPARE(failed->error, QStringLiteral("második"));
}

void TestOperationLog::unwritable()
{
    // A folder in the log's place (tests may run as root, to whom permissions are no bar).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QXMentes.log"));
    QVERIFY(QDir().mkdir(path));
    QVERIFY_THROWS_EXCEPTION(EInOutError, AppendOperationLog(path, Record(kOpBackup, TOperationResult::Success)));
}

int main(int argc, char** argv)
{
    if (argc == 6 && qstrcmp(argv[1], "--append-child") == 0)
        return AppendChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]), std::atoll(argv[5]));
    QCoreApplication app(argc, argv);
    TestOperationLog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TestOperationLog.moc"
