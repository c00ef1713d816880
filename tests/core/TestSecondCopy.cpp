// The second copy of an archive: it lands whole under the archive's name or not at all
// (a write that fails half-way, a missing folder, too little room), and a copy of the
// same name that was there stays whole when the new one fails.

#include "platform/Exceptions.h"
#include "support/SecondCopy.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray RandomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// A file-size limit for this process while it lives: a write past it fails (EFBIG), as
// a write onto a full disk does, at the point where the limit lies.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_handler)(int) = nullptr;
};

}  // namespace

class TestSecondCopy : public QObject {
    Q_OBJECT

private slots:
    void landsWhole();
    void failedWriteLeavesNothing();
    void missingFolder();
};

void TestSecondCopy::landsWhole()
{
    QTemporaryDir source;
    QTemporaryDir target;
    const QString archive = source.filePath(QStringLiteral("QX2405171430v5_10_12.zip"));
    const QByteArray content = RandomBytes(3 * 1024 * 1024 + 17);
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    QList<int> percents;
    const QString copy = CopyToSecondFolder(archive, target.path(), [&](int percent) { percents << percent; });
    QCOMPARE(copy, target.filePath(QStringLiteral("QX2405171430v5_10_12.zip")));
    QCOMPARE(ReadBytes(copy), content);
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList(QStringLiteral("QX2405171430v5_10_12.zip")));
    QVERIFY(!percents.isEmpty());
    QCOMPARE(percents.last(), 100);
    QVERIFY(std::is_sorted(percents.begin(), percents.end()));

    // Made again (the same minute's archive anew): the old copy is replaced whole.
    const QByteArray newer = RandomBytes(1000);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(newer);
    file.close();
    CopyToSecondFolder(archive, target.path() + QLatin1Char('/'));
    QCOMPARE(ReadBytes(copy), newer);
}

void TestSecondCopy::failedWriteLeavesNothing()
{
    QTemporaryDir source;
    QTemporaryDir target;
    const QString archive = source.filePath(QStringLiteral("QX2405171430v5_10_12.zip"));
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(RandomBytes(4 * 1024 * 1024));
    file.close();
    // A copy of the same name from before.
    const QString copy = target.filePath(QStringLiteral("QX2405171430v5_10_12.zip"));
    QFile old(copy);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older copy");
    old.close();

    QString message;
    {
        const TFileSizeLimit limit(1536 * 1024);
        try {
            CopyToSecondFolder(archive, target.path());
        } catch (const EInOutError& error) {
            message = error.Message();
        }
    }
    QVERIFY2(message.startsWith(QStringLiteral("A második példány írása nem sikerült")), qPrintable(message));
    // Nothing half: the old copy as it was, no temporary file.
    QCOMPARE(ReadBytes(copy), QByteArray("an older copy"));
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList(QStringLiteral("QX2405171430v5_10_12.zip")));
}

void TestSecondCopy::missingFolder()
{
    QTemporaryDir source;
    const QString archive = source.filePath(QStringLiteral("QX2405171430v5_10_12.zip"));
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("PK");
    file.close();
    // An unmounted share: the folder is not there, and nothing is made in its place.
    const QString missing = source.filePath(QStringLiteral("halozat/mentesek"));
    QVERIFY_THROWS_EXCEPTION(EInOutError, CopyToSecondFolder(archive, missing));
    QVERIFY(!QFileInfo::exists(missing));
    QVERIFY_THROWS_EXCEPTION(EInOutError, CopyToSecondFolder(archive, QString()));
    // A file where the folder should be.
    QVERIFY_THROWS_EXCEPTION(EInOutError, CopyToSecondFolder(archive, archive));
}

QTEST_GUILESS_MAIN(TestSecondCopy)
#include "TestSecondCopy.moc"
