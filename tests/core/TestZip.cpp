// Backup archives on real files: what goes in, under which names, how it comes out
// (through libzip and through "unzip"), large files deflated in joined blocks and the
// ZIP64 form, the read-back check, and that a failure never leaves a half archive or a
// stray file.
#include "platform/ParallelDeflate.h"
#include "platform/Zip.h"
#include "platform/ZipWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Creates any missing parent folders first, so a test can write "sub/x" in one call. A failed or
// short write ends the whole run through qFatal, so no test goes on with a wrong fixture.
void WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A file that cannot be opened reads as an empty array, so a comparison against expected bytes
// fails instead of throwing.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList FolderContent(const QString& folder)
{
    // Hidden and system entries are listed too, without "." and "..", sorted by name. Tests
    // compare the list before and after an operation, so any stray temporary file, even a dot
    // file, shows up as a difference.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Compressible content of some size, different for each seed.
QByteArray Content(int seed, int size)
{
    QByteArray content;
    content.reserve(size);
    // Each line is about fifty bytes and carries its row number and the seed, so the text repeats
    // enough to compress well but differs between seeds. Appending runs until the size is reached
    // and the truncate cuts off the overshoot; a size of 0 gives an empty array.
    for (int i = 0; content.size() < size; ++i)
        content.append(QStringLiteral("row %1 of file %2; Árvíztűrő tükörfúrógép\n").arg(i).arg(seed).toUtf8());
    content.truncate(size);
    return content;
}

// An archive written by libzip directly, with entry names as given.
void WriteRawArchive(const QString& path, const QList<QPair<QByteArray, QByteArray>>& entries)
{
    int error = 0;
    // ZIP_TRUNCATE replaces any earlier file. The entries go in with their names exactly as given,
    // so the extractor later sees names like "../x.gbk" unchanged.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(archive != nullptr);
    for (const auto& [name, content] : entries) {
        // With freep 0, libzip does not own or free the buffer and reads it only at zip_close. The
        // caller's entries therefore must stay alive until the close below, which they do.
        zip_source_t* source = zip_source_buffer(archive, content.constData(), static_cast<zip_uint64_t>(content.size()), 0);
        QVERIFY(source != nullptr);
        QVERIFY(zip_file_add(archive, name.constData(), source, 0) >= 0);
    }
    QCOMPARE(zip_close(archive), 0);
}

// Bytes that do not compress.
QByteArray Noise(quint32 seed, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed gives the same bytes on every run, so a failure repeats. bounded(256) spreads
    // the values over every byte value, which leaves nothing for Deflate to find.
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// "unzip -t": the archive as another program reads it. Empty when it passes.
QString UnzipTest(const QString& archive)
{
    // Every failure returns some text, so a test that compares the result with an empty string
    // fails. That includes the case where unzip is not installed. The message holds both output
    // streams, and the wait is at most 60 seconds.
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty())
        return QStringLiteral("unzip is not installed");
    QProcess process;
    process.start(unzip, {QStringLiteral("-t"), archive});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    return QString();
}

// A whole raw Deflate stream of the data, by libdeflate.
QByteArray LibdeflateStream(const QByteArray& data, int level)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    // The buffer is the compress bound plus 8 spare bytes. libdeflate returns 0 when the output
    // does not fit, and the resize then leaves an empty array.
    QByteArray out(static_cast<qsizetype>(libdeflate_deflate_compress_bound(compressor, static_cast<size_t>(data.size())) + 8),
                   Qt::Uninitialized);
    const size_t size = libdeflate_deflate_compress(compressor, data.constData(), static_cast<size_t>(data.size()), out.data(),
                                                    static_cast<size_t>(out.size()));
    libdeflate_free_compressor(compressor);
    out.resize(static_cast<qsizetype>(size));
    return out;
}

// What zlib makes of a raw Deflate stream; empty with ok false when it is no valid,
// complete stream.
QByteArray Inflate(const QByteArray& stream, bool& ok)
{
    z_stream z{};
    // -MAX_WBITS selects raw Deflate with no zlib header or trailer, which is the form of a ZIP
    // entry's data and of LibdeflateStream's output.
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    z.avail_in = static_cast<uInt>(stream.size());
    QByteArray out;
    char buffer[16384];
    int result = Z_OK;
    // Each pass decodes at most 16 KiB into the buffer and appends it. The loop goes on while
    // inflate returns Z_OK and stops at the stream's end or at any error.
    while (result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - z.avail_out));
    }
    // Requiring avail_in == 0 also rejects bytes left after the final block, so a joined stream
    // must end exactly where its last block ends.
    ok = result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return ok ? out : QByteArray();
}

// Where the local (PK\3\4) or central (PK\1\2) header of an entry begins.
qsizetype HeaderOf(const QByteArray& archive, const char* signature, qsizetype nameOffset, const QByteArray& name)
{
    // Tries every occurrence of the signature and returns the first one whose name sits right
    // after the fixed part of the header: 30 bytes for a local header, 46 for a central one, as
    // the ZIP format lays them out. Returns -1 when there is none.
    for (qsizetype at = archive.indexOf(signature); at >= 0; at = archive.indexOf(signature, at + 1)) {
        if (archive.mid(at + nameOffset, name.size()) == name)
            return at;
    }
    return -1;
}
qsizetype LocalHeaderOf(const QByteArray& archive, const QByteArray& name) { return HeaderOf(archive, "PK\3\4", 30, name); }
qsizetype CentralHeaderOf(const QByteArray& archive, const QByteArray& name) { return HeaderOf(archive, "PK\1\2", 46, name); }

