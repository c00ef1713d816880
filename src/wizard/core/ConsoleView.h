#pragma once
// The command line's view of an operation: progress rows as Hungarian lines on standard
// output, messages on standard error, and no question that waits: each is answered by
// the run's options (`--yes`), and said with its answer.

#include "wizard/core/OperationView.h"

#include <mutex>
#include <QTextStream>

class TConsoleView : public TOperationView {
public:
    TConsoleView(QTextStream& out, QTextStream& err, bool yes) : m_out(out), m_err(err), m_yes(yes) {}

    void Row(const QString& caption, TStepState state) override;
    void Line(const QString&) override {}
    void Gauge(double) override {}
    void Place(const QString& text) override;
    void Stage(TOperationStage stage) override;
    bool Ask(const QString& question) override;
    void Tell(TMsgKind kind, const QString& text) override;
    // The password given on the command line (--password), if any.
    std::optional<QString> AskPassword(const QString&) override { return m_password; }
    void SetPassword(const QString& password) { m_password = password; }

    // The messages told so far, in their order (for the exit code's reason).
    int Errors() const { return m_errors; }

private:
    std::mutex m_mutex;
    QTextStream& m_out;
    QTextStream& m_err;
    bool m_yes;
    int m_errors = 0;
    std::optional<QString> m_password;
};

// Texts of the system use "\r" for a line break; a terminal wants "\n".
QString ConsoleText(QString text);
