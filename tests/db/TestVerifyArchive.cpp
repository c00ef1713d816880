// "--verify" on real archives of real backups: a good archive passes (also under its
// failed-check name, and encrypted with its password); a byte changed inside an entry,
// a wrong or missing password, entries that are no product database's backup, a
// database twice, a backup of another database, a name the restore would not find and
// an archive without backups fail; bad arguments are refused. With --trial-restore the
// backups are restored by the installation's server, and a trial that cannot run here
// is told apart.

#include "platform/Zip.h"
#include "support/FbTestEnv.h"
#include "support/RestoreKit.h"
#include "support/SecondCopy.h"
#include "support/TestKit.h"
#include "wizard/core/VerifyArchive.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace FbTestEnv;
using RestoreKit::kStamp;

namespace {

struct TRun {
    int code = -1;
    QString out;
    QString err;
};

TRun Verify(const QStringList& args, const QString& programDir)
{
    TRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.code = RunVerify(args, programDir, out, err);
    return run;
}

}  // namespace

class TestVerifyArchive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void verdicts_data();
    void verdicts();
    void usage_data();
    void usage();
    void trialRestore();

private:
    // An archive of name holding files under entry names ("tarlom", "scan": the real
    // backups; "reg": the product's file; "text": a file that is no backup).
    QString Archive(const QString& name, const QList<QPair<QString, QString>>& entries);

    // The temporary installation: its root, program, network and data folders. Every archive, copy
    // and backup below lives under its root.
    RestoreKit::Installation m_site;
    // Paths of the two real backups. Archive() packs them under whatever entry names a row asks
    // for.
    QString m_tarlom;
    QString m_scan;
    // A text file that is neither a zip nor a backup. It serves as a fake backup entry, as the
    // "not an archive" row and as TMPDIR in trialRestore.
    QString m_text;
    QString m_good;
};

void TestVerifyArchive::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    // Only the first two product databases are created, through the TCP server named by
    // TcpServer() followed by ':'.
    QVERIFY_THROWS_NO_EXCEPTION(CreateProductDatabases(m_site.data, TcpServer() + QLatin1Char(':'), kProductDatabases.mid(0, 2)));
    // The installation's server is this machine's, reached as "localhost".
    m_site.Configure(LocalhostPath(m_site.data + QStringLiteral("tarlom.gdb")));
    // Backups go to a "gbk" folder under the root, apart from the databases they were taken from.
    const QString backups = m_site.root.filePath(QStringLiteral("gbk")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(backups));
    m_tarlom = backups + QStringLiteral("tarlom.gbk");
    m_scan = backups + QStringLiteral("scan.gbk");
    QVERIFY_THROWS_NO_EXCEPTION(RestoreKit::BackUp(m_site.data + QStringLiteral("tarlom.gdb"), m_tarlom));
    QVERIFY_THROWS_NO_EXCEPTION(RestoreKit::BackUp(m_site.data + QStringLiteral("scan.gdb"), m_scan));
    m_text = backups + QStringLiteral("text");
    // Twelve UTF-8 bytes repeated 100 times (1200 bytes), with no backup header and no zip
    // signature.
    QVERIFY(TestKit::WriteFile(m_text, QByteArray("nem mentés\n").repeated(100)));
    // The reference archive: the registry file plus both backups under their BackupFileName names,
    // in an archive named by kStamp.
    m_good = Archive(kStamp + QStringLiteral(".zip"), {{QStringLiteral("reg"), QStringLiteral("tarlom.reg")},
                                                       {QStringLiteral("tarlom"), RestoreKit::BackupFileName(QStringLiteral("tarlom.gdb"))},
                                                       {QStringLiteral("scan"), RestoreKit::BackupFileName(QStringLiteral("scan.gdb"))}});
}

// Entry names are chosen freely and independently of the content, so a row can pair one database's
// backup with another's name. Any kind other than "tarlom", "scan" or "reg" packs m_text.
QString TestVerifyArchive::Archive(const QString& name, const QList<QPair<QString, QString>>& entries)
{
    QList<QPair<QString, QString>> files;
    for (const auto& [kind, entry] : entries) {
        const QString source = kind == QStringLiteral("tarlom") ? m_tarlom
                               : kind == QStringLiteral("scan") ? m_scan
                               : kind == QStringLiteral("reg")  ? m_site.network + QStringLiteral("tarlom.reg")
                                                                : m_text;
        files << qMakePair(source, entry);
    }
    // A name may carry a subfolder ("vevo/", "twice/" and so on), so several archives can share
    // the kStamp-based file name that the verifier matches against the entries.
    const QString archive = m_site.root.filePath(QStringLiteral("archives/")) + name;
    RestoreKit::MakeArchive(archive, files);
    return archive;
}

