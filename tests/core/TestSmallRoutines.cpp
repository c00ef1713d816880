// Properties on groups of objects, the quit-request seam and the start-up shortcut.

#include "platform/ClientWindows.h"
#include "support/ObjectProps.h"
#include "support/Shortcuts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

class TRecordingWindows final : public TClientWindows {
public:
    QList<qint64> sentTo;
    bool WindowExists(qint64 handle) override { return handle > 0; }
    void SendText(qint64 handle, const QByteArray& text) override
    {
        QCOMPARE(text, QByteArray("EXITNOW"));
        sentTo << handle;
    }
};

// A desktop entry's keys as a desktop reads them: the string escapes undone.
QMap<QString, QString> ReadDesktopEntry(const QString& file)
{
    QMap<QString, QString> keys;
    QFile entry(file);
    if (!entry.open(QIODevice::ReadOnly))
        return keys;
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString raw = line.mid(equals + 1);
        QString value;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] != u'\\' || i + 1 == raw.size()) {
                value += raw[i];
                continue;
            }
            const QChar next = raw[++i];
            value += next == u's' ? QChar(u' ') : next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t')
                   : next == u'r' ? QChar(u'\r') : next;
        }
        keys.insert(line.left(equals), value);
    }
    return keys;
}

// The arguments of an (unescaped) Exec value: "%%" is a literal "%", blanks split the
// arguments outside double quotes, and inside them a backslash takes the next '"', '`',
// '$' or '\\' literally. Empty when the value breaks these rules.
QStringList ExecArguments(const QString& exec)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar ch = exec[i];
        if (ch == u'%') {
            if (i + 1 == exec.size() || exec[i + 1] != u'%')
                return {};  // a field code: none may stand in the program path
            current += u'%';
            inArgument = true;
            ++i;
        } else if (quoted) {
            if (ch == u'"') {
                quoted = false;
            } else if (ch == u'\\') {
                if (i + 1 == exec.size() || !QStringLiteral("\"`$\\").contains(exec[i + 1]))
                    return {};
                current += exec[++i];
            } else {
                if (ch == u'`' || ch == u'$')
                    return {};
                current += ch;
            }
        } else if (ch == u'"') {
            quoted = true;
            inArgument = true;
        } else if (ch == u' ') {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else {
            if (QStringLiteral("\t\n\'\\><~|&;$*?#()`").contains(ch))
                return {};  // reserved: must have been quoted
            current += ch;
            inArgument = true;
        }
    }
    if (quoted)
        return {};
    if (inArgument)
        arguments << current;
    return arguments;
}

} // namespace

class TestSmallRoutines : public QObject {
    Q_OBJECT

private slots:
    void objectProperties();
    void sendTextMessage();
    void startupShortcut();
    void startupShortcutUnusualFolder_data();
    void startupShortcutUnusualFolder();
};

void TestSmallRoutines::objectProperties()
{
    QTimer first;
    QTimer second;
    QObject plain;
    first.setInterval(10);
    second.setInterval(20);
    const QList<QObject*> objects{&first, &plain, &second};

    SetObjectsProp(objects, "interval", 500);
    QCOMPARE(first.interval(), 500);
    QCOMPARE(second.interval(), 500);
    QVERIFY(!plain.property("interval").isValid());  // skipped, not given a dynamic property

    second.setInterval(700);
    QVariant value;
    GetObjectsProp(objects, "interval", value);
    QCOMPARE(value.toInt(), 700);  // the last object that has it
    QVariant untouched(42);
    GetObjectsProp({&plain}, "interval", untouched);
    QCOMPARE(untouched.toInt(), 42);
}

void TestSmallRoutines::sendTextMessage()
{
    // By default no product client window exists here and nothing is sent.
    QVERIFY(!ClientWindows().WindowExists(1234));
    auto recorder = std::make_unique<TRecordingWindows>();
    TRecordingWindows* windows = recorder.get();
    auto previous = SetClientWindows(std::move(recorder));
    SendTextMessage(0, "EXITNOW");
    SendTextMessage(77, "EXITNOW");
    QCOMPARE(windows->sentTo, QList<qint64>{77});
    SetClientWindows(std::move(previous));
    QVERIFY(!ClientWindows().WindowExists(77));
}

