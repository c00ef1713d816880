// INI files: case-insensitive names, updates that keep every other byte, encodings,
// atomic saves.

#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Returns the whole file through ReadWholeFile, or a fixed marker text when the read fails, so a
// comparison against expected bytes then fails and shows the marker instead of silently comparing
// an empty array.
QByteArray ReadBytes(const QString& path)
{
    QByteArray bytes;
    if (!ReadWholeFile(path, bytes))
        return QByteArrayLiteral("<unreadable>");
    return bytes;
}

// "Tarlom.ini" as the product writes it: code page 1250, CR LF, comments, a line
// that is no key, and the section "Initial" spelled twice.
const QByteArray kProductIni = EncodeCp1250(QStringLiteral(
    "; Tarlom beállítások\r\n"
    "[Initial]\r\n"
    "IBDBPath = C:\\Data\\tarlom.gdb \r\n"
    "netdir=X:\\QX\\\r\n"
    "Cégnév=Árvíztűrő tükörfúrógép Kft.\r\n"
    "\r\n"
    "# régi beállítás\r\n"
    "valami egészen más\r\n"
    "[Nyomtató]\r\n"
    "Név=Őrző\r\n"
    "[INITIAL]\r\n"
    "netdir=Y:\\second\\\r\n"
    "Only_Here=2\r\n"
    "quoted=\"D:\\Tarlom Adat\\tarlom.gdb\"\r\n"
    "single='x'\r\n"
    "unmatched=\"half\r\n"));

}  // namespace

// Registers the encoding enum with the meta-type system so that QTest::addColumn<TTextEncoding>
// and QFETCH can carry it in the rows of asciiFileTakesTheDefaultEncoding.
Q_DECLARE_METATYPE(TTextEncoding)

class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs init before every test function and every data row; each gets a new temporary
    // directory, so files named "x.ini" or "Tarlom.ini" never carry over from an earlier test.
    void init();

    void caseInsensitiveNames_data();
    void caseInsensitiveNames();
    void typedValues_data();
    void typedValues();
    void updateRewritesOnlyTheValue();
    void newKeyGoesToItsSection();
    void newSectionGoesToTheEnd();
    void lfAndNoFinalLineBreakAreKept();
    void missingFile();
    void emptyFile();
    void cp1250StaysCp1250();
    void utf8StaysUtf8();
    void asciiFileTakesTheDefaultEncoding_data();
    void asciiFileTakesTheDefaultEncoding();
    void batchSavesOnce();
    void writeKeepsChangesOfOtherPrograms();
    void lineBreaksCannotPlantKeys();
    void writeIntoMissingFolderThrows();
    void unreadablePathIsNotOverwritten();
    void atomicWriteLeavesNoTemporaryFile();

private:
    // Writes the bytes through WriteFileAtomic into the current temporary directory and returns
    // the full path; tests also call it after opening a TIniFile to play another program changing
    // the file.
    QString Write(const QString& name, const QByteArray& bytes);

    // Held by unique_ptr so init can replace it; the reassignment destroys the previous
    // QTemporaryDir, which removes its directory by default.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestIniFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Every later Write and filePath call depends on this directory existing.
    QVERIFY(m_dir->isValid());
}

QString TestIniFile::Write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir->filePath(name);
    WriteFileAtomic(path, bytes);
    return path;
}

