/*
 * Writing is passed to WriteFileDurably with default permissions, and reading loads a file whole.
 */
#include "platform/AtomicFile.h"

#include "platform/DurableFile.h"

#include <QFile>

void WriteFileAtomic(const QString& path, const QByteArray& content)
{
    WriteFileDurably(path, content);
}

bool ReadWholeFile(const QString& path, QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    // The output is assigned only after a complete read, so content stays unchanged on any
    // failure.
    content = std::move(bytes);
    return true;
}