// Little-endian, as are all ZIP header fields. The caller must keep at+3 inside the array.
void PutU32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Writes an archive of the sources with the writer's own options; the entries written.
std::vector<TZipWritten> WriteArchive(const QString& archive, const std::vector<TZipSource>& sources, const TZipWriteOptions& options,
                                      const TZipByteProgress& progress = {})
{
    // O_TRUNC lets a test write over an earlier archive at the same path. The writer gets only the
    // descriptor, so the file is created here.
    const int fd = ::open(QFile::encodeName(archive).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        qFatal("cannot create %s", qPrintable(archive));
    // Closes the descriptor both on a normal return and when ZipWriteArchive throws, so a failing
    // write leaks no descriptor.
    struct TClose {
        int fd;
        ~TClose() { ::close(fd); }
    } close{fd};
    return ZipWriteArchive(fd, sources, options, progress);
}

TZipSource Source(const QString& path)
{
    const QFileInfo info(path);
    // The entry name is the bare file name, and the date is the file's modification time as Qt
    // reports it.
    return {path, info.fileName(), info.lastModified()};
}

// Every field stays zero when the archive or the entry cannot be read, so a later comparison fails
// plainly.
struct TZipStat {
    zip_uint16_t method = 0;
    qint64 size = 0;
    qint64 compressedSize = 0;
    time_t modified = 0;
};

TZipStat StatEntry(const QString& archivePath, const char* name)
{
    int error = 0;
    // zip_discard closes the archive without writing anything back, which suits a read-only open.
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

// Each test function works on real files in its own fresh temporary folder. It reads the results
// back through libzip, through the unzip program, or through the module's own listing and
// extraction.
class TestZip : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before each test function and before each row of a data-driven one.
    // Replacing m_dir removes the previous folder with its contents, so every row starts in an
    // empty folder.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // A backup archive: the product's files of the network folder and the backup files,
    // under their bare names, Deflate, dates kept, and the same bytes come out again.
    void roundTrip()
    {
        // Both folder paths end in "/", so file names are simply appended.
        const QString net = m_dir->filePath("network/");
        const QString data = m_dir->filePath("data/");
        WriteFile(net + "tarlom.reg", "[Reg]\r\nKey=1\r\n");
        WriteFile(net + "avconfig_1.ini", Content(1, 3000));
        WriteFile(net + "avconfig_2.ini", Content(2, 3000));
        WriteFile(data + "QX2405171430v5_10_12-tarlom.gbk", Content(3, 400000));
        WriteFile(data + "QX2405171430v5_10_12-scan.gbk", Content(4, 100000));
        // The stamp falls on an even second. The two-second resolution of the ZIP date therefore
        // keeps it exactly, and the later comparison can demand equality.
        const QDateTime stamp(QDate(2024, 5, 17), QTime(14, 30, 0));
        QFile stamped(data + "QX2405171430v5_10_12-tarlom.gbk");
        QVERIFY(stamped.open(QIODevice::ReadWrite));
        QVERIFY(stamped.setFileTime(stamp, QFileDevice::FileModificationTime));
        stamped.close();

        const QString archive = m_dir->filePath("mentések/QX2405171430v5_10_12.zip");
        QVERIFY(QDir().mkpath(QFileInfo(archive).path()));
        QList<double> percents;
        // The avconfig mask expands to two files, so four masks give five entries. The expected
        // list shows that entries follow the order of the masks.
        ZipCreate(archive,
                  {net + "tarlom.reg", net + "avconfig_*.ini", data + "QX2405171430v5_10_12-tarlom.gbk",
                   data + "QX2405171430v5_10_12-scan.gbk"},
                  [&](double filePercent, double archivePercent) {
                      QVERIFY(filePercent >= 0 && filePercent <= 100);
                      percents.append(archivePercent);
                  });

        const QStringList names{"tarlom.reg", "avconfig_1.ini", "avconfig_2.ini", "QX2405171430v5_10_12-tarlom.gbk",
                                "QX2405171430v5_10_12-scan.gbk"};
        QCOMPARE(ZipListEntries(archive), names);
        // The capitalised mask "*.GBK" still selects the two lower-case .gbk entries, so the
        // listing filter ignores case.
        QCOMPARE(ZipListEntries(archive, "*.GBK"), names.mid(3));

        QVERIFY(!percents.isEmpty());
        QCOMPARE(percents.last(), 100.0);
        // is_sorted allows equal neighbours. The archive percent may stand still but must never go
        // back.
        QVERIFY(std::is_sorted(percents.begin(), percents.end()));

        const TZipStat stat = StatEntry(archive, "QX2405171430v5_10_12-tarlom.gbk");
        QCOMPARE(stat.method, zip_uint16_t{ZIP_CM_DEFLATE});
        QCOMPARE(stat.size, 400000);
        // For the 400000-byte text file this means under 100000 compressed bytes.
        QVERIFY(stat.compressedSize < stat.size / 4);
        QCOMPARE(QDateTime::fromSecsSinceEpoch(stat.modified), stamp);

        const QString restore = m_dir->filePath("program/");
        QList<double> extractPercents;
        const QStringList written = ZipExtract(archive, restore, "*.gbk", [&](double, double archivePercent) {
            extractPercents.append(archivePercent);
        });
        // The returned paths come in archive order, while FolderContent sorts by name, where
        // "-scan" comes before "-tarlom". That is why the two lists name the files in opposite
        // orders.
        QCOMPARE(written, (QStringList{restore + names[3], restore + names[4]}));
        QCOMPARE(FolderContent(restore), (QStringList{names[4], names[3]}));
        QCOMPARE(ReadFile(restore + names[3]), ReadFile(data + names[3]));
        QCOMPARE(ReadFile(restore + names[4]), ReadFile(data + names[4]));
        // The entry's date is set again on the extracted file.
        QCOMPARE(QFileInfo(restore + names[3]).lastModified(), stamp);
        QCOMPARE(extractPercents.last(), 100.0);
        QVERIFY(std::is_sorted(extractPercents.begin(), extractPercents.end()));
        // Only the archive itself in its folder: no temporary file left behind.
        QCOMPARE(FolderContent(QFileInfo(archive).path()), QStringList{QFileInfo(archive).fileName()});
    }

    // Which files a set of masks packs: wildcards in the name part only, without regard
    // to case, each file once, hidden files never.
    void masks_data()
    {
        // The masks are paths relative to the test folder and are made absolute in masks(). The
        // entries are the expected names in archive order.
        QTest::addColumn<QStringList>("masks");
        QTest::addColumn<QStringList>("entries");
        // "avconfig_*.ini" misses avconfig.ini, which has no underscore, and avconfig_1.ini.bak,
        // which ends otherwise, and it does not reach into sub/. It does take AVCONFIG_2.INI
        // despite the case, and that entry keeps its own spelling.
        QTest::newRow("avconfig mask")
            << QStringList{"net/avconfig_*.ini"} << QStringList{"avconfig_1.ini", "AVCONFIG_2.INI", "avconfig_x.ini"};
        // "?" stands for exactly one character. Each of the three candidates has one character
        // there, so the result is the same as with "*".
        QTest::newRow("question mark") << QStringList{"net/avconfig_?.ini"}
                                       << QStringList{"avconfig_1.ini", "AVCONFIG_2.INI", "avconfig_x.ini"};
        QTest::newRow("mask order kept") << QStringList{"net/tarlom.reg", "net/avconfig_1.ini"}
                                         << QStringList{"tarlom.reg", "avconfig_1.ini"};
        // avconfig_1.ini, already taken by the first mask, is not added again by the wildcard and
        // keeps its first place.
        QTest::newRow("same file twice") << QStringList{"net/avconfig_1.ini", "net/avconfig_*.ini"}
                                         << QStringList{"avconfig_1.ini", "AVCONFIG_2.INI", "avconfig_x.ini"};
        // Masks that match nothing are skipped without error as long as some other mask yields a
        // file.
        QTest::newRow("missing files skipped") << QStringList{"net/missing.reg", "net/*.none", "net/tarlom.reg"}
                                               << QStringList{"tarlom.reg"};
        // A hidden file is left out even when it is named in full.
        QTest::newRow("hidden by name") << QStringList{"net/.hidden.ini", "net/tarlom.reg"} << QStringList{"tarlom.reg"};
        QTest::newRow("hidden by mask") << QStringList{"net/*.reg"} << QStringList{"tarlom.reg"};
        // "n*" is not expanded as a folder name. No folder of that literal name exists, so only
        // the second mask yields a file.
        QTest::newRow("wildcard in the folder part is literal") << QStringList{"n*/tarlom.reg", "net/tarlom.reg"}
                                                                << QStringList{"tarlom.reg"};
        // net/sub exists, but as a folder, so a mask naming it packs nothing.
        QTest::newRow("folders are not files") << QStringList{"net/sub", "net/tarlom.reg"} << QStringList{"tarlom.reg"};
        // "[ab].txt" matches only the file of that literal name. a.txt, which a bracket class
        // would match, stays out.
        QTest::newRow("brackets are literal") << QStringList{"net/[ab].txt"} << QStringList{"[ab].txt"};
    }
    void masks()
    {
        QFETCH(QStringList, masks);
        QFETCH(QStringList, entries);
        const QString net = m_dir->filePath("net/");
        // Each file holds its own name as content. "sub/avconfig_3.ini" also creates the sub
        // folder used by the "folders are not files" row.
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
        // files are the spellings to create in net/. entry is the one name expected for the plain
        // mask "tarlom.reg", or empty when nothing should match.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("entry");
        QTest::newRow("capital first letter") << QStringList{"Tarlom.reg"} << "Tarlom.reg";
        QTest::newRow("all capitals") << QStringList{"TARLOM.REG"} << "TARLOM.REG";
        // An exact-case match wins over any other spelling.
        QTest::newRow("exact name first") << QStringList{"TARLOM.REG", "tarlom.reg"} << "tarlom.reg";
        // With no exact match, the first file by name wins. "TARLOM.REG" sorts before "Tarlom.reg"
        // because at the second letter 'A' (0x41) comes before 'a' (0x61).
        QTest::newRow("first by name when not exact") << QStringList{"Tarlom.reg", "TARLOM.REG"} << "TARLOM.REG";
        // Writing "Tarlom.reg/x" makes Tarlom.reg a folder. The plain name then finds nothing, and
        // only the avconfig file goes in.
        QTest::newRow("a folder of that name is no file") << QStringList{"Tarlom.reg/x"} << "";
    }
    void plainNameIgnoresCase()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, entry);
        const QString net = m_dir->filePath("net/");
        for (const QString& name : files)
            WriteFile(net + name, name.toUtf8());
        // This file is present in every row and matches "avconfig_*.ini" only when case is
        // ignored. It stays after the plain-name entry because its mask comes second.
        WriteFile(net + "Avconfig_1.INI", "av");
        const QString archive = m_dir->filePath("out.zip");
        ZipCreate(archive, {net + "tarlom.reg", net + "avconfig_*.ini"});
        QStringList entries{"Avconfig_1.INI"};
        if (!entry.isEmpty())
            entries.prepend(entry);
        QCOMPARE(ZipListEntries(archive), entries);
        // Extracting with the entry name as the mask gives one path. Its content is the file's own
        // name, which proves which spelling was packed.
        if (!entry.isEmpty()) {
            const QStringList written = ZipExtract(archive, m_dir->filePath("out/"), entry);
            QCOMPARE(written.size(), 1);
            QCOMPARE(ReadFile(written.first()), entry.toUtf8());
        }
    }

    void twoFilesOfOneNameAreRefused()
    {
        // The two different files share the bare name tarlom.reg and would become two entries of
        // one name. ZipCreate must throw EZipError and create no archive file at all.
        WriteFile(m_dir->filePath("a/tarlom.reg"), "a");
        WriteFile(m_dir->filePath("b/tarlom.reg"), "b");
        const QString archive = m_dir->filePath("out.zip");
        QVERIFY_THROWS_EXCEPTION(EZipError, ZipCreate(archive, {m_dir->filePath("a/*.reg"), m_dir->filePath("b/*.reg")}));
        QVERIFY(!QFile::exists(archive));
    }

    // A create that fails keeps an existing archive as it was and leaves no other file.
    void failedCreate_data()
    {
        // Selects one of three ways in which ZipCreate must fail.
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
        // The old archive content that must survive every failure.
        WriteFile(archive, "the old archive");
        QStringList masks{source};
        TZipProgress progress;
        // "nothing": the only mask matches no file. "progress": the callback throws the module's
        // own error once any archive progress is reported, so the 200000-byte source makes the
        // failure come mid-write. "folder": the archive path is an existing folder.
        if (failure == "nothing") {
            masks = QStringList{m_dir->filePath("src/*.none")};
        } else if (failure == "progress") {
            progress = [](double, double archivePercent) {
                if (archivePercent > 0)
                    throw EZipError("stopped");
            };
        } else {
            archive = target + "folder.zip";
            QVERIFY(QDir().mkpath(archive));
        }
        // The snapshot is taken after the folder case has made folder.zip, so the comparison
        // demands that nothing is added and nothing is removed.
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
        // Each name should reduce to its last part: "../x.gbk" to x.gbk, "sub/../../y.gbk" to
        // y.gbk, the backslash form to z.gbk, the absolute path to abs.gbk, and "a/b/c.gbk" to a
        // flat c.gbk. ".." has no file name and "folder/" is a folder, so neither is written.
        WriteRawArchive(archive, {{"../x.gbk", "x"},
                                  {"sub/../../y.gbk", "y"},
                                  {"..\\z.gbk", "z"},
                                  {"/etc/abs.gbk", "abs"},
                                  {"..", "dots"},
                                  {"folder/", ""},
                                  {"a/b/c.gbk", "c"}});
        const QString out = m_dir->filePath("work/program/");
        // An empty mask here takes every entry.
        const QStringList written = ZipExtract(archive, out, QString());
        QCOMPARE(FolderContent(out), (QStringList{"abs.gbk", "c.gbk", "x.gbk", "y.gbk", "z.gbk"}));
        QCOMPARE(written.size(), 5);
        for (const QString& path : written)
            QVERIFY2(path.startsWith(out), qPrintable(path));
        // Nothing was created beside program in the parent folder, so no entry climbed out of it.
        QCOMPARE(FolderContent(m_dir->filePath("work")), QStringList{"program"});
        // y.gbk holding "y" shows that the file came from the entry whose name climbed two levels.
        QCOMPARE(ReadFile(out + "y.gbk"), QByteArray("y"));
    }

    // An existing link in the folder is replaced, never followed out of it.
    void existingLinkIsReplaced()
    {
        const QString outside = m_dir->filePath("outside.txt");
        WriteFile(outside, "keep");
        const QString out = m_dir->filePath("program/");
        QVERIFY(QDir().mkpath(out));
        // x.gbk becomes a symbolic link that points to a file outside the target folder.
        QVERIFY(QFile::link(outside, out + "x.gbk"));
        const QString archive = m_dir->filePath("a.zip");
        WriteRawArchive(archive, {{"x.gbk", "new"}});
        ZipExtract(archive, out, "*.gbk");
        // The outside file keeps its content, and x.gbk is now a regular file that holds the
        // entry's bytes.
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
        // XORing 0x55 into the archive's middle byte of an archive made from one 100000-byte file
        // must make the extraction throw.
        bytes[middle] = static_cast<char>(bytes[middle] ^ 0x55);
        WriteFile(archive, bytes);

        const QString out = m_dir->filePath("out/");
        QVERIFY(QDir().mkpath(out));
        QVERIFY_THROWS_EXCEPTION(EZipError, ZipExtract(archive, out, "*.gbk"));
        // The target folder stays empty: no partial x file and no temporary file.
        QCOMPARE(FolderContent(out), QStringList());
    }

    void notAnArchive()
    {
        const QString text = m_dir->filePath("a.zip");
        // A text file with a .zip name, which must be refused both by listing and by extraction.
        WriteFile(text, "not a zip file at all");
        QVERIFY_THROWS_EXCEPTION(EZipError, ZipListEntries(text));
        QVERIFY_THROWS_EXCEPTION(EZipError, ZipExtract(text, m_dir->filePath("out"), "*.gbk"));
        QVERIFY_THROWS_EXCEPTION(EZipError, ZipListEntries(m_dir->filePath("missing.zip")));
        // Repeats the missing-archive call to check that the error message names the file.
        try {
            ZipListEntries(m_dir->filePath("missing.zip"));
        } catch (const EZipError& error) {
            QVERIFY2(error.Message().contains("missing.zip"), qPrintable(error.Message()));
        }
    }


    // Pieces of a stream joined as the packer joins its blocks: whatever bit a piece's
    // last block ends on, the whole inflates to the joined data in any inflater.
    void joinedDeflatePieces()
    {
        // The fixed seed makes all 400 rounds repeat the same sizes and levels on every run.
        QRandomGenerator generator(7);
        int aligned = 0, shortTail = 0, longTail = 0;
        for (int round = 0; round < 400; ++round) {
            // Each round joins 2, 3 or 4 pieces.
            const int pieces = 2 + round % 3;
            QByteArray joined, stream;
            for (int i = 0; i < pieces; ++i) {
                // Mostly small pieces of one block; every tenth round large ones of
                // several blocks (text, then noise).
                QByteArray part;
                // A large part is 300000 bytes, half text and half noise. The small ones are
                // 1–5999 bytes of text or 1–599 bytes of noise.
                if (round % 10 == 0)
                    part = Content(round + i, 150000) + Noise(static_cast<quint32>(round * 10 + i), 150000);
                else if (generator.bounded(2) == 0)
                    part = Content(round + i, generator.bounded(1, 6000));
                else
                    part = Noise(static_cast<quint32>(round * 10 + i), generator.bounded(1, 600));
                // The level is 1 + bounded(12), so 1 to 12, the full libdeflate range.
                QByteArray piece = LibdeflateStream(part, 1 + generator.bounded(12));
                // Only a piece that another piece follows is made continuable. The last piece
                // keeps its final block, so the joined stream ends where inflate expects.
                if (i + 1 < pieces) {
                    const qsizetype size = piece.size();
                    // Five spare bytes are added before the call, the most it may add. The call
                    // gets the piece's own length and the uncompressed length of its part.
                    piece.resize(size + 5);
                    const qint64 joinedSize = MakeDeflateContinuable(reinterpret_cast<unsigned char*>(piece.data()), size,
                                                                     static_cast<quint64>(part.size()));
                    // Shrinks the piece to the length the call returned, dropping the unused spare
                    // bytes.
                    piece.resize(static_cast<qsizetype>(joinedSize));
                    // Nothing added: the block ended on a byte; 4: an empty stored block
                    // in the last byte's free bits; 5: its header ran into one more byte.
                    const qint64 added = joinedSize - size;
                    QVERIFY(added == 0 || added == 4 || added == 5);
                    (added == 0 ? aligned : added == 4 ? longTail : shortTail)++;
                }
                joined += part;
                stream += piece;
            }
            bool ok = false;
            const QByteArray inflated = Inflate(stream, ok);
            QVERIFY2(ok, qPrintable(QStringLiteral("round %1").arg(round)));
            QVERIFY2(inflated == joined, qPrintable(QStringLiteral("round %1").arg(round)));
        }
        // Across the 400 rounds each of the three endings must occur at least once, so every path
        // is exercised.
        QVERIFY(aligned > 0 && shortTail > 0 && longTail > 0);

        // What is no stream of the length stated is refused.
        QByteArray piece = LibdeflateStream(Content(1, 5000), 6);
        const qsizetype size = piece.size();
        piece.resize(size + 5);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, MakeDeflateContinuable(reinterpret_cast<unsigned char*>(piece.data()), size, 4999));
        // Noise is no Deflate stream. Only 95 bytes are given, which leaves 5 spare bytes in the
        // 100-byte buffer.
        QByteArray noise = Noise(3, 100);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, MakeDeflateContinuable(reinterpret_cast<unsigned char*>(noise.data()), 95, 100));
    }

    // Files around the block size, deflated in joined blocks on several threads, with and
    // without the ZIP64 form: "unzip" and libzip read them, the same bytes come out, the
    // read-back check passes and the progress runs up to the total.
    void largeFiles_data()
    {
        // size is the length of the large file, noise picks random bytes over text, and zip64
        // turns on the ZIP64 form.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("noise");
        QTest::addColumn<bool>("zip64");
        // The rows sit at the edges of the 65536-byte block: 65535, 65536 and 65537, and
        // 7×65536+1234 = 459986 for a file of several blocks.
        constexpr qint64 block = 64 * 1024;
        QTest::newRow("empty") << qint64{0} << false << false;
        QTest::newRow("one byte") << qint64{1} << false << false;
        QTest::newRow("a block less a byte") << block - 1 << false << false;
        QTest::newRow("one block") << block << false << false;
        QTest::newRow("a block and a byte") << block + 1 << false << false;
        QTest::newRow("seven blocks and some") << 7 * block + 1234 << false << false;
        QTest::newRow("noise, three blocks and some") << 3 * block + 17 << true << false;
        QTest::newRow("ZIP64: empty") << qint64{0} << false << true;
        QTest::newRow("ZIP64: five blocks") << 5 * block << false << true;
        QTest::newRow("ZIP64: noise") << 2 * block + 5 << true << true;
    }
    void largeFiles()
    {
        QFETCH(qint64, size);
        QFETCH(bool, noise);
        QFETCH(bool, zip64);
        const QString data = m_dir->filePath("data/");
        const QString big = data + "QX2405171430v5_10_12-tarlom.gbk";
        // Content takes an int, and every size here fits in one.
        WriteFile(big, noise ? Noise(11, size) : Content(5, static_cast<int>(size)));
        WriteFile(data + "tarlom.reg", "[Reg]\r\n");
        WriteFile(data + "avconfig_ő.ini", Content(6, 2000));
        // The order of the sources is the order of the entries and of the returned TZipWritten, so
        // written[1] is the large file.
        const std::vector<TZipSource> sources{Source(data + "tarlom.reg"), Source(big), Source(data + "avconfig_ő.ini")};

        TZipWriteOptions options;
        // Small blocks on three threads let even files of a few hundred KiB split into several
        // blocks that are deflated in parallel.
        options.deflate.blockSize = 64 * 1024;
        options.deflate.threads = 3;
        if (zip64)
            options.zip64Threshold = 0;
        quint64 lastDone = 0, lastTotal = 0;
        bool ordered = true;
        const QString archive = m_dir->filePath("a.zip");
        const std::vector<TZipWritten> written =
            WriteArchive(archive, sources, options, [&](quint64 fileDone, quint64 fileSize, quint64 done, quint64 total) {
                // The check stays false after a single report in which the archive's done count
                // went back or any done count passed its total.
                ordered = ordered && done >= lastDone && fileDone <= fileSize && done <= total;
                lastDone = done;
                lastTotal = total;
            });
        QVERIFY(ordered);
        // The total is the sum of the three sizes: "[Reg]\r\n" is 7 bytes and the ini file 2000.
        // For the one-block row that is 65536+7+2000 = 67543.
        QCOMPARE(lastTotal, static_cast<quint64>(size + 7 + 2000));
        QCOMPARE(lastDone, lastTotal);
        QCOMPARE(written.size(), size_t{3});
        QCOMPARE(written[1].size, static_cast<quint64>(size));
        if (!noise && size > 1000)
            QVERIFY(written[1].compressedSize < written[1].size / 4);

        // The product's small files get the strongest level, large ones the packing level.
        QCOMPARE(written[0].level, 12);
        // The choice turns on size > blockSize. An empty file gets level 0, 65536 bytes (one
        // block) still gets 12, and 65537 gets kPackLevel.
        QCOMPARE(written[1].level, size == 0 ? 0 : size > options.deflate.blockSize ? kPackLevel : 12);
        // The read-back check reads the archive again and compares it with what the writer
        // reported for each entry.
        QVERIFY_THROWS_NO_EXCEPTION(ZipCheckArchive(archive, written));
        QCOMPARE(UnzipTest(archive), QString());
        QCOMPARE(ZipListEntries(archive), (QStringList{"tarlom.reg", "QX2405171430v5_10_12-tarlom.gbk", "avconfig_ő.ini"}));
        const QString out = m_dir->filePath("out/");
        ZipExtract(archive, out, QString());
        // Compares each extracted file with its source byte for byte. For the empty row an empty
        // file matches an empty one.
        for (const char* name : {"tarlom.reg", "QX2405171430v5_10_12-tarlom.gbk", "avconfig_ő.ini"})
            QVERIFY2(ReadFile(out + name) == ReadFile(data + name), name);
        const TZipStat stat = StatEntry(archive, "QX2405171430v5_10_12-tarlom.gbk");
        QCOMPARE(stat.method, zip_uint16_t{ZIP_CM_DEFLATE});
        // The file's own date (to the two seconds of the DOS form).
        QVERIFY(qAbs(static_cast<qint64>(stat.modified) - QFileInfo(big).lastModified().toSecsSinceEpoch()) <= 2);
    }

    // Backup files packed while the server writes them: the product's files first, then
    // every followed file whole, in order, with the date its writer left; a file that
    // ends on a block's end as well.
    void packWhileWritten()
    {
        const QString net = m_dir->filePath("net/");
        const QString data = m_dir->filePath("data/");
        WriteFile(net + "tarlom.reg", "[Reg]\r\n");
        QVERIFY(QDir().mkpath(data));
        const QString tarlom = data + "QX-tarlom.gbk";
        const QString scan = data + "QX-scan.gbk";
        // 3145745 bytes, which the server writes as 32 pieces of at most 100000 bytes.
        const QByteArray tarlomBytes = Content(1, 3 * 1024 * 1024 + 17);
        const QByteArray scanBytes = Noise(2, 256 * 1024 + 512 * 1024);   // the first two blocks exactly
        const QString archive = m_dir->filePath("mentések/QX.zip");
        QVERIFY(QDir().mkpath(QFileInfo(archive).path()));
        // An old file of the same name, which the server will overwrite: not this backup.
        WriteFile(scan, "an old backup file");
        QFile old(scan);
        QVERIFY(old.open(QIODevice::ReadWrite));
        // The old file is dated an hour back. The entry's date must later match the file the
        // server wrote, not this one.
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        old.close();

        QList<double> percents;
        {
            // The packer starts from masks. Only tarlom.reg exists in net/, so the avconfig mask
            // yields nothing, without error.
            TZipPacker packer(archive, {net + "tarlom.reg", net + "avconfig_*.ini"});
            // tarlom is followed before it exists; the server creates it afterwards.
            packer.Follow(tarlom);
            // The server writes in pieces, with pauses.
            std::thread server([&] {
                // The server writes tarlom, then scan, in 100000-byte writes, each flushed and
                // followed by a 3 ms pause, so the packer sees both files grow.
                for (const auto& [path, bytes] : {std::pair{tarlom, tarlomBytes}, std::pair{scan, scanBytes}}) {
                    QFile file(path);
                    if (!file.open(QIODevice::WriteOnly))
                        return;
                    for (qsizetype at = 0; at < bytes.size(); at += 100000) {
                        file.write(bytes.mid(at, 100000));
                        file.flush();
                        std::this_thread::sleep_for(std::chrono::milliseconds(3));
                    }
                }
            });
            // This wait lets the server start before scan is followed, so scan is followed while
            // the old file is there or while it is being rewritten.
            QTest::qWait(50);
            packer.Follow(scan);
            // The join comes before Complete, so each file is marked finished only after its last
            // write.
            server.join();
            packer.Complete(tarlom);
            packer.Complete(scan);
            // Finish follows both Complete calls, and its progress callback must keep the file
            // percent within 0–100.
            packer.Finish([&](double filePercent, double archivePercent) {
                QVERIFY(filePercent >= 0 && filePercent <= 100);
                percents.append(archivePercent);
            });
        }
        // The mask files come first, then the followed files in the order they were followed.
        QCOMPARE(ZipListEntries(archive), (QStringList{"tarlom.reg", "QX-tarlom.gbk", "QX-scan.gbk"}));
        QCOMPARE(percents.last(), 100.0);
        QVERIFY(std::is_sorted(percents.begin(), percents.end()));
        QCOMPARE(UnzipTest(archive), QString());
        const QString out = m_dir->filePath("out/");
        ZipExtract(archive, out, "*.gbk");
        QVERIFY(ReadFile(out + "QX-tarlom.gbk") == tarlomBytes);
        QVERIFY(ReadFile(out + "QX-scan.gbk") == scanBytes);
        const TZipStat stat = StatEntry(archive, "QX-scan.gbk");
        // The scan entry's date is within the two seconds of the ZIP date of the rewritten file,
        // not of the old one.
        QVERIFY(qAbs(static_cast<qint64>(stat.modified) - QFileInfo(scan).lastModified().toSecsSinceEpoch()) <= 2);
        // Only QX.zip is left in the archive folder, so no temporary file remains.
        QCOMPARE(FolderContent(QFileInfo(archive).path()), QStringList{"QX.zip"});
    }

    // A packing that cannot end well leaves neither an archive nor a temporary file.
    void packWhileWrittenFails_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("the file changed behind the packer") << "changed";
        QTest::newRow("the file never came") << "missing";
        QTest::newRow("given up while the file grows") << "given up";
    }
    void packWhileWrittenFails()
    {
        QFETCH(QString, failure);
        const QString data = m_dir->filePath("data/");
        QVERIFY(QDir().mkpath(data));
        const QString backup = data + "QX-tarlom.gbk";
        const QString folder = m_dir->filePath("mentések/");
        QVERIFY(QDir().mkpath(folder));
        const QString archive = folder + "QX.zip";
        // Returns -1 while the folder holds no .tmp file, otherwise the size of the first one. The
        // test uses it to watch the packing grow.
        const auto tempSize = [&] {
            const QStringList temps = QDir(folder).entryList({"*.tmp"}, QDir::Files | QDir::Hidden);
            return temps.isEmpty() ? qint64{-1} : QFileInfo(folder + temps.first()).size();
        };

        // The stop flag is atomic because the server thread reads it while this thread sets it.
        std::atomic<bool> stop{false};
        std::thread server;
        {
            // With no masks, the archive holds only the followed file.
            TZipPacker packer(archive, {});
            packer.Follow(backup);
            if (failure == "changed") {
                // 3 MiB of noise barely compresses, so the temporary file passes 1 MiB only after
                // more than a megabyte of the file has been packed.
                WriteFile(backup, Noise(3, 3 * 1024 * 1024));
                // Once the archive holds more than a megabyte, the file's start has been
                // packed: a byte there changes now.
                QTRY_VERIFY_WITH_TIMEOUT(tempSize() > 1024 * 1024, 60000);
                QFile file(backup);
                QVERIFY(file.open(QIODevice::ReadWrite));
                // Opening with ReadWrite writes at offset 0 without truncating. The first byte
                // changes and the size stays 3 MiB.
                file.write("X");
                file.close();
            } else if (failure == "given up") {
                // Appends 50000-byte pieces every 5 ms until stop is set, so the file never stops
                // growing.
                server = std::thread([&] {
                    QFile file(backup);
                    if (!file.open(QIODevice::WriteOnly))
                        return;
                    for (int i = 0; !stop; ++i) {
                        file.write(Content(i, 50000));
                        file.flush();
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                });
                // Waits until the temporary file appears, then 100 ms more while the packing runs.
                QTRY_VERIFY_WITH_TIMEOUT(tempSize() >= 0, 60000);
                QTest::qWait(100);
            }
            // For "changed" and "missing" the file is marked complete and Finish must throw.
            // "given up" calls neither, so the packer is destroyed while the file still grows.
            if (failure != "given up") {
                packer.Complete(backup);
                try {
                    packer.Finish();
                    QFAIL("the packing did not fail");
                } catch (const EZipError& error) {
                    // The message must name the file, in native separators.
                    QVERIFY2(error.Message().contains(QDir::toNativeSeparators(backup)), qPrintable(error.Message()));
                    if (failure == "changed")
                        QVERIFY2(error.Message().contains(QStringLiteral("megváltozott")), qPrintable(error.Message()));
                }
            }
        }
        // stop is set only after the packer's scope has ended, so in the "given up" case the
        // packer is destroyed while the server still writes.
        stop = true;
        if (server.joinable())
            server.join();
        // Whatever the failure, the folder ends empty: no archive and no temporary file.
        QCOMPARE(FolderContent(folder), QStringList());
    }

    // Unpacking runs off the window thread: several at once, each with its own progress
    // on its own thread, all whole.
    void extractOnSeveralThreads()
    {
        const QString data = m_dir->filePath("data/");
        // 3000000 bytes of text and 200000 bytes of noise, so the archive holds one entry that
        // compresses well and one that does not.
        WriteFile(data + "QX-tarlom.gbk", Content(3, 3000000));
        WriteFile(data + "QX-scan.gbk", Noise(4, 200000));
        const QString archive = m_dir->filePath("a.zip");
        ZipCreate(archive, {data + "QX-tarlom.gbk", data + "QX-scan.gbk"});
        std::vector<std::thread> threads;
        std::atomic<int> whole{0};
        for (int i = 0; i < 4; ++i) {
            // i is captured by value because the loop moves on. The other captures are by
            // reference and live until the joins below.
            threads.emplace_back([&, i] {
                const QString out = m_dir->filePath(QStringLiteral("out%1/").arg(i));
                // The starting thread's id, compared in each callback to check that progress is
                // reported on the thread that called ZipExtract.
                const Qt::HANDLE self = QThread::currentThreadId();
                bool ownThread = true;
                double last = -1;
                ZipExtract(archive, out, "*.gbk", [&](double, double percent) {
                    ownThread = ownThread && QThread::currentThreadId() == self;
                    last = percent;
                });
                // A thread counts only if all holds at once: every report came on its own thread,
                // the last one was 100, and both files match their sources.
                if (ownThread && last == 100 && ReadFile(out + "QX-tarlom.gbk") == ReadFile(data + "QX-tarlom.gbk")
                    && ReadFile(out + "QX-scan.gbk") == ReadFile(data + "QX-scan.gbk"))
                    ++whole;
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // All four concurrent extractions must have ended whole.
        QCOMPARE(whole.load(), 4);
    }

    // The bar moves in hundredths of a percent: on a file of gigabytes a whole percent is
    // seconds of work. Unpacking reports each 256 KiB read, so a 40 MB entry gives far more
    // steps than there are whole percents, and never the same step twice.
    void progressInFractionsOfAPercent()
    {
        const QString data = m_dir->filePath("data/");
        // 40000000 bytes at one report per 262144 bytes is about 152.6, so some 153 reports, above
        // the bound of 140. Whole percents could give at most 100 distinct steps.
        WriteFile(data + "QX-tarlom.gbk", Content(5, 40000000));
        const QString archive = m_dir->filePath("a.zip");
        ZipCreate(archive, {data + "QX-tarlom.gbk"});
        QList<double> percents;
        ZipExtract(archive, m_dir->filePath("out/"), "*.gbk", [&](double, double percent) { percents.append(percent); });
        QVERIFY2(percents.size() > 140, qPrintable(QString::number(percents.size())));
        QCOMPARE(percents.last(), 100.0);
        // greater_equal finds a neighbour pair where the first value is not below the second.
        // Finding none means the values strictly rise, with no step repeated.
        QVERIFY(std::adjacent_find(percents.begin(), percents.end(), std::greater_equal<>()) == percents.end());
    }

    // A large file gets a faster level only where a sample of it shows that level
    // clearly smaller than zlib's strongest; the archive stays whole either way.
    void levelFromSample()
    {
        // Segments of skewed bytes over changing alphabets, where libdeflate's block
        // splitting wins; and noise, where no level wins anything.
        QByteArray skewed;
        // The fixed seed makes the skewed data the same on every run.
        QRandomGenerator generator(5);
        while (skewed.size() < 5 * 1024 * 1024) {
            // base is 0–199 and alphabet 2–39. u cubed pushes most bytes toward base, and the
            // largest byte is 199+38 = 237. Each segment is 2000–19999 bytes long.
            const int base = generator.bounded(200), alphabet = generator.bounded(2, 40);
            for (int i = generator.bounded(2000, 20000); i > 0; --i) {
                const double u = generator.generateDouble();
                skewed.append(static_cast<char>(base + static_cast<int>(u * u * u * alphabet)));
            }
        }
        const QString data = m_dir->filePath("data/");
        WriteFile(data + "skewed.gbk", skewed);
        WriteFile(data + "noise.gbk", Noise(9, 5 * 1024 * 1024));

        TZipWriteOptions options;
        // Both files are 5 MiB, above the 1 MiB sample minimum, so the level of each comes from a
        // sample.
        options.deflate.sampleMinSize = 1024 * 1024;
        const QString archive = m_dir->filePath("a.zip");
        const std::vector<TZipWritten> written = WriteArchive(archive, {Source(data + "skewed.gbk"), Source(data + "noise.gbk")}, options);
        // The skewed file must get level 6. The noise, where no level gains anything, must keep
        // kPackLevel.
        QCOMPARE(written[0].level, 6);
        QCOMPARE(written[1].level, kPackLevel);
        QVERIFY_THROWS_NO_EXCEPTION(ZipCheckArchive(archive, written));
        QCOMPARE(UnzipTest(archive), QString());
    }

    // The read-back check finds an entry whose data or headers are not what was written,
    // and names it; ZipCreate then keeps the old archive and leaves no file behind.
    void readBackCheck_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("a byte of the compressed data") << "data";
        QTest::newRow("the CRC in both headers") << "crc";
        QTest::newRow("the size in both headers") << "size";
        QTest::newRow("the archive cut short") << "cut";
    }
    void readBackCheck()
    {
        QFETCH(QString, damage);
        const QString data = m_dir->filePath("data/");
        // The name is a byte array so it can be used both for the header search and as the file
        // name.
        const QByteArray name = "QX2405171430v5_10_12-scan.gbk";
        WriteFile(data + "tarlom.reg", "[Reg]\r\n");
        WriteFile(data + name, Content(8, 300000));
        // Finds the scan entry's local and central headers by name, then changes the archive in
        // one of four ways.
        const auto harm = [&](const QString& path) {
            QByteArray bytes = ReadFile(path);
            const qsizetype local = LocalHeaderOf(bytes, name);
            const qsizetype central = CentralHeaderOf(bytes, name);
            QVERIFY(local >= 0 && central >= 0);
            if (damage == "data") {
                // Flips a bit midway between the entry's local header and its central header. As
                // the last entry written before the central directory, its data lies between the
                // two.
                const qsizetype at = (local + central) / 2;
                bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
            } else if (damage == "crc" || damage == "size") {
                // By the ZIP format the CRC sits at offset 14 of the local header and 16 of the
                // central one, and the uncompressed size at 22 and 24. Hence the +2 for the
                // central header.
                const qsizetype field = damage == "crc" ? 14 : 22;
                PutU32(bytes, local + field, 12345);
                PutU32(bytes, central + field + 2, 12345);
            } else {
                // Removes the last 30 bytes, where the archive's end records sit. The failure then
                // concerns the whole archive, and the message need only name the archive file.
                bytes.chop(30);
            }
            WriteFile(path, bytes);
        };

        const QString archive = m_dir->filePath("a.zip");
        TZipWriteOptions options;
        // 64 KiB blocks make the 300000-byte file a stream of several joined blocks.
        options.deflate.blockSize = 64 * 1024;
        const std::vector<TZipWritten> written = WriteArchive(archive, {Source(data + "tarlom.reg"), Source(data + name)}, options);
        harm(archive);
        try {
            // First the check alone, on a damaged archive, must throw and name the damage.
            ZipCheckArchive(archive, written);
            QFAIL("the damage was not found");
        } catch (const EZipError& error) {
            QVERIFY2(error.Message().contains(QDir::toNativeSeparators(archive)), qPrintable(error.Message()));
            if (damage != "cut")
                QVERIFY2(error.Message().contains(QString::fromLatin1(name)), qPrintable(error.Message()));
        }

        const QString target = m_dir->filePath("mentések/");
        WriteFile(target + "QX.zip", "the old archive");
        // With the hook set, harm runs on the archive ZipCreate has just written, before its own
        // check. TUnhook clears the hook even when a check returns early or an exception escapes,
        // so later tests write undamaged archives.
        SetZipWrittenHookForTesting(harm);
        struct TUnhook {
            ~TUnhook() { SetZipWrittenHookForTesting({}); }
        } unhook;
        // Packing the same two files again must fail at the check on the damage that harm adds.
        QVERIFY_THROWS_EXCEPTION(EZipError, ZipCreate(target + "QX.zip", {data + "tarlom.reg", data + name}));
        QCOMPARE(FolderContent(target), QStringList{"QX.zip"});
        QCOMPARE(ReadFile(target + "QX.zip"), QByteArray("the old archive"));
    }

private:
    // Owned by the test object and replaced in init, so the folder of each row is removed when the
    // next one starts.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs the tests with a QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestZip)
#include "TestZip.moc"
