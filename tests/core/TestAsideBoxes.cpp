// Work aside that reports with message boxes (the engine's user check does): its boxes
// never open on the worker; they come on the calling thread once the work has ended,
// in their order, before its failure comes back.

#include "platform/Exceptions.h"
#include "support/Msg.h"
#include "wizard/core/AsideBoxes.h"

#include <QThread>
#include <QtTest>

class TestAsideBoxes : public QObject {
    Q_OBJECT

private slots:
    void boxesWaitForTheCallingThread()
    {
        struct TShown {
            TMsgKind kind;
            QString text;
            QThread* thread;
        };
        QList<TShown> shown;
        const TMsgSink previous = SetMsgSink(TMsgSink{[&](TMsgKind kind, const QString& text) {
            shown.append(TShown{kind, text, QThread::currentThread()});
            return true;
        }});
        QThread* worker = nullptr;
        bool failed = false;
        try {
            RunAsideHoldingBoxes([&] {
                worker = QThread::currentThread();
                MsgWarning(QStringLiteral("első"));
                // A question on the worker is answered No, without a box.
                QVERIFY(!MsgConfirm(QStringLiteral("kérdés")));
                MsgError(QStringLiteral("második"));
                QVERIFY(shown.isEmpty());
                throw EAbort();
            });
        } catch (const EAbort&) {
            failed = true;
        }
        SetMsgSink(previous);
        QVERIFY(failed);
        QVERIFY(worker != nullptr && worker != QThread::currentThread());
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].kind, TMsgKind::Warning);
        QCOMPARE(shown[0].text, QStringLiteral("első"));
        QCOMPARE(shown[1].kind, TMsgKind::Error);
        QCOMPARE(shown[1].text, QStringLiteral("második"));
        for (const TShown& box : shown)
            QCOMPARE(box.thread, QThread::currentThread());
    }
};

QTEST_GUILESS_MAIN(TestAsideBoxes)
#include "TestAsideBoxes.moc"
