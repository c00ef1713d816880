#pragma once
// The window's view of an operation. The operation runs on a worker; every call it makes
// here is queued, in order, and carried out on the window thread by Drain(), which the
// window thread runs while it waits for the worker (RunOperation), at once when woken
// and at the latest on its ticker. A row, a stage, a question and a message wait on the
// worker until the window has shown them, so a step's row is on the screen before the
// step's work begins, as it would be on one thread; the progress line and the bar keep
// only their latest value and do not wait, so a server that talks fast cannot flood the
// window nor slow itself down.

#include "wizard/core/OperationView.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class QTreeWidget;
class TQXWizard;

class TWindowView : public TOperationView {
public:
    // list: where the rows go until a stage names another list. The boxes go through
    // the message routines as installed (unattended runs install their own).
    TWindowView(TQXWizard& wizard, QTreeWidget* list);
    ~TWindowView() override;

    // Worker side.
    void Row(const QString& caption, TStepState state) override;
    void Line(const QString& text) override;
    void Gauge(double percent) override;
    void Place(const QString& text) override;
    void Stage(TOperationStage stage) override;
    bool Ask(const QString& question) override;
    void Tell(TMsgKind kind, const QString& text) override;
    std::optional<QString> AskPassword(const QString& prompt) override;

    // Window side: carries out what is queued.
    void Drain();
    // Called on the window thread when a stage begins (the maintenance changes pages).
    std::function<void(TOperationStage stage)> onStage;

private:
    enum class TKind { Row, Line, Gauge, Place, Stage, Box, Password };
    struct TItem {
        TKind kind = TKind::Row;
        QString text;
        TStepState state = TStepState::Running;
        double value = 0;
        TOperationStage stage = TOperationStage::BackupRunning;
        TMsgKind msgKind = TMsgKind::Info;
        // Set for the items the worker waits for.
        bool* done = nullptr;
        bool* answer = nullptr;
        std::optional<QString>* textAnswer = nullptr;
    };
    // Queues the item and wakes the window thread; waits until it is carried out when
    // wait is set. Returns the answer of a question.
    bool Post(TItem item, bool wait);
    void Apply(const TItem& item);

    TQXWizard& m_wizard;
    QTreeWidget* m_list;
    std::mutex m_mutex;
    std::condition_variable m_taken;
    std::deque<TItem> m_queue;
    bool m_draining = false;
    // Lives on the window thread: the wake-ups are queued to it, and go with it.
    QObject m_context;
};

// Runs work on a worker while the window thread keeps its events going and shows what
// the work tells through view. Rethrows the work's exception.
void RunOperation(TWindowView& view, const std::function<void()>& work);
