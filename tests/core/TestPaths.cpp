// Path helpers: splitting file paths and database paths of both forms.

#include "support/Paths.h"

#include <QtTest>

class TestPaths : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function and clears the published database path, so GetOSKind and the
    // OS-dependent splitting never see a path that an earlier row published.
    void cleanup() { PublishDatabasePath(QString()); }

    void databasePath_data();
    void databasePath();
    void findLastDelimiter_data();
    void findLastDelimiter();
    void osDelimiters_data();
    void osDelimiters();
    void osKindFollowsThePublishedPath();
    void includeTrailingPathDelimiter();
};

// Registers TOSKind so it can serve as a data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TOSKind)

void TestPaths::databasePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("local");
    // The expected kind is checked twice: once from the path alone and once through GetOSKind
    // after the path is published.
    QTest::addColumn<TOSKind>("kind");

    // Drive-letter form.
    QTest::newRow("drive, this machine") << "C:\\Tarlom\\tarlom.gdb" << "C:\\Tarlom\\" << ""
                                         << "" << "C:\\Tarlom\\tarlom.gdb" << osWinVista;
    QTest::newRow("drive, server") << "server1:C:\\Tarlom\\tarlom.gdb" << "server1:C:\\Tarlom\\" << "server1"
                                   << "server1" << "C:\\Tarlom\\tarlom.gdb" << osWinVista;
    QTest::newRow("C:\\Data") << "C:\\Data\\tarlom.gdb" << "C:\\Data\\" << "" << "" << "C:\\Data\\tarlom.gdb"
                              << osWinVista;
    QTest::newRow("localhost") << "localhost:C:\\Data\\tarlom.gdb" << "localhost:C:\\Data\\" << "localhost"
                               << "localhost" << "C:\\Data\\tarlom.gdb" << osWinVista;
    QTest::newRow("address") << "192.168.0.1:D:\\QX\\tarlom.gdb" << "192.168.0.1:D:\\QX\\" << "192.168.0.1"
                             << "192.168.0.1" << "D:\\QX\\tarlom.gdb" << osWinVista;
    // Here ":\" starts at position 4, past the limit of 3, so even the single letter "s" before
    // the first colon is taken as the server.
    QTest::newRow("one-letter server") << "s:C:\\x.gdb" << "s:C:\\" << "s" << "s" << "C:\\x.gdb" << osWinVista;
    // Folder and server keep the "/3050" port, while ServerHostWithoutPort cuts it down to "srv".
    QTest::newRow("server with port") << "srv/3050:C:\\db\\t.gdb" << "srv/3050:C:\\db\\" << "srv/3050" << "srv"
                                      << "C:\\db\\t.gdb" << osWinVista;
    // ":\" at position 3 or earlier leaves no room for a server part.
    QTest::newRow("p <= 3") << "ab:\\x.gdb" << "ab:\\" << "" << "" << "b:\\x.gdb" << osWinVista;
    // ExtractFolder keeps "C:" up to its colon, but with neither ":\" nor ":/" there is no local
    // path and the kind falls back to osLinux.
    QTest::newRow("drive only") << "C:" << "C:" << "" << "" << "" << osLinux;
    // POSIX form.
    QTest::newRow("posix, server") << "srv:/opt/qx/tarlom.gdb" << "srv:/opt/qx/" << "srv" << "srv"
                                   << "/opt/qx/tarlom.gdb" << osLinux;
    QTest::newRow("posix, server1") << "server1:/opt/db/tarlom.gdb" << "server1:/opt/db/" << "server1"
                                    << "server1" << "/opt/db/tarlom.gdb" << osLinux;
    // A leading "/" with no colon means no server, and the whole text is the local path.
    QTest::newRow("posix, this machine") << "/opt/qx/tarlom.gdb" << "/opt/qx/" << "" << ""
                                         << "/opt/qx/tarlom.gdb" << osLinux;
    QTest::newRow("posix, port") << "127.0.0.1/3055:/var/db/t.gdb" << "127.0.0.1/3055:/var/db/"
                                 << "127.0.0.1/3055" << "127.0.0.1" << "/var/db/t.gdb" << osLinux;
    // When both ":\" and ":/" occur, the earlier one decides the form.
    QTest::newRow("drive, later :/") << "C:\\db\\x:/y.gdb" << "C:\\db\\x:/" << "" << ""
                                     << "C:\\db\\x:/y.gdb" << osWinVista;
    // ":/" at position 4 comes before ":\", so this is the POSIX form with server "srv", and the
    // later ":\" stays inside the local path.
    QTest::newRow("posix, later :\\") << "srv:/db/x:\\y.gdb" << "srv:/db/x:\\" << "srv" << "srv"
                                      << "/db/x:\\y.gdb" << osLinux;
    // Neither form.
    QTest::newRow("bare name") << "tarlom.gdb" << "" << "" << "" << "" << osLinux;
    QTest::newRow("empty") << "" << "" << "" << "" << "" << osLinux;
}