// Each row names a section and key as a caller might spell them, plus the value expected from
// kProductIni; "<default>" marks rows where the lookup must fail so the default comes back.
void TestIniFile::caseInsensitiveNames_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // netdir also appears in the second "[INITIAL]" block with Y:, so this row shows that the
    // first occurrence is the one read.
    QTest::newRow("netdir") << "Initial" << "netdir" << "X:\\QX\\";
    QTest::newRow("NETDIR") << "INITIAL" << "NETDIR" << "X:\\QX\\";
    QTest::newRow("Netdir") << "initial" << "Netdir" << "X:\\QX\\";
    // Blanks around the section and key names are ignored when matching.
    QTest::newRow("NetDir, blanks") << " Initial " << " NetDir " << "X:\\QX\\";
    // The stored line has blanks around "=" and a trailing blank; the value comes back trimmed.
    QTest::newRow("value trimmed") << "Initial" << "ibdbpath" << "C:\\Data\\tarlom.gdb";
    QTest::newRow("Hungarian names") << "NYOMTATÓ" << "NÉV" << "Őrző";
    // Only_Here exists only in the second spelling of the section, so both blocks together make up
    // one section for lookups.
    QTest::newRow("second section occurrence") << "Initial" << "only_here" << "2";
    QTest::newRow("absent key") << "Initial" << "nincs" << "<default>";
    QTest::newRow("quotes removed") << "Initial" << "quoted" << "D:\\Tarlom Adat\\tarlom.gdb";
    QTest::newRow("single quotes removed") << "Initial" << "single" << "x";
    // Only a matching pair of quotes is stripped; a lone opening quote stays part of the value.
    QTest::newRow("a lone quote stays") << "Initial" << "unmatched" << "\"half";
    QTest::newRow("comment is no key") << "Initial" << "# régi beállítás" << "<default>";
    QTest::newRow("absent section") << "Nincs" << "netdir" << "<default>";
}

// ValueExists must agree with ReadString: it is true exactly for the rows whose expected value is
// not the default.
void TestIniFile::caseInsensitiveNames()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const TIniFile ini(Write(QStringLiteral("Tarlom.ini"), kProductIni));
    QCOMPARE(ini.ReadString(section, key, QStringLiteral("<default>")), expected);
    QCOMPARE(ini.ValueExists(section, key), expected != QLatin1String("<default>"));
}

// text is the raw value after "k="; integer is what ReadInteger returns with default 42, and
// boolean what ReadBool returns with default true.
void TestIniFile::typedValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("integer");  // default 42
    QTest::addColumn<bool>("boolean");  // default true

    QTest::newRow("number") << "12" << 12 << true;
    QTest::newRow("negative, blanks") << "  -5 " << -5 << true;
    // Zero reads as false and the other numbers as true; True and FALSE match in any case; words,
    // empty text and "0x10" are not decimal, so both readers fall back to their defaults.
    QTest::newRow("zero") << "0" << 0 << false;
    QTest::newRow("True") << "True" << 42 << true;
    QTest::newRow("FALSE") << "FALSE" << 42 << false;
    QTest::newRow("text") << "igen" << 42 << true;
    QTest::newRow("empty") << "" << 42 << true;
    QTest::newRow("hex is no decimal") << "0x10" << 42 << true;
}

void TestIniFile::typedValues()
{
    QFETCH(QString, text);
    QFETCH(int, integer);
    QFETCH(bool, boolean);
    // The file spells the section "S" and the key "k", while the lookups use "s" and "K", so
    // case-insensitive matching is exercised for typed reads too.
    const TIniFile ini(Write(QStringLiteral("x.ini"), ("[S]\r\nk=" + text + "\r\n").toUtf8()));
    QCOMPARE(ini.ReadInteger(QStringLiteral("s"), QStringLiteral("K"), 42), integer);
    QCOMPARE(ini.ReadBool(QStringLiteral("s"), QStringLiteral("K"), true), boolean);
}

// The expected bytes are the original file with one line swapped, so any change to comments, the
// line that is no key, the second section or the encoding fails the comparison.
void TestIniFile::updateRewritesOnlyTheValue()
{
    const QString path = Write(QStringLiteral("Tarlom.ini"), kProductIni);
    TIniFile ini(path);
    ini.WriteString(QStringLiteral("INITIAL"), QStringLiteral("IBDBPATH"), QStringLiteral("srv:/opt/qx/tarlom.gdb"));
    QByteArray expected = kProductIni;
    // The key keeps the file's own spelling and the blanks around "=", not the caller's
    // "IBDBPATH"; the old trailing blank goes with the old value.
    expected.replace("IBDBPath = C:\\Data\\tarlom.gdb \r\n", "IBDBPath = srv:/opt/qx/tarlom.gdb\r\n");
    QCOMPARE(ReadBytes(path), expected);
    // A fresh TIniFile reads the file again, showing that the rewritten line parses back to the
    // new value.
    QCOMPARE(TIniFile(path).ReadString(QStringLiteral("Initial"), QStringLiteral("IBDBPath"), QString()),
             QStringLiteral("srv:/opt/qx/tarlom.gdb"));

    // The first occurrence of a key is the one that is read, so it is the one written.
    ini.WriteString(QStringLiteral("Initial"), QStringLiteral("NetDir"), QStringLiteral("Z:\\"));
    // Only the first netdir line changes; the netdir=Y: line in the second block keeps its bytes.
    expected.replace("netdir=X:\\QX\\\r\n", "netdir=Z:\\\r\n");
    QCOMPARE(ReadBytes(path), expected);
}

