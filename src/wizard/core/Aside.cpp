#include "wizard/core/Aside.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <exception>
#include <memory>

namespace {

int g_depth = 0;   // RunAside calls of the application's thread that are waiting

}  // namespace

bool AsideBusy() { return g_depth > 0; }

void RunAside(const std::function<void()>& work, const std::function<void()>& tick)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        work();
        if (tick)
            tick();
        return;
    }

    std::exception_ptr failure;
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    // finished is emitted by the worker; the queued connection ends the wait on this thread.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);

    QTimer ticker;
    ticker.setInterval(40);
    if (tick)
        QObject::connect(&ticker, &QTimer::timeout, &loop, [&] { tick(); });

    ++g_depth;
    struct TDepth {
        ~TDepth() { --g_depth; }
    } depth;
    worker->start();
    ticker.start();
    // The user's input goes nowhere meanwhile (the operations disable the window), but
    // painting, timers and the desktop's requests are served.
    if (!worker->isFinished())
        loop.exec();
    worker->wait();
    ticker.stop();
    if (tick)
        tick();
    if (failure)
        std::rethrow_exception(failure);
}
