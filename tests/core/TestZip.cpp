// Backup archives on real files through libzip: what goes in, under which names, how
// it comes out, and that a failure never leaves a half archive or a stray file.
#include "platform/Zip.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

#include <memory>

namespace {

void WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList FolderContent(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Compressible content of some size, different for each seed.
QByteArray Content(int seed, int size)
{
    QByteArray content;
    content.reserve(size);
    for (int i = 0; content.size() < size; ++i)
        content.append(QStringLiteral("row %1 of file %2; Árvíztűrő tükörfúrógép\n").arg(i).arg(seed).toUtf8());
    content.truncate(size);
    return content;
}

// An archive written by libzip directly, with entry names as given.
void WriteRawArchive(const QString& path, const QList<QPair<QByteArray, QByteArray>>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(archive != nullptr);
    for (const auto& [name, content] : entries) {
        zip_source_t* source = zip_source_buffer(archive, content.constData(), static_cast<zip_uint64_t>(content.size()), 0);
        QVERIFY(source != nullptr);
        QVERIFY(zip_file_add(archive, name.constData(), source, 0) >= 0);
    }
    QCOMPARE(zip_close(archive), 0);
}

struct TZipStat {
    zip_uint16_t method = 0;
    qint64 size = 0;
    qint64 compressedSize = 0;
    time_t modified = 0;
};

TZipStat StatEntry(const QString& archivePath, const char* name)
{
    int error = 0;
    const std::unique_ptr<zip_t, void (*)(zip_t*)> archive(
        zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &error), zip_discard);
    TZipStat result;
    zip_stat_t stat;
    if (!archive || zip_stat(archive.get(), name, 0, &stat) != 0)
        return result;
    result.method = stat.comp_method;
    result.size = static_cast<qint64>(stat.size);
    result.compressedSize = static_cast<qint64>(stat.comp_size);
    result.modified = stat.mtime;
    return result;
}

}  // namespace

