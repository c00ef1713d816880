#pragma once
// Small helpers the window tests share: a recorder that answers the message boxes, a
// filter for the offscreen platform's noise, and whole-file reading and writing.

#include "support/Msg.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace TestKit {

// Answers the message boxes (questions in order, No when none is left) and records
// them; the previous sink comes back when it goes.
class MsgRecorder {
public:
    MsgRecorder();
    ~MsgRecorder();
    MsgRecorder(const MsgRecorder&) = delete;
    MsgRecorder& operator=(const MsgRecorder&) = delete;

    QStringList shown;
    QList<TMsgKind> kinds;
    QList<bool> answers;

private:
    TMsgSink m_previous;
};

// The offscreen platform cannot size or raise windows and says so every time; that
// noise would hide what matters in the output. Call it in initTestCase, after QtTest
// has installed its own message handler.
void QuietOffscreenMessages();

QByteArray ReadAll(const QString& path);
// Creates the missing folders; false when the file cannot be written whole.
bool WriteFile(const QString& path, const QByteArray& content);

}  // namespace TestKit
