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

// The fixture folder inside the source tree. File names are appended directly, so the trailing
// slash is needed.
const QString kFixtures = QStringLiteral(QX_SOURCE_DIR "/tests/fixtures/");
const QString kProgram = QStringLiteral(QX_BUILD_DIR "/QXMentes");
// The version the build gives the program (project version in CMakeLists.txt).
const QString kProgramVersion = QStringLiteral("1.0.0.0");

// A missing fixture stops the whole run through qFatal, rather than failing only the current test.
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
    // Each ASCII character followed by a zero byte gives its UTF-16LE form, so "AB" becomes 41 00
    // 42 00. Only ASCII keys match this way.
    QByteArray pattern;
    for (const char* p = text; *p != '\0'; ++p)
        pattern.append(*p).append('\0');
    // Returns the first match, or -1 when the text is absent.
    return image.indexOf(pattern);
}

// Reads four bytes at offset in host byte order, with no bounds check.
quint32 ReadU32(const QByteArray& image, qsizetype offset)
{
    quint32 value = 0;
    std::memcpy(&value, image.constData() + offset, sizeof value);
    return value;
}

// Writes the low size bytes of value, least significant first: 0x1234 with size 2 gives 34 12.
void Patch(QByteArray& image, qsizetype offset, quint32 value, int size)
{
    QVERIFY(offset >= 0 && offset + size <= image.size());
    for (int i = 0; i < size; ++i)
        image[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}


// A minimal ELF image holding notes, in either class and byte order, with the notes
// reachable through a section header, a PT_NOTE program header, or both.
struct TNote {
    QByteArray owner;  // with its terminating zero
    quint32 type = 1;
    QByteArray desc;
};

// Lays out an ELF header, one PT_NOTE program header at headerSize, the notes at offset 128, and a
// section table right after the notes. The table holds the null section plus one SHT_NOTE section,
// and every multi-byte field goes through Put in the chosen byte order.
class TElfBuilder {
public:
    TElfBuilder(bool is64, bool bigEndian) : m_is64(is64), m_bigEndian(bigEndian) {}

    QByteArray Build(const QList<TNote>& notes, int alignment, bool sections, bool segments) const
    {
        // Each note is namesz, descsz and type as 4-byte words, then the name and the descriptor,
        // each padded to alignment. kOurNote at alignment 4 takes 12 + 12 + 12 = 36 bytes: the
        // 9-byte name and the 10-byte descriptor are each padded to 12.
        QByteArray noteData;
        for (const TNote& note : notes) {
            Put(noteData, static_cast<quint64>(note.owner.size()), 4);
            Put(noteData, static_cast<quint64>(note.desc.size()), 4);
            Put(noteData, note.type, 4);
            noteData += note.owner;
            Pad(noteData, alignment);
            noteData += note.desc;
            Pad(noteData, alignment);
        }
        const int word = m_is64 ? 8 : 4;
        const int headerSize = m_is64 ? 64 : 52;
        const int programSize = m_is64 ? 56 : 32;
        const int sectionSize = m_is64 ? 64 : 40;
        const quint64 programOffset = static_cast<quint64>(headerSize);
        // Fixed at 128, which lies past both header layouts: 64 + 56 = 120 bytes for 64-bit and 52
        // + 32 = 84 for 32-bit.
        const quint64 noteOffset = 128;
        const quint64 sectionOffset = noteOffset + static_cast<quint64>(noteData.size());

        // The ELF identification: magic, class (2 for 64-bit), data encoding (2 for big-endian),
        // version 1, and nine zero bytes, 16 bytes in all.
        QByteArray image("\x7f" "ELF", 4);
        image.append(static_cast<char>(m_is64 ? 2 : 1)).append(static_cast<char>(m_bigEndian ? 2 : 1));
        image.append(static_cast<char>(1)).append(QByteArray(9, '\0'));
        Put(image, 2, 2);                                   // e_type
        Put(image, m_is64 ? 62 : 3, 2);                     // e_machine
        Put(image, 1, 4);                                   // e_version
        Put(image, 0, word);                                // e_entry
        // When a table is left out, its offset and its count are both zero, so the reader must
        // cope with either one missing.
        Put(image, segments ? programOffset : 0, word);     // e_phoff
        Put(image, sections ? sectionOffset : 0, word);     // e_shoff
        Put(image, 0, 4);                                   // e_flags
        Put(image, static_cast<quint64>(headerSize), 2);
        Put(image, static_cast<quint64>(programSize), 2);
        // One program header, or none.
        Put(image, segments ? 1 : 0, 2);
        Put(image, static_cast<quint64>(sectionSize), 2);
        // Two sections, the null section and the note section, or none.
        Put(image, sections ? 2 : 0, 2);
        Put(image, 0, 2);                                   // e_shstrndx
        if (m_is64) {
            // The 64-bit program header order: type, flags, offset, virtual address, physical
            // address, file size, memory size, alignment.
            Put(image, 4, 4);                               // PT_NOTE
            Put(image, 4, 4);                               // p_flags
            Put(image, noteOffset, 8);
            Put(image, noteOffset, 8);
            Put(image, noteOffset, 8);
            Put(image, static_cast<quint64>(noteData.size()), 8);
            Put(image, static_cast<quint64>(noteData.size()), 8);
            Put(image, static_cast<quint64>(alignment), 8);
        } else {
            // The 32-bit layout puts the flags after the memory size, so the 4 appears as the
            // seventh field.
            Put(image, 4, 4);
            Put(image, noteOffset, 4);
            Put(image, noteOffset, 4);
            Put(image, noteOffset, 4);
            Put(image, static_cast<quint64>(noteData.size()), 4);
            Put(image, static_cast<quint64>(noteData.size()), 4);
            Put(image, 4, 4);
            Put(image, static_cast<quint64>(alignment), 4);
        }
        // Zero-fills from the end of the headers up to noteOffset.
        image.append(QByteArray(static_cast<qsizetype>(noteOffset) - image.size(), '\0'));
        image += noteData;
        // Entry 0 is the all-zero null section, so the note section is entry 1.
        image.append(QByteArray(sectionSize, '\0'));  // the null section
        Put(image, 0, 4);                               // sh_name
        Put(image, 7, 4);                               // SHT_NOTE
        Put(image, 2, word);                            // SHF_ALLOC
        Put(image, noteOffset, word);                   // sh_addr
        Put(image, noteOffset, word);                   // sh_offset
        Put(image, static_cast<quint64>(noteData.size()), word);
        Put(image, 0, 4);
        Put(image, 0, 4);
        Put(image, static_cast<quint64>(alignment), word);
        Put(image, 0, word);
        return image;
    }

private:
    // Appends size bytes of value, with the most significant byte first when big-endian.
    void Put(QByteArray& bytes, quint64 value, int size) const
    {
        for (int i = 0; i < size; ++i) {
            const int shift = 8 * (m_bigEndian ? size - 1 - i : i);
            bytes.append(static_cast<char>((value >> shift) & 0xFF));
        }
    }
    // alignment must be positive, because it is used as a modulus.
    static void Pad(QByteArray& bytes, int alignment)
    {
        while (bytes.size() % alignment != 0)
            bytes.append('\0');
    }

    bool m_is64;
    bool m_bigEndian;
};

// The name and descriptor sizes include their terminating zeros: 9 and 10 bytes.
const TNote kOurNote{QByteArray("QXMentes", 9), 1, QByteArray("5.10.12.3", 10)};
// A descriptor whose end is 4- but not 8-aligned: a reader stepping by 4 loses the next note.
const TNote kGnuProperty{QByteArray("GNU", 4), 5, QByteArray(12, '\x01')};

}  // namespace

