// File version texts: the Hungarian VERSIONINFO value of Windows executables and the
// ELF note of our own program; damaged input of every kind reads as "".
#include "platform/VersionInfo.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <functional>

namespace {

const QString kFixtures = QStringLiteral(QX_SOURCE_DIR "/tests/fixtures/");
const QString kProgram = QStringLiteral(QX_BUILD_DIR "/QXMentes");
// The version the build gives the program (project version in CMakeLists.txt).
const QString kProgramVersion = QStringLiteral("1.0.0.0");

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// Offset of a UTF-16LE text (without its terminating zero) in the image.
qsizetype FindUtf16(const QByteArray& image, const char* text)
{
    QByteArray pattern;
    for (const char* p = text; *p != '\0'; ++p)
        pattern.append(*p).append('\0');
    return image.indexOf(pattern);
}

quint32 ReadU32(const QByteArray& image, qsizetype offset)
{
    quint32 value = 0;
    std::memcpy(&value, image.constData() + offset, sizeof value);
    return value;
}

void Patch(QByteArray& image, qsizetype offset, quint32 value, int size)
{
    QVERIFY(offset >= 0 && offset + size <= image.size());
    for (int i = 0; i < size; ++i)
        image[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

class TestVersionInfo : public QObject {
    Q_OBJECT

private slots:
    void fileVersionText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Hungarian table") << kFixtures + "tarlom-5.10.12.3.exe" << "5.10.12.3";
        QTest::newRow("English table only") << kFixtures + "english-only.exe" << "";
        QTest::newRow("no version resource") << kFixtures + "no-version.exe" << "";
        QTest::newRow("missing file") << kFixtures + "does-not-exist.exe" << "";
        QTest::newRow("folder") << kFixtures << "";
        QTest::newRow("not an executable") << kFixtures + "pe/version.rc" << "";
    }
    void fileVersionText()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(FileVersionText(path), expected);
    }

    // The reader goes by the content, not by the name.
    void fileVersionTextIgnoresTheExtension()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString copy = dir.filePath("tarlom");
        QVERIFY(QFile::copy(kFixtures + "tarlom-5.10.12.3.exe", copy));
        QCOMPARE(FileVersionText(copy), QStringLiteral("5.10.12.3"));
    }

    void ownExecutableCarriesItsVersion()
    {
        if (!QFile::exists(kProgram))
            QFAIL(qPrintable("build the QXMentes target first: " + kProgram + " is missing"));
        QCOMPARE(FileVersionText(kProgram), kProgramVersion);
        QCOMPARE(PeFileVersionText(ReadAll(kProgram)), QString());
    }

    // Without section headers (as after sstrip) the note is found through PT_NOTE.
    void ownExecutableWithoutSectionHeaders()
    {
        if (!QFile::exists(kProgram))
            QFAIL(qPrintable("build the QXMentes target first: " + kProgram + " is missing"));
        QByteArray image = ReadAll(kProgram);
        Patch(image, 40, 0, 4);  // e_shoff
        Patch(image, 44, 0, 4);
        Patch(image, 60, 0, 2);  // e_shnum
        QCOMPARE(ElfFileVersionText(image), kProgramVersion);
    }

    void truncatedPeReadsEmpty()
    {
        const QByteArray image = ReadAll(kFixtures + "tarlom-5.10.12.3.exe");
        QCOMPARE(PeFileVersionText(image), QStringLiteral("5.10.12.3"));
        for (qsizetype length = 0; length < image.size(); ++length) {
            const QByteArray prefix = image.left(length);
            if (!PeFileVersionText(prefix).isEmpty())
                QFAIL(qPrintable(QStringLiteral("a copy cut at %1 bytes still reads a version").arg(length)));
        }
    }

    // A cut ELF image never crashes the reader; it finds the note or nothing.
    void truncatedElfNeverCrashes()
    {
        if (!QFile::exists(kProgram))
            QFAIL(qPrintable("build the QXMentes target first: " + kProgram + " is missing"));
        const QByteArray image = ReadAll(kProgram);
        QList<qsizetype> lengths;
        for (qsizetype length = 0; length < std::min<qsizetype>(image.size(), 16 * 1024); ++length)
            lengths.append(length);
        for (int i = 0; i < 2000; ++i)
            lengths.append(QRandomGenerator::global()->bounded(image.size()));
        for (const qsizetype length : lengths) {
            const QByteArray prefix = QByteArray::fromRawData(image.constData(), length);
            const QString text = ElfFileVersionText(prefix);
            if (!text.isEmpty() && text != kProgramVersion)
                QFAIL(qPrintable(QStringLiteral("cut at %1 bytes: read '%2'").arg(length).arg(text)));
        }
    }