void TestVerifyArchive::verdicts_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");   // a part of the error output; "" for a good archive

    const QString tarlomEntry = RestoreKit::BackupFileName(QStringLiteral("tarlom.gdb"));
    const QString scanEntry = RestoreKit::BackupFileName(QStringLiteral("scan.gdb"));
    QTest::newRow("good") << m_good << QStringList() << 0 << QString();

    // One byte changed inside the packed data of the main database's backup.
    QByteArray bytes = TestKit::ReadAll(m_good);
    // The offset just past the first occurrence of tarlom's entry name, which in a zip's local
    // header is followed by that entry's packed data.
    const qsizetype data = bytes.indexOf(tarlomEntry.toUtf8()) + tarlomEntry.size();
    // Halfway between there and the next local header signature, so the byte lies inside tarlom's
    // packed data. For example, if the name ends at 100 and the next "PK\x03\x04" is at 500, then
    // at is 300.
    const qsizetype at = (data + bytes.indexOf("PK\x03\x04", data)) / 2;
    // Flipping bit 0x20 changes exactly one byte, which the entry's check must catch.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    // A separate "changed/" folder keeps the file name kStamp.zip, so only the damaged data can
    // fail the check.
    const QString changed = m_site.root.filePath(QStringLiteral("changed/")) + kStamp + QStringLiteral(".zip");
    QVERIFY(TestKit::WriteFile(changed, bytes));
    QTest::newRow("a byte changed") << changed << QStringList() << 1 << QStringLiteral("A(z) %1 bejegyzés sérült: ").arg(tarlomEntry);

    const QString secret = m_site.root.filePath(QStringLiteral("masolat"));
    QVERIFY(QDir().mkpath(secret));
    // trialRestore rebuilds this copy's path as masolat/<kStamp>.zip. It depends on this row data
    // having been built first, which holds because QtTest runs the slots in declaration order.
    const QString encrypted = EncryptToSecondFolder(m_good, secret, QStringLiteral("titok"));
    QTest::newRow("encrypted") << encrypted << QStringList({QStringLiteral("--password"), QStringLiteral("titok")}) << 0 << QString();
    // The password is accepted both as "--password=value" and as a separate argument.
    QTest::newRow("encrypted, wrong password") << encrypted << QStringList(QStringLiteral("--password=rossz")) << 1
                                               << QStringLiteral("A megadott jelszó nem nyitja");
    QTest::newRow("encrypted, no password") << encrypted << QStringList() << 1 << QStringLiteral("jelszóval védett");

    // An archive with the failed-check suffix "-HIBAS" still passes when its content is good.
    QTest::newRow("failed-check name") << Archive(kStamp + QStringLiteral("-HIBAS.zip"), {{QStringLiteral("tarlom"), tarlomEntry}})
                                       << QStringList() << 0 << QString();
    // Scan's real backup is stored under an entry name that names no product database.
    QTest::newRow("no product database") << Archive(QStringLiteral("vevo/") + kStamp + QStringLiteral(".zip"),
                                                    {{QStringLiteral("tarlom"), tarlomEntry}, {QStringLiteral("scan"), kStamp + QStringLiteral("-vevo.gbk")}})
                                         << QStringList() << 1 << QStringLiteral("nem a termék egyik adatbázisának mentése");
    // Tarlom's backup is stored twice, under two different entry names.
    QTest::newRow("a database twice") << Archive(QStringLiteral("twice/") + kStamp + QStringLiteral(".zip"),
                                                 {{QStringLiteral("tarlom"), tarlomEntry}, {QStringLiteral("tarlom"), kStamp + QStringLiteral(".gbk")}})
                                      << QStringList() << 1 << QStringLiteral("A(z) tarlom.gdb adatbázis mentése többször is szerepel");
    // Scan's backup is stored under tarlom's entry name, so the header's source database
    // contradicts the name.
    QTest::newRow("another database's backup") << Archive(QStringLiteral("swapped/") + kStamp + QStringLiteral(".zip"),
                                                          {{QStringLiteral("scan"), tarlomEntry}})
                                               << QStringList() << 1 << QStringLiteral("adatbázis mentése, nem a(z) tarlom.gdb adatbázisé");
    QTest::newRow("no backup header") << Archive(QStringLiteral("text/") + kStamp + QStringLiteral(".zip"), {{QStringLiteral("text"), tarlomEntry}})
                                      << QStringList() << 1 << QStringLiteral("a fejléce nem olvasható");
    // A stamp and version in the archive name that differ from kStamp, which the entry names
    // carry.
    QTest::newRow("renamed archive") << Archive(QStringLiteral("QX2405171500v5_10_12.zip"), {{QStringLiteral("tarlom"), tarlomEntry}})
                                     << QStringList() << 1 << QStringLiteral("nem illik az archívum nevéhez");
    QTest::newRow("no backup") << Archive(QStringLiteral("reg/") + kStamp + QStringLiteral(".zip"), {{QStringLiteral("reg"), QStringLiteral("tarlom.reg")}})
                               << QStringList() << 1 << QStringLiteral("Az archívumban nincs adatbázis-mentés.");
    // The text file given as the archive itself.
    QTest::newRow("not an archive") << m_text << QStringList() << 1 << QStringLiteral("Az archívum nem olvasható: ");
    QTest::newRow("missing") << m_site.root.filePath(QStringLiteral("nincs.zip")) << QStringList() << 1
                             << QStringLiteral("Az archívum nem található: ");
}