// Lets a QList<TNote> serve as a QTest column.
Q_DECLARE_METATYPE(QList<TNote>)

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
        // The fixture folder itself, not a file.
        QTest::newRow("folder") << kFixtures << "";
        // A resource script's text, not a PE image.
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
        // Fails, rather than skips, when the program has not been built.
        if (!QFile::exists(kProgram))
            QFAIL(qPrintable("build the QXMentes target first: " + kProgram + " is missing"));
        QCOMPARE(FileVersionText(kProgram), kProgramVersion);
        // Our own program is ELF, so the PE reader finds nothing in it.
        QCOMPARE(PeFileVersionText(ReadAll(kProgram)), QString());
    }

    // Without section headers (as after sstrip) the note is found through PT_NOTE.
    void ownExecutableWithoutSectionHeaders()
    {
        if (!QFile::exists(kProgram))
            QFAIL(qPrintable("build the QXMentes target first: " + kProgram + " is missing"));
        QByteArray image = ReadAll(kProgram);
        // Patch writes little-endian. The two 4-byte writes at 40 and 44 clear the eight bytes of
        // a 64-bit e_shoff, and offset 60 clears e_shnum. These offsets fit only a 64-bit
        // little-endian image.
        Patch(image, 40, 0, 4);  // e_shoff
        Patch(image, 44, 0, 4);
        Patch(image, 60, 0, 2);  // e_shnum
        QCOMPARE(ElfFileVersionText(image), kProgramVersion);
    }

    // The note as other ELF files could carry it: either class and byte order, found
    // through the sections or the segments, behind notes of 8-byte alignment.
    void elfNote_data()
    {
        QTest::addColumn<bool>("is64");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<QList<TNote>>("notes");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<bool>("sections");
        QTest::addColumn<bool>("segments");
        QTest::addColumn<QString>("expected");
        const QList<TNote> ours{kOurNote};
        QTest::newRow("64-bit little-endian") << true << false << ours << 4 << true << true << "5.10.12.3";
        QTest::newRow("64-bit big-endian") << true << true << ours << 4 << true << true << "5.10.12.3";
        QTest::newRow("32-bit little-endian") << false << false << ours << 4 << true << true << "5.10.12.3";
        QTest::newRow("32-bit big-endian") << false << true << ours << 4 << true << true << "5.10.12.3";
        QTest::newRow("sections only") << true << false << ours << 4 << true << false << "5.10.12.3";
        QTest::newRow("segments only") << false << true << ours << 4 << false << true << "5.10.12.3";
        // Both notes use alignment 8. The 12-byte GNU descriptor is padded to 16, so our note
        // starts 4 bytes after where a reader stepping by 4 would look.
        QTest::newRow("behind an 8-byte aligned note")
            << true << false << QList<TNote>{kGnuProperty, kOurNote} << 8 << true << true << "5.10.12.3";
        // The owner differs from ours only in its last letter.
        QTest::newRow("other owner") << true << false << QList<TNote>{{QByteArray("QXMentez", 9), 1, "1.0"}} << 4
                                     << true << true << "";
        QTest::newRow("other type") << true << false << QList<TNote>{{QByteArray("QXMentes", 9), 2, "1.0"}} << 4
                                    << true << true << "";
        // A descriptor built from a C string has 7 bytes and no zero, yet the reader must still
        // return the full text.
        QTest::newRow("text without its zero") << true << false
                                               << QList<TNote>{{QByteArray("QXMentes", 9), 1, "1.2.3.4"}} << 4 << true
                                               << true << "1.2.3.4";
        QTest::newRow("no notes at all") << true << false << QList<TNote>{} << 4 << true << true << "";
    }
    void elfNote()
    {
        QFETCH(bool, is64);
        QFETCH(bool, bigEndian);
        QFETCH(QList<TNote>, notes);
        QFETCH(int, alignment);
        QFETCH(bool, sections);
        QFETCH(bool, segments);
        QFETCH(QString, expected);
        const QByteArray image = TElfBuilder(is64, bigEndian).Build(notes, alignment, sections, segments);
        QCOMPARE(ElfFileVersionText(image), expected);
        // Every strict prefix is read only to show that the reader does not crash; the results are
        // not compared.
        for (qsizetype length = 0; length < image.size(); ++length)
            (void)ElfFileVersionText(image.left(length));
    }

    void truncatedPeReadsEmpty()
    {
        const QByteArray image = ReadAll(kFixtures + "tarlom-5.10.12.3.exe");
        QCOMPARE(PeFileVersionText(image), QStringLiteral("5.10.12.3"));
        // A cut PE copy must read empty at every length, even when the version text already lies
        // inside the prefix.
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
        // Takes every length up to 16 KiB, which covers the headers, plus 2000 random lengths
        // below the full size.
        for (qsizetype length = 0; length < std::min<qsizetype>(image.size(), 16 * 1024); ++length)
            lengths.append(length);
        for (int i = 0; i < 2000; ++i)
            lengths.append(QRandomGenerator::global()->bounded(image.size()));
        for (const qsizetype length : lengths) {
            // fromRawData shares image's buffer without copying it; image outlives every prefix.
            const QByteArray prefix = QByteArray::fromRawData(image.constData(), length);
            const QString text = ElfFileVersionText(prefix);
            // A prefix that still holds the whole note may read the real version. Any other
            // non-empty text fails the test.
            if (!text.isEmpty() && text != kProgramVersion)
                QFAIL(qPrintable(QStringLiteral("cut at %1 bytes: read '%2'").arg(length).arg(text)));
        }
    }

    void corruptedPe_data()
    {
        QTest::addColumn<std::function<void(QByteArray&)>>("corrupt");
        QTest::addColumn<QString>("expected");

        // The PE header's offset is stored at 0x3C in the DOS header.
        const auto pe = [](const QByteArray& image) { return qsizetype{ReadU32(image, 0x3C)}; };
        // Each version block starts with three 16-bit words (length, value length, type) before
        // its UTF-16 key, so the block begins 6 bytes before the key.
        const auto root = [](const QByteArray& image) { return FindUtf16(image, "VS_VERSION_INFO") - 6; };
        const auto block = [](const QByteArray& image, const char* key) { return FindUtf16(image, key) - 6; };

        QTest::newRow("PE header beyond the end")
            << std::function([](QByteArray& image) { Patch(image, 0x3C, 0x7FFFFFF0, 4); }) << "";
        QTest::newRow("PE header at the last bytes")
            << std::function([](QByteArray& image) { Patch(image, 0x3C, static_cast<quint32>(image.size() - 2), 4); })
            << "";
        QTest::newRow("no PE signature") << std::function([=](QByteArray& image) { Patch(image, pe(image), 0, 4); }) << "";
        // The section count sits 6 bytes into the PE header: 4 signature bytes, then 2 for the
        // machine.
        QTest::newRow("65535 sections")
            << std::function([=](QByteArray& image) { Patch(image, pe(image) + 6, 0xFFFF, 2); }) << "";
        // pe + 20 is the optional header's size field.
        QTest::newRow("huge optional header")
            << std::function([=](QByteArray& image) { Patch(image, pe(image) + 20, 0xFFFF, 2); }) << "";
        // pe + 24 is the optional header's magic.
        QTest::newRow("unknown optional header")
            << std::function([=](QByteArray& image) { Patch(image, pe(image) + 24, 0x1234, 2); }) << "";
        QTest::newRow("resource directory outside every section")
            << std::function([=](QByteArray& image) { Patch(image, pe(image) + 24 + 112 + 16, 0xFFFFFFF0, 4); }) << "";
        QTest::newRow("version data of 4 GiB")
            << std::function([=](QByteArray& image) {
                   // The resource data entry (RVA, size) lies just before the data; its
                   // size is the root block's length.
                   const qsizetype start = root(image);
                   // Widens the root block's 16-bit length into a 4-byte little-endian size:
                   // length 0x0368 gives 68 03 00 00. lastIndexOf finds the nearest match before
                   // the root, which is taken to be the data entry's size field.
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
                   // The 9 characters take 18 bytes, so +18 is the terminating zero. It is
                   // overwritten with 'x' (78 00), and the text then runs on to the block end.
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
        // Each row damages its own fresh copy of the fixture.
        corrupt(image);
        QCOMPARE(PeFileVersionText(image), expected);
    }

    void wrongMagicReadsEmpty()
    {
        // An ELF magic followed by zeros is not a PE image, the PE fixture has no ELF magic, and
        // empty input reads empty in both readers.
        QCOMPARE(PeFileVersionText(QByteArray("\x7f" "ELF" + QByteArray(60, '\0'))), QString());
        QCOMPARE(ElfFileVersionText(ReadAll(kFixtures + "tarlom-5.10.12.3.exe")), QString());
        QCOMPARE(PeFileVersionText(QByteArray()), QString());
        QCOMPARE(ElfFileVersionText(QByteArray()), QString());
    }
};

QTEST_GUILESS_MAIN(TestVersionInfo)
#include "TestVersionInfo.moc"
