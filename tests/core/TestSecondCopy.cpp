// The second copy of an archive: it lands whole under the archive's name or not at all
// (a write that fails half-way, a missing folder, too little room), and a copy of the
// same name that was there stays whole when the new one fails. An encrypted copy opens
// with its password in libzip and in 7-Zip, and with no other; the folder keeps as many
// automatic copies as asked and never touches a file it did not make.

#include "platform/Exceptions.h"
#include "platform/Zip.h"
#include "support/SecondCopy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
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

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A real archive of a backup-like file (random, so stored as it is) and a text file.
QString MakeArchive(const QString& folder, const QString& name, QMap<QString, QByteArray>& content)
{
    content.insert(QStringLiteral("QX2405171430v5_10_12-tarlom.gbk"), RandomBytes(3 * 1024 * 1024 + 5));
    content.insert(QStringLiteral("tarlom.reg"), QByteArray("REGEDIT4\r\n").repeated(1000));
    QStringList files;
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        WriteBytes(folder + QStringLiteral("/src/") + it.key(), it.value());
        files << folder + QStringLiteral("/src/") + it.key();
    }
    const QString archive = folder + QLatin1Char('/') + name;
    ZipCreate(archive, files);
    return archive;
}

}  // namespace

class TestSecondCopy : public QObject {
    Q_OBJECT

private slots:
    void landsWhole();
    void failedWriteLeavesNothing_data();
    void failedWriteLeavesNothing();
    void missingFolder();
    void encryptedCopy();
    void keepsItsOwnCopies();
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

void TestSecondCopy::failedWriteLeavesNothing_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QString();
    QTest::newRow("encrypted") << QStringLiteral("titok");
}

void TestSecondCopy::failedWriteLeavesNothing()
{
    QFETCH(QString, password);
    QTemporaryDir source;
    QTemporaryDir target;
    QMap<QString, QByteArray> content;
    const QString archive = MakeArchive(source.path(), QStringLiteral("QX2405171430v5_10_12.zip"), content);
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
            if (password.isEmpty())
                CopyToSecondFolder(archive, target.path());
            else
                EncryptToSecondFolder(archive, target.path(), password);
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

void TestSecondCopy::encryptedCopy()
{
    QTemporaryDir source;
    QTemporaryDir target;
    QMap<QString, QByteArray> content;
    const QString archive = MakeArchive(source.path(), QStringLiteral("QX2405171430v5_10_12.zip"), content);
    const QString password = QStringLiteral("Titkos jelszo 42");
    QList<int> percents;
    const QString copy = EncryptToSecondFolder(archive, target.path(), password, [&](int percent) { percents << percent; });
    QCOMPARE(copy, target.filePath(QStringLiteral("QX2405171430v5_10_12.zip")));
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList(QStringLiteral("QX2405171430v5_10_12.zip")));
    QCOMPARE(percents.last(), 100);
    QVERIFY(ZipIsEncrypted(copy));
    QVERIFY(!ZipIsEncrypted(archive));
    for (const TZipEntryInfo& entry : ZipEntryInfos(copy))
        QVERIFY2(entry.encrypted, qPrintable(entry.name));

    // libzip with the password gives the very files back.
    const QString out = target.filePath(QStringLiteral("ki"));
    QCOMPARE(ZipExtract(copy, out, QString(), {}, password).size(), content.size());
    for (auto it = content.cbegin(); it != content.cend(); ++it)
        QVERIFY2(ReadBytes(out + QLatin1Char('/') + it.key()) == it.value(), qPrintable(it.key()));

    // A wrong or missing password writes nothing and says which it was.
    for (const QString& wrong : {QStringLiteral("titkos jelszo 42"), QString()}) {
        const QString none = target.filePath(QStringLiteral("semmi"));
        try {
            ZipExtract(copy, none, QStringLiteral("*.gbk"), {}, wrong);
            QFAIL("opened with a wrong password");
        } catch (const EZipPassword& error) {
            QCOMPARE(error.Missing(), wrong.isEmpty());
            QVERIFY2(error.Message().contains(copy), qPrintable(error.Message()));
        }
        QVERIFY(!QFileInfo::exists(none));
    }

    // Another tool reads the WinZip AES entries, and refuses a wrong password.
    const QString sevenZip = QStandardPaths::findExecutable(QStringLiteral("7z"));
    if (sevenZip.isEmpty())
        QFAIL("7z is missing: run tools/install-deps.sh (p7zip-full)");
    QProcess tool;
    tool.start(sevenZip, {QStringLiteral("x"), QStringLiteral("-p") + password, QStringLiteral("-o") + target.filePath(QStringLiteral("7z")), copy});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    for (auto it = content.cbegin(); it != content.cend(); ++it)
        QVERIFY2(ReadBytes(target.filePath(QStringLiteral("7z/")) + it.key()) == it.value(), qPrintable(it.key()));
    tool.start(sevenZip, {QStringLiteral("t"), QStringLiteral("-prossz"), copy});
    QVERIFY(tool.waitForFinished(60000));
    QVERIFY(tool.exitCode() != 0);
}

void TestSecondCopy::keepsItsOwnCopies()
{
    QTemporaryDir source;
    QTemporaryDir target;
    // Files the program did not make there: a manual archive, something else.
    const QStringList foreign = {QStringLiteral("QX2401011200v5.zip"), QStringLiteral("jegyzet.txt")};
    for (const QString& name : foreign)
        WriteBytes(target.filePath(name), "idegen");
    QStringList copies;
    for (const QString& name : {QStringLiteral("QX2405171400v5.zip"), QStringLiteral("QX2405181400v5.zip"), QStringLiteral("QX2405191400v5.zip"),
                                QStringLiteral("QX2405201400v5.zip")}) {
        WriteBytes(source.filePath(name), "PK");
        const QString copy = CopyToSecondFolder(source.filePath(name), target.path());
        RecordSecondCopy(target.path(), QFileInfo(copy).fileName());
        copies << name;
    }
    const TPruneResult pruned = PruneSecondCopies(target.path(), 2);
    QCOMPARE(pruned.deleted, QStringList({target.filePath(copies[0]), target.filePath(copies[1])}));
    QCOMPARE(QDir(target.path()).entryList(QDir::Files, QDir::Name),
             QStringList({foreign[0], copies[2], copies[3], kSecondCopyList, foreign[1]}));
}

QTEST_GUILESS_MAIN(TestSecondCopy)
#include "TestSecondCopy.moc"