class TestZip : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // A backup archive: the product's files of the network folder and the backup files,
    // under their bare names, Deflate, dates kept, and the same bytes come out again.
    void roundTrip()
    {
        const QString net = m_dir->filePath("network/");
        const QString data = m_dir->filePath("data/");
        WriteFile(net + "tarlom.reg", "[Reg]\r\nKey=1\r\n");
        WriteFile(net + "avconfig_1.ini", Content(1, 3000));
        WriteFile(net + "avconfig_2.ini", Content(2, 3000));
        WriteFile(data + "QX2405171430v5_10_12-tarlom.gbk", Content(3, 400000));
        WriteFile(data + "QX2405171430v5_10_12-scan.gbk", Content(4, 100000));
        const QDateTime stamp(QDate(2024, 5, 17), QTime(14, 30, 0));
        QFile stamped(data + "QX2405171430v5_10_12-tarlom.gbk");
        QVERIFY(stamped.open(QIODevice::ReadWrite));
        QVERIFY(stamped.setFileTime(stamp, QFileDevice::FileModificationTime));
        stamped.close();

        const QString archive = m_dir->filePath("mentések/QX2405171430v5_10_12.zip");
        QVERIFY(QDir().mkpath(QFileInfo(archive).path()));
        QList<int> percents;
        ZipCreate(archive,
                  {net + "tarlom.reg", net + "avconfig_*.ini", data + "QX2405171430v5_10_12-tarlom.gbk",
                   data + "QX2405171430v5_10_12-scan.gbk"},
                  [&](int filePercent, int archivePercent) {
                      QVERIFY(filePercent >= 0 && filePercent <= 100);
                      percents.append(archivePercent);
                  });

        const QStringList names{"tarlom.reg", "avconfig_1.ini", "avconfig_2.ini", "QX2405171430v5_10_12-tarlom.gbk",
                                "QX2405171430v5_10_12-scan.gbk"};
        QCOMPARE(ZipListEntries(archive), names);
        QCOMPARE(ZipListEntries(archive, "*.GBK"), names.mid(3));

        QVERIFY(!percents.isEmpty());
        QCOMPARE(percents.last(), 100);
        QVERIFY(std::is_sorted(percents.begin(), percents.end()));

        const TZipStat stat = StatEntry(archive, "QX2405171430v5_10_12-tarlom.gbk");
        QCOMPARE(stat.method, zip_uint16_t{ZIP_CM_DEFLATE});
        QCOMPARE(stat.size, 400000);
        QVERIFY(stat.compressedSize < stat.size / 4);
        QCOMPARE(QDateTime::fromSecsSinceEpoch(stat.modified), stamp);

        const QString restore = m_dir->filePath("program/");
        QList<int> extractPercents;
        const QStringList written = ZipExtract(archive, restore, "*.gbk", [&](int, int archivePercent) {
            extractPercents.append(archivePercent);
        });
        QCOMPARE(written, (QStringList{restore + names[3], restore + names[4]}));
        QCOMPARE(FolderContent(restore), (QStringList{names[4], names[3]}));
        QCOMPARE(ReadFile(restore + names[3]), ReadFile(data + names[3]));
        QCOMPARE(ReadFile(restore + names[4]), ReadFile(data + names[4]));
        QCOMPARE(QFileInfo(restore + names[3]).lastModified(), stamp);
        QCOMPARE(extractPercents.last(), 100);
        QVERIFY(std::is_sorted(extractPercents.begin(), extractPercents.end()));
        // Only the archive itself in its folder: no temporary file left behind.
        QCOMPARE(FolderContent(QFileInfo(archive).path()), QStringList{QFileInfo(archive).fileName()});
    }

    // Which files a set of masks packs: wildcards in the name part only, without regard
    // to case, each file once, hidden files never.
    void masks_data()
    {
        QTest::addColumn<QStringList>("masks");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("avconfig mask")
            << QStringList{"net/avconfig_*.ini"} << QStringList{"avconfig_1.ini", "AVCONFIG_2.INI", "avconfig_x.ini"};
        QTest::newRow("question mark") << QStringList{"net/avconfig_?.ini"}
                                       << QStringList{"avconfig_1.ini", "AVCONFIG_2.INI", "avconfig_x.ini"};
        QTest::newRow("mask order kept") << QStringList{"net/tarlom.reg", "net/avconfig_1.ini"}
                                         << QStringList{"tarlom.reg", "avconfig_1.ini"};
        QTest::newRow("same file twice") << QStringList{"net/avconfig_1.ini", "net/avconfig_*.ini"}
                                         << QStringList{"avconfig_1.ini", "AVCONFIG_2.INI", "avconfig_x.ini"};
        QTest::newRow("missing files skipped") << QStringList{"net/missing.reg", "net/*.none", "net/tarlom.reg"}
                                               << QStringList{"tarlom.reg"};
        QTest::newRow("hidden by name") << QStringList{"net/.hidden.ini", "net/tarlom.reg"} << QStringList{"tarlom.reg"};
        QTest::newRow("hidden by mask") << QStringList{"net/*.reg"} << QStringList{"tarlom.reg"};
        QTest::newRow("wildcard in the folder part is literal") << QStringList{"n*/tarlom.reg", "net/tarlom.reg"}
                                                                << QStringList{"tarlom.reg"};
        QTest::newRow("folders are not files") << QStringList{"net/sub", "net/tarlom.reg"} << QStringList{"tarlom.reg"};
        QTest::newRow("brackets are literal") << QStringList{"net/[ab].txt"} << QStringList{"[ab].txt"};
    }
    void masks()
    {
        QFETCH(QStringList, masks);
        QFETCH(QStringList, entries);
        const QString net = m_dir->filePath("net/");
        for (const char* name : {"tarlom.reg", ".hidden.reg", ".hidden.ini", "avconfig_1.ini", "AVCONFIG_2.INI",
                                 "avconfig_x.ini", "avconfig.ini", "avconfig_1.ini.bak", "[ab].txt", "a.txt",
                                 "sub/avconfig_3.ini"})
            WriteFile(net + name, name);
        for (QString& mask : masks)
            mask = m_dir->filePath(mask);
        const QString archive = m_dir->filePath("out.zip");
        ZipCreate(archive, masks);
        QCOMPARE(ZipListEntries(archive), entries);
    }

    // A plain name finds its file whatever the letter case, as on a folder shared from
    // a Windows machine; the file goes in under its own name, once.
    void plainNameIgnoresCase_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("entry");
        QTest::newRow("capital first letter") << QStringList{"Tarlom.reg"} << "Tarlom.reg";
        QTest::newRow("all capitals") << QStringList{"TARLOM.REG"} << "TARLOM.REG";
        QTest::newRow("exact name first") << QStringList{"TARLOM.REG", "tarlom.reg"} << "tarlom.reg";
        QTest::newRow("first by name when not exact") << QStringList{"Tarlom.reg", "TARLOM.REG"} << "TARLOM.REG";
        QTest::newRow("a folder of that name is no file") << QStringList{"Tarlom.reg/x"} << "";
    }
    void plainNameIgnoresCase()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, entry);
        const QString net = m_dir->filePath("net/");
        for (const QString& name : files)
            WriteFile(net + name, name.toUtf8());
        WriteFile(net + "Avconfig_1.INI", "av");
        const QString archive = m_dir->filePath("out.zip");
        ZipCreate(archive, {net + "tarlom.reg", net + "avconfig_*.ini"});
        QStringList entries{"Avconfig_1.INI"};
        if (!entry.isEmpty())
            entries.prepend(entry);
        QCOMPARE(ZipListEntries(archive), entries);
        if (!entry.isEmpty()) {
            const QStringList written = ZipExtract(archive, m_dir->filePath("out/"), entry);
            QCOMPARE(written.size(), 1);
            QCOMPARE(ReadFile(written.first()), entry.toUtf8());
        }
    }

    void twoFilesOfOneNameAreRefused()
    {
        WriteFile(m_dir->filePath("a/tarlom.reg"), "a");
        WriteFile(m_dir->filePath("b/tarlom.reg"), "b");
        const QString archive = m_dir->filePath("out.zip");
        QVERIFY_THROWS_EXCEPTION(EZipError, ZipCreate(archive, {m_dir->filePath("a/*.reg"), m_dir->filePath("b/*.reg")}));
        QVERIFY(!QFile::exists(archive));
    }

    // A create that fails keeps an existing archive as it was and leaves no other file.
    void failedCreate_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("nothing to pack") << "nothing";
        QTest::newRow("failure while writing") << "progress";
        QTest::newRow("target is a folder") << "folder";
    }
    void failedCreate()
    {
        QFETCH(QString, failure);
        const QString source = m_dir->filePath("src/x.gbk");
        WriteFile(source, Content(7, 200000));
        const QString target = m_dir->filePath("target/");
        QVERIFY(QDir().mkpath(target));
        QString archive = target + "QX.zip";
        WriteFile(archive, "the old archive");
        QStringList masks{source};
        TZipProgress progress;
        if (failure == "nothing") {
            masks = QStringList{m_dir->filePath("src/*.none")};
        } else if (failure == "progress") {
            progress = [](int, int archivePercent) {
                if (archivePercent > 0)
                    throw EZipError("stopped");
            };
        } else {
            archive = target + "folder.zip";
            QVERIFY(QDir().mkpath(archive));
        }
        const QStringList before = FolderContent(target);
        QVERIFY_THROWS_EXCEPTION(EZipError, ZipCreate(archive, masks, progress));
        QCOMPARE(FolderContent(target), before);
        QCOMPARE(ReadFile(target + "QX.zip"), QByteArray("the old archive"));
    }

    // Stored folders are dropped; a name that climbs out of the folder lands inside it,
    // and a name that is no file name at all is not written.
    void hostileEntryNames()
    {
        const QString archive = m_dir->filePath("hostile.zip");
        WriteRawArchive(archive, {{"../x.gbk", "x"},
                                  {"sub/../../y.gbk", "y"},
                                  {"..\\z.gbk", "z"},
                                  {"/etc/abs.gbk", "abs"},
                                  {"..", "dots"},
                                  {"folder/", ""},
                                  {"a/b/c.gbk", "c"}});
        const QString out = m_dir->filePath("work/program/");
        const QStringList written = ZipExtract(archive, out, QString());
        QCOMPARE(FolderContent(out), (QStringList{"abs.gbk", "c.gbk", "x.gbk", "y.gbk", "z.gbk"}));
        QCOMPARE(written.size(), 5);
        for (const QString& path : written)
            QVERIFY2(path.startsWith(out), qPrintable(path));
        QCOMPARE(FolderContent(m_dir->filePath("work")), QStringList{"program"});
        QCOMPARE(ReadFile(out + "y.gbk"), QByteArray("y"));
    }

    // An existing link in the folder is replaced, never followed out of it.
    void existingLinkIsReplaced()
    {
        const QString outside = m_dir->filePath("outside.txt");
        WriteFile(outside, "keep");
        const QString out = m_dir->filePath("program/");
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QFile::link(outside, out + "x.gbk"));
        const QString archive = m_dir->filePath("a.zip");
        WriteRawArchive(archive, {{"x.gbk", "new"}});
        ZipExtract(archive, out, "*.gbk");
        QCOMPARE(ReadFile(outside), QByteArray("keep"));
        QVERIFY(!QFileInfo(out + "x.gbk").isSymLink());
        QCOMPARE(ReadFile(out + "x.gbk"), QByteArray("new"));
    }

    // Damaged data fails the extraction and leaves neither a half file nor a temporary.
    void damagedArchive()
    {
        const QString source = m_dir->filePath("src/QX-tarlom.gbk");
        WriteFile(source, Content(9, 100000));
        const QString archive = m_dir->filePath("a.zip");
        ZipCreate(archive, {source});
        QByteArray bytes = ReadFile(archive);
        const qsizetype middle = bytes.size() / 2;
        bytes[middle] = static_cast<char>(bytes[middle] ^ 0x55);
        WriteFile(archive, bytes);

        const QString out = m_dir->filePath("out/");
        QVERIFY(QDir().mkpath(out));
        QVERIFY_THROWS_EXCEPTION(EZipError, ZipExtract(archive, out, "*.gbk"));
        QCOMPARE(FolderContent(out), QStringList());
    }

    void notAnArchive()
    {
        const QString text = m_dir->filePath("a.zip");
        WriteFile(text, "not a zip file at all");
        QVERIFY_THROWS_EXCEPTION(EZipError, ZipListEntries(text));
        QVERIFY_THROWS_EXCEPTION(EZipError, ZipExtract(text, m_dir->filePath("out"), "*.gbk"));
        QVERIFY_THROWS_EXCEPTION(EZipError, ZipListEntries(m_dir->filePath("missing.zip")));
        try {
            ZipListEntries(m_dir->filePath("missing.zip"));
        } catch (const EZipError& error) {
            QVERIFY2(error.Message().contains("missing.zip"), qPrintable(error.Message()));
        }
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestZip)
#include "TestZip.moc"
