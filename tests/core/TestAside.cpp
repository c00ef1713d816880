// Long work off the window thread: the work runs elsewhere, the caller's event loop keeps
// turning meanwhile, and the work's failure comes back to the caller.

#include "wizard/core/Aside.h"

#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

class TestAside : public QObject {
    Q_OBJECT

private slots:
    void workRunsOnAnotherThreadWhileTheLoopTurns()
    {
        // Captured before RunAside so both the tick callback and the final checks can compare
        // threads with the one that called it.
        QThread* const caller = QThread::currentThread();
        QThread* ranOn = nullptr;
        int timerShots = 0;
        QTimer timer;
        timer.setInterval(5);
        // This fires only if the caller's event loop turns while RunAside blocks, and each shot
        // also checks that AsideBusy still reports the work as running.
        connect(&timer, &QTimer::timeout, this, [&] {
            ++timerShots;
            QVERIFY(AsideBusy());
        });
        timer.start();
        std::atomic<int> shown{0};
        int ticks = 0;
        // The work sleeps 30 times for 10 ms, about 300 ms in all, which leaves room for at least
        // five shots of the 5 ms timer if the loop keeps turning.
        RunAside(
            [&] {
                ranOn = QThread::currentThread();
                for (int i = 1; i <= 30; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    shown = i;
                }
            },
            [&] {
                QCOMPARE(QThread::currentThread(), caller);
                ++ticks;
            });
        QVERIFY(ranOn != nullptr && ranOn != caller);
        QVERIFY2(timerShots >= 5, qPrintable(QString::number(timerShots)));
        QVERIFY(ticks >= 2);   // while it ran, and once at its end
        QCOMPARE(shown.load(), 30);
        QVERIFY(!AsideBusy());
    }

    void failureAndResultComeBack()
    {
        // The exception thrown inside the work is rethrown from RunAside on the caller's thread,
        // and AsideBusy is cleared afterwards.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, RunAside([] { throw std::runtime_error("gone"); }));
        QVERIFY(!AsideBusy());
        QCOMPARE(RunAsideFor([] { return QStringLiteral("kész"); }), QStringLiteral("kész"));
    }

    void workFromAnotherThreadRunsInline()
    {
        QThread* inner = nullptr;
        // Called from a plain std::thread, the work runs on that same thread, so inner is set but
        // is not the test's own thread.
        std::thread other([&] { RunAside([&] { inner = QThread::currentThread(); }); });
        other.join();
        QVERIFY(inner != nullptr && inner != QThread::currentThread());
    }
};

QTEST_GUILESS_MAIN(TestAside)
#include "TestAside.moc"
