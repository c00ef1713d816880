/*
 * MsgRecorder puts its own message sink in place while it lives and restores the one before it.
 * QuietOffscreenMessages chains a filter in front of QtTest's log handler. Files are read and
 * written whole.
 */
#include "support/TestKit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace TestKit {

MsgRecorder::MsgRecorder()
{
    m_previous = SetMsgSink(TMsgSink{[this](TMsgKind kind, const QString& text) {
        shown << text;
        kinds << kind;
        // Answers are used up front first.
        return answers.isEmpty() ? false : answers.takeFirst();
    }});
}

MsgRecorder::~MsgRecorder()
{
    SetMsgSink(m_previous);
}

namespace {

QtMessageHandler g_testLogHandler = nullptr;

void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // When no handler was installed before, nothing is passed on.
    if (!message.contains(QLatin1String("This plugin does not support")) && g_testLogHandler != nullptr)
        g_testLogHandler(type, context, message);
}

}  // namespace

void QuietOffscreenMessages()
{
    const QtMessageHandler previous = qInstallMessageHandler(QuietOffscreen);
    // A second call gets the filter itself back; keeping it would make it call itself forever.
    if (previous != QuietOffscreen)
        g_testLogHandler = previous;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

}  // namespace TestKit
