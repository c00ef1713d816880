#pragma once
// An operation's view for the core tests: it records what a run tells (rows in the
// window's words, "caption|state"; boxes; the place line; the stages) and answers the
// run's questions from a list (No when the list is empty). A hook may act the moment a
// row appears, on the run's own thread, before the step's work begins.

#include "wizard/core/OperationView.h"

#include <QList>
#include <mutex>
#include <QStringList>

#include <functional>
#include <utility>

class TRecordingView : public TOperationView {
public:
    QStringList rows;          // in the order they changed, "caption|state"
    QStringList boxes;         // every question and message, in order
    QList<TMsgKind> kinds;
    QList<bool> answers;       // taken from the front
    QString place;
    QList<TOperationStage> stages;
    std::function<void(const QString& row)> onRow;
    std::function<void(const QString& line)> onLine;   // the server's output lines
    std::optional<QString> password;                   // given when a password is asked for

    // The rows as a window's list shows them at the end: one per caption, its last state.
    QStringList List() const
    {
        QStringList list;
        QStringList captions;
        for (const QString& row : rows) {
            const QString caption = row.section(QLatin1Char('|'), 0, 0);
            const qsizetype at = captions.indexOf(caption);
            if (at < 0) {
                captions << caption;
                list << row;
            } else {
                list[at] = row;
            }
        }
        return list;
    }

    void Row(const QString& caption, TStepState state) override
    {
        const QString row = caption + QLatin1Char('|') +
                            (state == TStepState::Running ? QStringLiteral("folyamatban...")
                                                          : state == TStepState::Done ? QStringLiteral("kész") : QStringLiteral("hiba!"));
        {
            const std::lock_guard lock(m_mutex);
            rows << row;
        }
        if (onRow)
            onRow(row);
    }
    void Line(const QString& line) override
    {
        if (onLine)
            onLine(line);
    }
    void Gauge(double) override {}
    void Place(const QString& text) override
    {
        const std::lock_guard lock(m_mutex);
        place = text;
    }
    void Stage(TOperationStage stage) override
    {
        const std::lock_guard lock(m_mutex);
        stages << stage;
    }
    bool Ask(const QString& question) override
    {
        const std::lock_guard lock(m_mutex);
        boxes << question;
        kinds << TMsgKind::Confirm;
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    std::optional<QString> AskPassword(const QString& prompt) override
    {
        const std::lock_guard lock(m_mutex);
        boxes << prompt;
        kinds << TMsgKind::Confirm;
        return password;
    }
    void Tell(TMsgKind kind, const QString& text) override
    {
        const std::lock_guard lock(m_mutex);
        boxes << text;
        kinds << kind;
    }

private:
    std::mutex m_mutex;
};