void TestVerifyArchive::verdicts()
{
    QFETCH(QString, archive);
    QFETCH(QStringList, options);
    QFETCH(int, code);
    QFETCH(QString, reason);
    // The archive comes before the options here; trialRestore shows that the option may also come
    // first.
    const TRun run = Verify(QStringList(archive) << options, m_site.program);
    // On failure, both outputs are printed so the verdict's reason is visible.
    QVERIFY2(run.code == code, qPrintable(run.out + run.err));
    // An empty reason marks a passing row: nothing on the error output, and the success line last
    // on the standard output.
    if (reason.isEmpty()) {
        QCOMPARE(run.err, QString());
        QVERIFY2(run.out.endsWith(QStringLiteral("Az archívum rendben van.\n")), qPrintable(run.out));
    } else {
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    }
}

void TestVerifyArchive::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no archive") << QStringList();
    QTest::newRow("unknown option") << QStringList({QStringLiteral("a.zip"), QStringLiteral("--trial")});
    QTest::newRow("password without value") << QStringList({QStringLiteral("a.zip"), QStringLiteral("--password")});
    QTest::newRow("two archives") << QStringList({QStringLiteral("a.zip"), QStringLiteral("b.zip")});
}

void TestVerifyArchive::usage()
{
    QFETCH(QStringList, args);
    const TRun run = Verify(args, m_site.program);
    // Refused arguments give exit code 2, the usage text as the last error line, and nothing on
    // the standard output.
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.endsWith(kVerifyUsage + QLatin1Char('\n')), qPrintable(run.err));
    QCOMPARE(run.out, QString());
}

void TestVerifyArchive::trialRestore()
{
    // Restored by the installation's server; the encrypted copy with its password.
    TRun run = Verify({m_good, QStringLiteral("--trial-restore")}, m_site.program);
    QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QStringLiteral("Próba-visszaállítás: rendben\n")), qPrintable(run.out));
    // The encrypted copy made in verdicts_data.
    const QString encrypted = m_site.root.filePath(QStringLiteral("masolat/")) + kStamp + QStringLiteral(".zip");
    run = Verify({QStringLiteral("--trial-restore"), encrypted, QStringLiteral("--password"), QStringLiteral("titok")}, m_site.program);
    QVERIFY2(run.code == 0, qPrintable(run.out + run.err));

    // TMPDIR names a file: no scratch folder, so the archive is good but not checked.
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", m_text.toUtf8());
    run = Verify({m_good, QStringLiteral("--trial-restore")}, m_site.program);
    qputenv("TMPDIR", previous);
    // Code 3 tells "trial could not run here" apart from a failed check (1). The message is a
    // warning that starts with kTrialNotRun.
    QVERIFY2(run.code == 3, qPrintable(run.out + run.err));
    QVERIFY2(run.err.startsWith(QStringLiteral("Figyelmeztetés: ") + kTrialNotRun), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(TestVerifyArchive)
#include "TestVerifyArchive.moc"
