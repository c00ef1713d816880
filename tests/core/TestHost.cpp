// This machine's host name and IPv4 addresses.
#include "platform/Host.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QtTest>

class TestHost : public QObject {
    Q_OBJECT

private slots:
    void hostName()
    {
        const QString name = GetLocalHostName();
        QVERIFY(!name.isEmpty());
        QCOMPARE(name, QSysInfo::machineHostName());
    }

    // At most two dotted IPv4 addresses, never a loopback one (Debian resolves its own
    // host name to 127.0.1.1, which no other machine can reach).
    void addresses()
    {
        const std::optional<QStringList> addresses = GetLocalIPList();
        QVERIFY(addresses.has_value());
        QVERIFY2(addresses->size() <= 2, qPrintable(addresses->join(u',')));
        const QRegularExpression dotted(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
        for (const QString& address : *addresses) {
            const QRegularExpressionMatch match = dotted.match(address);
            QVERIFY2(match.hasMatch(), qPrintable(address));
            for (int part = 1; part <= 4; ++part)
                QVERIFY2(match.captured(part).toInt() <= 255, qPrintable(address));
            QVERIFY2(match.captured(1) != u"127", qPrintable(address));
        }
        QStringList unique = *addresses;
        QCOMPARE(unique.removeDuplicates(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHost)
#include "TestHost.moc"
