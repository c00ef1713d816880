#include "platform/AtomicFile.h"

#include "platform/Exceptions.h"

#include <QFile>
#include <QSaveFile>

namespace {

[[noreturn]] void Fail(const QString& path, const QString& reason)
{
    throw EInOutError(QStringLiteral("Cannot write file \"%1\": %2").arg(path, reason));
}

}  // namespace

void WriteFileAtomic(const QString& path, const QByteArray& content)
{
    // QSaveFile writes a temporary file in the same folder and renames it over the
    // target on commit; on any failure the temporary file is removed and the target
    // keeps its old content.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Fail(path, file.errorString());
    if (file.write(content) != content.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        Fail(path, reason);
    }
    if (!file.commit())
        Fail(path, file.errorString());
}

bool ReadWholeFile(const QString& path, QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    content = std::move(bytes);
    return true;
}