// A new key goes after the last key line of its section, before the blank line and the comment
// that lead into the next section; it keeps the caller's spelling "Szam", and WriteBool stores
// "False".
void TestIniFile::newKeyGoesToItsSection()
{
    const QString path = Write(QStringLiteral("x.ini"), "[A]\r\nx=1\r\n\r\n; about B\r\n[B]\r\ny=2\r\n");
    TIniFile ini(path);
    ini.WriteInteger(QStringLiteral("a"), QStringLiteral("Szam"), 7);
    ini.WriteBool(QStringLiteral("B"), QStringLiteral("Kapcsolo"), false);
    QCOMPARE(ReadBytes(path), QByteArray("[A]\r\nx=1\r\nSzam=7\r\n\r\n; about B\r\n[B]\r\ny=2\r\nKapcsolo=False\r\n"));
}

// A section that is missing is appended after the last line with the caller's spelling, and
// SectionExists then finds it in any case.
void TestIniFile::newSectionGoesToTheEnd()
{
    const QString path = Write(QStringLiteral("x.ini"), "; head\r\n[A]\r\nx=1\r\n");
    TIniFile ini(path);
    ini.WriteBool(QStringLiteral("LastBackup"), QStringLiteral("Flag"), true);
    QCOMPARE(ReadBytes(path), QByteArray("; head\r\n[A]\r\nx=1\r\n[LastBackup]\r\nFlag=True\r\n"));
    QVERIFY(ini.SectionExists(QStringLiteral("lastbackup")));
}

// The file's LF breaks are reused for new lines; changing a value leaves the last line without a
// break, and appending first ends that line with LF.
void TestIniFile::lfAndNoFinalLineBreakAreKept()
{
    const QString path = Write(QStringLiteral("x.ini"), "[A]\nx=1\nunknown line");
    TIniFile ini(path);
    ini.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("2"));
    QCOMPARE(ReadBytes(path), QByteArray("[A]\nx=2\nunknown line"));
    ini.WriteString(QStringLiteral("B"), QStringLiteral("y"), QStringLiteral("3"));
    QCOMPARE(ReadBytes(path), QByteArray("[A]\nx=2\nunknown line\n[B]\ny=3\n"));
}

// An absent file reads as empty and the constructor's encoding becomes the file's; the first write
// creates it as UTF-8 without a BOM and with CR LF breaks.
void TestIniFile::missingFile()
{
    const QString path = m_dir->filePath(QStringLiteral("QXMentes.ini"));
    TIniFile ini(path, TTextEncoding::Utf8);
    QCOMPARE(ini.ReadString(QStringLiteral("TfrmMain"), QStringLiteral("cboxAutoSave_Checked"), QStringLiteral("d")),
             QStringLiteral("d"));
    QVERIFY(!ini.SectionExists(QStringLiteral("TfrmMain")));
    QVERIFY(!QFileInfo::exists(path));  // reading creates nothing

    ini.WriteString(QStringLiteral("TfrmMain"), QStringLiteral("editAutoSaveDirectory_Path"),
                    QStringLiteral("/home/ő/mentések"));
    QCOMPARE(ReadBytes(path), QStringLiteral("[TfrmMain]\r\neditAutoSaveDirectory_Path=/home/ő/mentések\r\n").toUtf8());
}