void TestSmallRoutines::startupShortcut()
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString target = QStringLiteral("/opt/tarlom program/QXMentes");
    QVERIFY(!ShortcutExists(target, spStartup, kStartupShortcutName, QString()));
    QVERIFY(CreateShortcut(target, spStartup, kStartupShortcutName, QString()));
    const QString file = config.path() + QStringLiteral("/autostart/Tarlom adatbázis-karbantartó.desktop");
    QCOMPARE(ShortcutFileName(spStartup, kStartupShortcutName, QString()), file);
    QVERIFY(ShortcutExists(target, spStartup, kStartupShortcutName, QString()));
    QFile entry(file);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // Starts the program exactly as an ordinary start: no arguments, its own folder.
    QVERIFY(text.contains(QStringLiteral("\nExec=\"/opt/tarlom program/QXMentes\"\n")));
    QVERIFY(text.contains(QStringLiteral("\nPath=/opt/tarlom program\n")));
    entry.close();
    DeleteShortcut(target, spStartup, kStartupShortcutName, QString());
    QVERIFY(!ShortcutExists(target, spStartup, kStartupShortcutName, QString()));
    DeleteShortcut(target, spStartup, kStartupShortcutName, QString());  // a missing file is no error
}

void TestSmallRoutines::startupShortcutUnusualFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("per cent") << QStringLiteral("100% kész");
    QTest::newRow("backslash") << QStringLiteral("C:\\Tarlom\\");
    QTest::newRow("double quote") << QStringLiteral("a \"b\" c");
    QTest::newRow("single quote") << QStringLiteral("Kati's");
    QTest::newRow("blanks") << QStringLiteral(" két  szóköz ");
    QTest::newRow("shell characters") << QStringLiteral("$HOME `id` ~;&|*?#()<>");
    QTest::newRow("everything") << QStringLiteral(" %u \\\" '$x\\s");
}

void TestSmallRoutines::startupShortcutUnusualFolder()
{
    // The entry must start the program in the real folder, however it is named: the
    // desktop unescapes the values, then splits Exec into arguments.
    QFETCH(QString, folder);
    QTemporaryDir root;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString programDir = root.filePath(folder);
    QVERIFY(QDir().mkpath(programDir));
    const QString target = programDir + QStringLiteral("/QXMentes");
    // A stand-in program that tells where and how it was started.
    const QString started = root.filePath(QStringLiteral("started"));
    QFile program(target);
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write(QStringLiteral("#!/bin/sh\npwd > '%1.tmp'; echo \"$#\" >> '%1.tmp'; mv '%1.tmp' '%1'\n").arg(started).toUtf8());
    program.close();
    QVERIFY(program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    QVERIFY(CreateShortcut(target, spStartup, kStartupShortcutName, QString()));
    const QString file = ShortcutFileName(spStartup, kStartupShortcutName, QString());
    const QMap<QString, QString> keys = ReadDesktopEntry(file);
    QCOMPARE(ExecArguments(keys.value(QStringLiteral("Exec"))), QStringList{target});
    QCOMPARE(keys.value(QStringLiteral("Path")), programDir);
    QCOMPARE(keys.value(QStringLiteral("Name")), kStartupShortcutName);

    // A desktop's own launcher starts it. GLib checks the program path before it expands
    // "%%", so it refuses every program whose path holds a "%", however it is written.
    if (folder.contains(QLatin1Char('%')))
        return;
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    QVERIFY2(!gio.isEmpty(), "gio is missing (package libglib2.0-bin)");
    QProcess launch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    launch.setProcessEnvironment(environment);
    launch.start(gio, {QStringLiteral("launch"), file});
    QVERIFY(launch.waitForFinished(30000));
    QVERIFY2(launch.exitCode() == 0, launch.readAllStandardError().constData());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 30000);
    QFile report(started);
    QVERIFY(report.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(report.readAll()), programDir + QStringLiteral("\n0\n"));
}

QTEST_GUILESS_MAIN(TestSmallRoutines)
#include "TestSmallRoutines.moc"
