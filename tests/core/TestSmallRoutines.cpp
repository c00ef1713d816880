// Properties on groups of objects, the quit-request seam and the start-up shortcut.

#include "platform/ClientWindows.h"
#include "support/ObjectProps.h"
#include "support/Shortcuts.h"

#include <QFile>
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

} // namespace

class TestSmallRoutines : public QObject {
    Q_OBJECT

private slots:
    void objectProperties();
    void sendTextMessage();
    void startupShortcut();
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

QTEST_GUILESS_MAIN(TestSmallRoutines)
#include "TestSmallRoutines.moc"