void TestPaths::databasePath()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, server);
    QFETCH(QString, host);
    QFETCH(QString, local);
    QFETCH(TOSKind, kind);

    QCOMPARE(ExtractFolder(path), folder);
    QCOMPARE(ExtractServerName(path), server);
    // The host is derived from the extracted server text, not from the raw path.
    QCOMPARE(ServerHostWithoutPort(ExtractServerName(path)), host);
    QCOMPARE(ExtractLocalPath(path), local);
    QCOMPARE(OSKindForDatabasePath(path), kind);
    // Publishing the same text must make GetOSKind agree with OSKindForDatabasePath.
    PublishDatabasePath(path);
    QCOMPARE(GetOSKind(), kind);
}

void TestPaths::findLastDelimiter_data()
{
    QTest::addColumn<QString>("delimiters");
    QTest::addColumn<QString>("text");
    // The position is 1-based, with 0 for no delimiter. For example, in "C:\a\b.gdb" the last
    // backslash is the fifth character.
    QTest::addColumn<int>("position");

    QTest::newRow("last of several") << "\\:" << "C:\\a\\b.gdb" << 5;
    QTest::newRow("drive colon") << "\\:" << "C:b.gdb" << 2;
    // A delimiter in the final character is still found: "/opt/db/" gives its length, 8.
    QTest::newRow("delimiter last") << "/" << "/opt/db/" << 8;
    QTest::newRow("none") << "\\:" << "tarlom.gdb" << 0;
    QTest::newRow("empty text") << "/" << "" << 0;
    // An empty delimiter set matches nothing, whatever the text holds.
    QTest::newRow("no delimiters") << "" << "a/b" << 0;
    // A zero character never counts, even when the delimiters hold one.
    QTest::newRow("zero character") << QString::fromLatin1("\\\0", 2) << QString::fromLatin1("a\\b\0c", 5) << 2;
}

void TestPaths::findLastDelimiter()
{
    QFETCH(QString, delimiters);
    QFETCH(QString, text);
    QFETCH(int, position);
    QCOMPARE(FindLastDelimiter(delimiters, text), position);
}

void TestPaths::osDelimiters_data()
{
    // The database path is published first, and it decides which characters split the path.
    QTest::addColumn<QString>("databasePath");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("fileName");

    // A Linux database server: "/" alone splits.
    QTest::newRow("linux, posix path") << "srv:/opt/db/tarlom.gdb" << "/opt/db/tarlom.gdb" << "/opt/db/"
                                       << "tarlom.gdb";
    // With a Linux server a backslash is no delimiter, so the folder is empty and the whole text
    // is the file name.
    QTest::newRow("linux, backslashes") << "srv:/opt/db/tarlom.gdb" << "C:\\a\\b.gbk" << "" << "C:\\a\\b.gbk";
    // With nothing published the splitting behaves as on Linux, using "/" only.
    QTest::newRow("no provider path") << "" << "/var/x.gbk" << "/var/" << "x.gbk";
    // A Windows database server: "\", ":" and "/".
    QTest::newRow("windows") << "srv:C:\\db\\tarlom.gdb" << "C:\\a\\b.gbk" << "C:\\a\\" << "b.gbk";
    // On a Windows server the drive colon counts as a delimiter, so "C:" is the folder.
    QTest::newRow("windows, drive colon") << "C:\\db\\tarlom.gdb" << "C:b.gbk" << "C:" << "b.gbk";
    QTest::newRow("windows, no delimiter") << "C:\\db\\tarlom.gdb" << "b.gbk" << "" << "b.gbk";
}

void TestPaths::osDelimiters()
{
    QFETCH(QString, databasePath);
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, fileName);
    // This must come before the extraction calls, because the delimiters follow the kind of the
    // published path.
    PublishDatabasePath(databasePath);
    QCOMPARE(ExtractFolderOS(path), folder);
    QCOMPARE(ExtractFileNameOS(path), fileName);
}

void TestPaths::osKindFollowsThePublishedPath()
{
    // This relies on cleanup having cleared any path published by an earlier test.
    QCOMPARE(GetOSKind(), osLinux);  // nothing published: no database path
    PublishDatabasePath(QStringLiteral("C:\\Data\\tarlom.gdb"));
    QCOMPARE(GetOSKind(), osWinVista);
    PublishDatabasePath(QStringLiteral("/opt/qx/tarlom.gdb"));
    QCOMPARE(GetOSKind(), osLinux);
}

void TestPaths::includeTrailingPathDelimiter()
{
    // An empty path stays empty rather than becoming a lone delimiter.
    QCOMPARE(IncludeTrailingPathDelimiter(QString()), QString());
    QCOMPARE(IncludeTrailingPathDelimiter(QStringLiteral("/opt/qx")), QStringLiteral("/opt/qx/"));
    // A path that already ends in "/" gets no second one.
    QCOMPARE(IncludeTrailingPathDelimiter(QStringLiteral("/opt/qx/")), QStringLiteral("/opt/qx/"));
}

QTEST_GUILESS_MAIN(TestPaths)
#include "TestPaths.moc"
