#pragma once
// The engine of one operation: its own database connection and the values of the
// snapshot it started from. It lives on the operation's worker and shares nothing with
// the engine of the window.

#include "platform/firebird/IBDatabase.h"
#include "wizard/core/OperationView.h"
#include "wizard/core/QXEngine.h"

class TRunEngine {
public:
    // The engine's own messages go to the view.
    TRunEngine(const TRunSettings& settings, TOperationView& view) : m_engine(settings.environment, m_database)
    {
        m_engine.Adopt(settings);
        m_engine.Report = [&view](TMsgKind kind, const QString& text) { view.Tell(kind, text); };
    }
    TRunEngine(const TRunEngine&) = delete;
    TRunEngine& operator=(const TRunEngine&) = delete;

    TQXEngine& operator*() { return m_engine; }
    const TQXEngine& operator*() const { return m_engine; }
    TQXEngine* operator->() { return &m_engine; }
    const TQXEngine* operator->() const { return &m_engine; }

private:
    TIBDatabase m_database;
    TQXEngine m_engine;
};
