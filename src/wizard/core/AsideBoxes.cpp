/*
 * Runs work through RunAside while message boxes are redirected: boxes raised on the calling
 * thread pass to the previous sink, and boxes raised on the worker are queued under a mutex and
 * shown in order once the work has ended. Confirmations asked on the worker get a no at once and
 * are not shown later. TSharedLine hands one text from the worker to the tick, with a flag so only
 * new text is taken.
 */
#include "wizard/core/AsideBoxes.h"

#include "support/Msg.h"
#include "wizard/core/Aside.h"

#include <QList>
#include <QThread>

#include <exception>
#include <utility>

void RunAsideHoldingBoxes(const std::function<void()>& work, const std::function<void()>& tick)
{
    struct THeldBox {
        TMsgKind kind;
        QString text;
    };
    QMutex mutex;
    QList<THeldBox> held;
    QThread* const caller = QThread::currentThread();
    TMsgSink previous;
    previous = SetMsgSink(TMsgSink{[&](TMsgKind kind, const QString& text) {
        // The calling thread's own boxes (its event loop turns meanwhile) go on as ever.
        if (QThread::currentThread() == caller)
            return previous.show ? previous.show(kind, text) : false;
        const QMutexLocker lock(&mutex);
        held.append(THeldBox{kind, text});
        return false;
    }});
    std::exception_ptr failure;
    try {
        RunAside(work, tick);
    } catch (...) {
        failure = std::current_exception();
    }
    // The old sink is back before the replay, so the replayed boxes are shown rather than queued
    // again. An exception of the work is rethrown only after the replay.
    SetMsgSink(previous);
    for (const THeldBox& box : std::as_const(held)) {
        switch (box.kind) {
        case TMsgKind::Info:
            MsgInfo(box.text);
            break;
        case TMsgKind::Warning:
            MsgWarning(box.text);
            break;
        case TMsgKind::Error:
            MsgError(box.text);
            break;
        case TMsgKind::Plain:
            MsgPlainInfo(box.text);
            break;
        case TMsgKind::PlainError:
            MsgPlainError(box.text);
            break;
        case TMsgKind::Confirm:
        case TMsgKind::PlainConfirm:
            // Answered No on the worker already.
            break;
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Several Sets before a Take leave only the last text.
void TSharedLine::Set(const QString& text)
{
    const QMutexLocker lock(&m_mutex);
    m_text = text;
    m_changed = true;
}

// Take gives true once per change and leaves text untouched otherwise.
bool TSharedLine::Take(QString& text)
{
    const QMutexLocker lock(&m_mutex);
    if (!m_changed)
        return false;
    text = m_text;
    m_changed = false;
    return true;
}
