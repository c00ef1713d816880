/*
 * TConsoleView answers an operation's view calls as text lines. Every writer takes the same mutex,
 * so lines from different threads never interleave. Rows and stage headers go to out; questions
 * and messages go to err. Ask answers at once with the yes flag, and Tell counts the error
 * messages for Errors().
 */
#include "wizard/core/ConsoleView.h"

QString ConsoleText(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// For example the caption "a.gdb mentése" with Done prints "a.gdb mentése: kész".
void TConsoleView::Row(const QString& caption, TStepState state)
{
    const std::lock_guard lock(m_mutex);
    switch (state) {
    case TStepState::Running:
        m_out << caption << QStringLiteral("...") << Qt::endl;
        break;
    case TStepState::Done:
        m_out << caption << QStringLiteral(": kész") << Qt::endl;
        break;
    case TStepState::Failed:
        m_out << caption << QStringLiteral(": hiba!") << Qt::endl;
        break;
    }
}

void TConsoleView::Place(const QString& text)
{
    const std::lock_guard lock(m_mutex);
    m_out << text << Qt::endl;
}

// Only the two running stages print a header; every other stage prints nothing.
void TConsoleView::Stage(TOperationStage stage)
{
    const std::lock_guard lock(m_mutex);
    if (stage == TOperationStage::BackupRunning)
        m_out << QStringLiteral("-- Mentés --") << Qt::endl;
    else if (stage == TOperationStage::RestoreRunning)
        m_out << QStringLiteral("-- Visszaállítás --") << Qt::endl;
}

// Prints the question together with the answer given, so the log shows what was decided without
// waiting for anyone.
bool TConsoleView::Ask(const QString& question)
{
    const std::lock_guard lock(m_mutex);
    m_err << QStringLiteral("Kérdés: ") << ConsoleText(question) << Qt::endl
          << (m_yes ? QStringLiteral("Válasz: igen (--yes)") : QStringLiteral("Válasz: nem (--yes nélkül)")) << Qt::endl;
    return m_yes;
}

void TConsoleView::Tell(TMsgKind kind, const QString& text)
{
    const std::lock_guard lock(m_mutex);
    QString label;
    switch (kind) {
    case TMsgKind::Error:
    case TMsgKind::PlainError:
        label = QStringLiteral("Hiba: ");
        // Only the two error kinds are counted, so warnings never stop a caller from printing the
        // failure reason again.
        ++m_errors;
        break;
    case TMsgKind::Warning:
        label = QStringLiteral("Figyelmeztetés: ");
        break;
    case TMsgKind::Confirm:
    case TMsgKind::PlainConfirm:
        label = QStringLiteral("Kérdés: ");
        break;
    case TMsgKind::Info:
    case TMsgKind::Plain:
        break;
    }
    m_err << label << ConsoleText(text) << Qt::endl;
}
