/*
 * Routes every message box and password prompt through a replaceable sink held in a function-local
 * static, first moving the call to the application's thread when it comes from a worker.
 * SetMsgSink and SetPasswordSink swap in a new sink and hand back the old one, so a test can
 * install its own and put the previous one back afterwards. With no sink installed, a box becomes
 * one line on stderr, every question is answered No, and a password prompt gives nothing.
 */
#include "support/Msg.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QThread>
#include <cstdio>
#include <utility>

namespace {

TMsgSink& CurrentSink()
{
    static TMsgSink sink;
    return sink;
}

// Without a window (the core library alone, tools, tests that install nothing) a box
// becomes a line on stderr, and a question is answered No: nothing happens unasked.
bool Show(TMsgKind kind, const QString& text)
{
    // A box belongs to the application's thread: one asked for on a worker is shown
    // there, and the worker waits for its answer.
    QCoreApplication* app = QCoreApplication::instance();
    // The recursive call runs on the application thread, where this branch is skipped; the worker
    // stays blocked until that call has set answer, which is why the lambda can capture by
    // reference.
    if (app != nullptr && QThread::currentThread() != app->thread()) {
        bool answer = false;
        QMetaObject::invokeMethod(app, [&] { answer = Show(kind, text); }, Qt::BlockingQueuedConnection);
        return answer;
    }
    const TMsgSink& sink = CurrentSink();
    if (sink.show)
        return sink.show(kind, text);
    const char* label = "";
    switch (kind) {
    case TMsgKind::Info:
    case TMsgKind::Plain:
        label = "Info";
        break;
    case TMsgKind::Warning:
        label = "Warning";
        break;
    case TMsgKind::Error:
    case TMsgKind::PlainError:
        label = "Error";
        break;
    case TMsgKind::Confirm:
    case TMsgKind::PlainConfirm:
        label = "Question (answered No)";
        break;
    }
    QString shown = text;
    // CRLF pairs are replaced first so each becomes a single line break, then any lone "\r", the
    // break the message texts use.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextStream(stderr) << label << ": " << shown << Qt::endl;
    // False is the No of the question kinds and is ignored by the others.
    return false;
}

}  // namespace

TMsgSink SetMsgSink(TMsgSink sink)
{
    return std::exchange(CurrentSink(), std::move(sink));
}

void MsgInfo(const QString& text) { Show(TMsgKind::Info, text); }
void MsgWarning(const QString& text) { Show(TMsgKind::Warning, text); }
void MsgError(const QString& text) { Show(TMsgKind::Error, text); }
bool MsgConfirm(const QString& text) { return Show(TMsgKind::Confirm, text); }
void MsgPlainInfo(const QString& text) { Show(TMsgKind::Plain, text); }
void MsgPlainError(const QString& text) { Show(TMsgKind::PlainError, text); }
bool MsgPlainConfirm(const QString& text) { return Show(TMsgKind::PlainConfirm, text); }
bool MsgShow(TMsgKind kind, const QString& text) { return Show(kind, text); }

namespace {

TPasswordSink& CurrentPasswordSink()
{
    static TPasswordSink sink;
    return sink;
}

}  // namespace

TPasswordSink SetPasswordSink(TPasswordSink sink)
{
    return std::exchange(CurrentPasswordSink(), std::move(sink));
}

std::optional<QString> MsgPassword(const QString& prompt)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() != app->thread()) {
        std::optional<QString> answer;
        QMetaObject::invokeMethod(app, [&] { answer = MsgPassword(prompt); }, Qt::BlockingQueuedConnection);
        return answer;
    }
    const TPasswordSink& sink = CurrentPasswordSink();
    // An empty sink means there is no window to ask, so no password is given.
    return sink ? sink(prompt) : std::nullopt;
}