    void corruptedPe_data()
    {
        QTest::addColumn<std::function<void(QByteArray&)>>("corrupt");
        QTest::addColumn<QString>("expected");

        const auto pe = [](const QByteArray& image) { return qsizetype{ReadU32(image, 0x3C)}; };
        const auto root = [](const QByteArray& image) { return FindUtf16(image, "VS_VERSION_INFO") - 6; };
        const auto block = [](const QByteArray& image, const char* key) { return FindUtf16(image, key) - 6; };

        QTest::newRow("PE header beyond the end")
            << std::function([](QByteArray& image) { Patch(image, 0x3C, 0x7FFFFFF0, 4); }) << "";
        QTest::newRow("PE header at the last bytes")
            << std::function([](QByteArray& image) { Patch(image, 0x3C, static_cast<quint32>(image.size() - 2), 4); })
            << "";
        QTest::newRow("no PE signature") << std::function([=](QByteArray& image) { Patch(image, pe(image), 0, 4); }) << "";
        QTest::newRow("65535 sections")
            << std::function([=](QByteArray& image) { Patch(image, pe(image) + 6, 0xFFFF, 2); }) << "";
        QTest::newRow("huge optional header")
            << std::function([=](QByteArray& image) { Patch(image, pe(image) + 20, 0xFFFF, 2); }) << "";
        QTest::newRow("unknown optional header")
            << std::function([=](QByteArray& image) { Patch(image, pe(image) + 24, 0x1234, 2); }) << "";
        QTest::newRow("resource directory outside every section")
            << std::function([=](QByteArray& image) { Patch(image, pe(image) + 24 + 112 + 16, 0xFFFFFFF0, 4); }) << "";
        QTest::newRow("version data of 4 GiB")
            << std::function([=](QByteArray& image) {
                   // The resource data entry (RVA, size) lies just before the data; its
                   // size is the root block's length.
                   const qsizetype start = root(image);
                   QByteArray size(4, '\0');
                   size[0] = image[start];
                   size[1] = image[start + 1];
                   Patch(image, image.lastIndexOf(size, start), 0xFFFFFFFF, 4);
               })
            << "";
        QTest::newRow("root block of length 0")
            << std::function([=](QByteArray& image) { Patch(image, root(image), 0, 2); }) << "";
        QTest::newRow("root block longer than the data")
            << std::function([=](QByteArray& image) { Patch(image, root(image), 0xFFFF, 2); }) << "";
        QTest::newRow("string table longer than its parent")
            << std::function([=](QByteArray& image) { Patch(image, block(image, "040E04E2"), 0xFFF0, 2); }) << "";
        QTest::newRow("value block shorter than its header")
            << std::function([=](QByteArray& image) { Patch(image, block(image, "FileVersion"), 2, 2); }) << "";
        QTest::newRow("string table of another language")
            << std::function([=](QByteArray& image) { Patch(image, FindUtf16(image, "040E04E2") + 14, '3', 1); }) << "";
        QTest::newRow("value length beyond the block")  // the text still ends at its zero
            << std::function([=](QByteArray& image) { Patch(image, block(image, "FileVersion") + 2, 0xFFFF, 2); })
            << "5.10.12.3";
        QTest::newRow("value without terminating zero up to the block end")
            << std::function([=](QByteArray& image) {
                   const qsizetype text = FindUtf16(image, "5.10.12.3");
                   Patch(image, text + 18, 'x', 2);
               })
            << "5.10.12.3x";
    }
    void corruptedPe()
    {
        QFETCH(std::function<void(QByteArray&)>, corrupt);
        QFETCH(QString, expected);
        QByteArray image = ReadAll(kFixtures + "tarlom-5.10.12.3.exe");
        corrupt(image);
        QCOMPARE(PeFileVersionText(image), expected);
    }

    void wrongMagicReadsEmpty()
    {
        QCOMPARE(PeFileVersionText(QByteArray("\x7f" "ELF" + QByteArray(60, '\0'))), QString());
        QCOMPARE(ElfFileVersionText(ReadAll(kFixtures + "tarlom-5.10.12.3.exe")), QString());
        QCOMPARE(PeFileVersionText(QByteArray()), QString());
        QCOMPARE(ElfFileVersionText(QByteArray()), QString());
    }
};

QTEST_GUILESS_MAIN(TestVersionInfo)
#include "TestVersionInfo.moc"