// An empty file has no line breaks to copy, so the new section and key get CR LF.
void TestIniFile::emptyFile()
{
    const QString path = Write(QStringLiteral("x.ini"), QByteArray());
    TIniFile ini(path);
    QVERIFY(!ini.ValueExists(QStringLiteral("A"), QStringLiteral("x")));
    ini.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("1"));
    QCOMPARE(ReadBytes(path), QByteArray("[A]\r\nx=1\r\n"));
}

// The file holds code page 1250 text; the expected bytes come from replacing one encoded line, so
// the rewritten file must stay code page 1250 throughout.
void TestIniFile::cp1250StaysCp1250()
{
    const QString path = Write(QStringLiteral("TarlomServer.ini"), kProductIni);
    TIniFile ini(path, TTextEncoding::Utf8);  // the file's own encoding wins over the default
    QCOMPARE(ini.ReadString(QStringLiteral("Initial"), QStringLiteral("cégnév"), QString()),
             QStringLiteral("Árvíztűrő tükörfúrógép Kft."));
    ini.WriteString(QStringLiteral("Nyomtató"), QStringLiteral("Név"), QStringLiteral("Ügyintéző"));
    QByteArray expected = kProductIni;
    expected.replace(EncodeCp1250(QStringLiteral("Név=Őrző")), EncodeCp1250(QStringLiteral("Név=Ügyintéző")));
    QCOMPARE(ReadBytes(path), expected);
}

// A UTF-8 BOM makes the file UTF-8 despite the Cp1250 default; the rewrite keeps the BOM and
// stores the check mark, which code page 1250 cannot encode.
void TestIniFile::utf8StaysUtf8()
{
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray original = bom + QStringLiteral("[Initial]\r\nnév=Őrző\r\n").toUtf8();
    const QString path = Write(QStringLiteral("x.ini"), original);
    TIniFile ini(path, TTextEncoding::Cp1250);
    QCOMPARE(ini.ReadString(QStringLiteral("INITIAL"), QStringLiteral("NÉV"), QString()), QStringLiteral("Őrző"));
    ini.WriteString(QStringLiteral("Initial"), QStringLiteral("név"), QStringLiteral("Tűzfal ✓"));
    QCOMPARE(ReadBytes(path), bom + QStringLiteral("[Initial]\r\nnév=Tűzfal ✓\r\n").toUtf8());
}

// The rows give only the constructor's default encoding; the file itself is plain ASCII.
void TestIniFile::asciiFileTakesTheDefaultEncoding_data()
{
    QTest::addColumn<TTextEncoding>("encoding");
    QTest::newRow("product file") << TTextEncoding::Cp1250;
    QTest::newRow("own file") << TTextEncoding::Utf8;
}

void TestIniFile::asciiFileTakesTheDefaultEncoding()
{
    // Plain ASCII reads alike in both encodings; the first non-ASCII value decides what
    // the file is from then on, and the product reads its files as code page 1250.
    QFETCH(TTextEncoding, encoding);
    const QString path = Write(QStringLiteral("x.ini"), "[Initial]\r\nnetdir=X:\\QX\\\r\n");
    TIniFile ini(path, encoding);
    ini.WriteString(QStringLiteral("Initial"), QStringLiteral("netdir"), QStringLiteral("X:\\mentések\\"));
    // The same text encoded with the row's encoding gives different bytes for "mentések", so each
    // row checks which encoding the write chose.
    QCOMPARE(ReadBytes(path), EncodeText(QStringLiteral("[Initial]\r\nnetdir=X:\\mentések\\\r\n"), encoding));
}

// Between BeginUpdate and EndUpdate writes stay in memory: the file keeps its old bytes while
// reads already see the new values, and EndUpdate saves both changes in one write.
void TestIniFile::batchSavesOnce()
{
    const QString path = Write(QStringLiteral("x.ini"), "[A]\r\n");
    TIniFile ini(path);
    ini.BeginUpdate();
    ini.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("1"));
    ini.WriteString(QStringLiteral("B"), QStringLiteral("y"), QStringLiteral("2"));
    QCOMPARE(ReadBytes(path), QByteArray("[A]\r\n"));
    QCOMPARE(ini.ReadString(QStringLiteral("b"), QStringLiteral("Y"), QString()), QStringLiteral("2"));
    ini.EndUpdate();
    QCOMPARE(ReadBytes(path), QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\n"));
}

