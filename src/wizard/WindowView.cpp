/*
 * Carries an operation's calls from its worker thread to the window thread. Each worker-side
 * method builds a TItem and hands it to Post, which queues it under m_mutex and queues a call of
 * Drain to m_context. Drain takes items out one at a time: it shows boxes and password prompts
 * itself and passes everything else to Apply, which changes the window's controls. For an item the
 * worker waits on, Drain writes the answer back, marks it done under the mutex and wakes the
 * worker through m_taken.
 */
#include "wizard/WindowView.h"

#include "support/Msg.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/QXWizard.h"
#include "wizard/core/Aside.h"


namespace {

// Any state other than Running or Done, including a value outside the enum, is shown as failed.
TProgressState ProgressStateOf(TStepState state)
{
    switch (state) {
    case TStepState::Running:
        return psRunning;
    case TStepState::Done:
        return psDone;
    case TStepState::Failed:
        break;
    }
    return psFailed;
}

}  // namespace

TWindowView::TWindowView(TQXWizard& wizard, QTreeWidget* list) : m_wizard(wizard), m_list(list)
{
}

TWindowView::~TWindowView() = default;

std::optional<QString> TWindowView::AskPassword(const QString& prompt)
{
    // Drain writes the reply into given before it marks the item done, so given is filled once
    // Post returns; it stays empty if MsgPassword gives nothing.
    std::optional<QString> given;
    TItem item;
    item.kind = TKind::Password;
    item.text = prompt;
    item.textAnswer = &given;
    Post(std::move(item), true);
    return given;
}

bool TWindowView::Post(TItem item, bool wait)
{
    bool done = false;
    bool answer = false;
    {
        const std::lock_guard lock(m_mutex);
        // The line and the bar keep their latest value only.
        if (!wait && !m_queue.empty() && m_queue.back().kind == item.kind && m_queue.back().done == nullptr) {
            m_queue.back() = std::move(item);
            return false;
        }
        // These point into this call's stack frame, which stays alive because Post does not return
        // before done is set.
        if (wait) {
            item.done = &done;
            item.answer = &answer;
        }
        m_queue.push_back(std::move(item));
    }
    // A wake-up that finds the queue already emptied by an earlier Drain does nothing.
    QMetaObject::invokeMethod(&m_context, [this] { Drain(); }, Qt::QueuedConnection);
    if (!wait)
        return false;
    std::unique_lock lock(m_mutex);
    // Drain sets done under the same mutex, so a notification cannot slip in between the check and
    // the wait.
    m_taken.wait(lock, [&done] { return done; });
    return answer;
}

void TWindowView::Row(const QString& caption, TStepState state)
{
    TItem item;
    item.kind = TKind::Row;
    item.text = caption;
    item.state = state;
    Post(std::move(item), true);
}

void TWindowView::Line(const QString& text)
{
    TItem item;
    item.kind = TKind::Line;
    item.text = text;
    Post(std::move(item), false);
}

void TWindowView::Gauge(double percent)
{
    TItem item;
    item.kind = TKind::Gauge;
    item.value = percent;
    Post(std::move(item), false);
}

void TWindowView::Place(const QString& text)
{
    TItem item;
    item.kind = TKind::Place;
    item.text = text;
    Post(std::move(item), true);
}

void TWindowView::Stage(TOperationStage stage)
{
    TItem item;
    item.kind = TKind::Stage;
    item.stage = stage;
    Post(std::move(item), true);
}

bool TWindowView::Ask(const QString& question)
{
    TItem item;
    item.kind = TKind::Box;
    item.msgKind = TMsgKind::Confirm;
    item.text = question;
    return Post(std::move(item), true);
}

void TWindowView::Tell(TMsgKind kind, const QString& text)
{
    TItem item;
    item.kind = TKind::Box;
    item.msgKind = kind;
    item.text = text;
    Post(std::move(item), true);
}

void TWindowView::Apply(const TItem& item)
{
    auto& ui = *m_wizard.Form.ui;
    switch (item.kind) {
    case TKind::Row:
        m_wizard.SetProgressItem(m_list, item.text, ProgressStateOf(item.state));
        break;
    case TKind::Line:
        // An empty line hides the label; its last text stays for whoever looks.
        if (!item.text.isEmpty())
            ui.labProgress->setText(item.text);
        ui.labProgress->setVisible(!item.text.isEmpty());
        break;
    case TKind::Gauge:
        // A negative value, such as -1, hides the bar instead of setting it.
        if (item.value < 0) {
            ui.gaugeProgress->hide();
        } else {
            m_wizard.Form.ZipProgress(0, item.value);
            ui.gaugeProgress->show();
        }
        break;
    case TKind::Place:
        ui.labBackupProgress->setText(item.text);
        break;
    case TKind::Stage:
        // Later Row items go to the list named by the stage; any other stage keeps the current
        // list.
        if (item.stage == TOperationStage::BackupRunning)
            m_list = m_wizard.Form.ui->listviewBackupProgress;
        else if (item.stage == TOperationStage::RestoreRunning)
            m_list = m_wizard.Form.ui->listviewRestoreProgress;
        if (onStage)
            onStage(item.stage);
        break;
    // Drain handles these kinds itself and never passes them here.
    case TKind::Box:
    case TKind::Password:
        break;
    }
}

void TWindowView::Drain()
{
    // A box shown here turns the event loop, and with it the ticker that calls Drain:
    // the items behind the box wait for it.
    if (m_draining)
        return;
    m_draining = true;
    for (;;) {
        TItem item;
        {
            const std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                break;
            // The item is taken out under the lock but carried out after it is released, so the
            // worker can keep queueing while a box is open.
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        bool answer = false;
        std::optional<QString> given;
        if (item.kind == TKind::Box)
            answer = MsgShow(item.msgKind, item.text);
        else if (item.kind == TKind::Password)
            given = MsgPassword(item.text);
        else
            Apply(item);
        // An item posted without waiting has no done, answer or text pointers to fill.
        if (item.done == nullptr)
            continue;
        const std::lock_guard lock(m_mutex);
        if (item.answer != nullptr)
            *item.answer = answer;
        if (item.textAnswer != nullptr)
            *item.textAnswer = given;
        *item.done = true;
        m_taken.notify_all();
    }
    m_draining = false;
}

void RunOperation(TWindowView& view, const std::function<void()>& work)
{
    // Drain runs on the window thread while the worker runs, so queued items keep being shown
    // until the work ends.
    RunAside(work, [&view] { view.Drain(); });
}