// A write reads the file again before changing it, so "other=9", added after construction,
// survives; plain reads use the loaded copy until Reload.
void TestIniFile::writeKeepsChangesOfOtherPrograms()
{
    const QString path = Write(QStringLiteral("x.ini"), "[A]\r\nx=1\r\n");
    TIniFile ini(path);
    Write(QStringLiteral("x.ini"), "[A]\r\nx=1\r\nother=9\r\n");  // another program, after our read
    ini.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("2"));
    QCOMPARE(ReadBytes(path), QByteArray("[A]\r\nx=2\r\nother=9\r\n"));

    Write(QStringLiteral("x.ini"), "[A]\r\nx=3\r\n");
    // The outside change to x=3 is not seen yet, because no write or Reload has read the file
    // since.
    QCOMPARE(ini.ReadString(QStringLiteral("A"), QStringLiteral("x"), QString()), QStringLiteral("2"));
    ini.Reload();
    QCOMPARE(ini.ReadString(QStringLiteral("A"), QStringLiteral("x"), QString()), QStringLiteral("3"));
}

// CR and LF in a value are each stored as a blank, so "a\r\n[Evil]" becomes "a  [Evil]" with two
// blanks, the value stays on one line, and no section appears on re-reading.
void TestIniFile::lineBreaksCannotPlantKeys()
{
    const QString path = Write(QStringLiteral("x.ini"), "[A]\r\n");
    TIniFile ini(path);
    ini.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("a\r\n[Evil]\r\nIBDBPath=x"));
    const TIniFile reread(path);
    QVERIFY(!reread.SectionExists(QStringLiteral("Evil")));
    QCOMPARE(reread.ReadString(QStringLiteral("A"), QStringLiteral("x"), QString()),
             QStringLiteral("a  [Evil]  IBDBPath=x"));
}

void TestIniFile::writeIntoMissingFolderThrows()
{
    const QString folder = m_dir->filePath(QStringLiteral("nincs"));
    const QString path = folder + QStringLiteral("/x.ini");
    TIniFile ini(path);
    try {
        ini.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("1"));
        // Reached only if WriteString returns normally instead of throwing EInOutError.
        QFAIL("no exception");
    } catch (const EInOutError& e) {
        // The message has to contain the full path so the user can see which file failed.
        QVERIFY2(e.Message().contains(path), qPrintable(e.Message()));
    }
    QVERIFY(!QFileInfo::exists(folder));  // missing folders are not created
}

void TestIniFile::unreadablePathIsNotOverwritten()
{
    // A path that exists but cannot be read as a file reads as empty, and a write to it
    // fails instead of replacing it.
    const QString path = m_dir->filePath(QStringLiteral("x.ini"));
    QVERIFY(QDir().mkdir(path));
    WriteFileAtomic(path + QStringLiteral("/keep"), "x");
    TIniFile ini(path);
    QVERIFY(!ini.SectionExists(QStringLiteral("A")));
    QVERIFY_THROWS_EXCEPTION(EInOutError, ini.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("1")));
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY(QFileInfo::exists(path + QStringLiteral("/keep")));
}

// Five saves of the same key must leave only the ini file; listing hidden and system entries as
// well catches any temporary file left behind, and the last value written, 4, reads back.
void TestIniFile::atomicWriteLeavesNoTemporaryFile()
{
    const QString path = Write(QStringLiteral("Tarlom.ini"), kProductIni);
    TIniFile ini(path);
    for (int i = 0; i < 5; ++i)
        ini.WriteInteger(QStringLiteral("Initial"), QStringLiteral("Szamlalo"), i);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Tarlom.ini")});
    QCOMPARE(TIniFile(path).ReadInteger(QStringLiteral("Initial"), QStringLiteral("Szamlalo"), -1), 4);
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "TestIniFile.moc"
