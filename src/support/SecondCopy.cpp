#include "support/SecondCopy.h"

#include "platform/Exceptions.h"
#include "support/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A file descriptor that is closed, and a temporary file that is removed, unless the
// copy was completed.
struct TTarget {
    QByteArray path;
    int fd = -1;
    bool keep = false;
    ~TTarget()
    {
        if (fd >= 0)
            ::close(fd);
        if (!keep && !path.isEmpty())
            ::unlink(path.constData());
    }
};

}  // namespace

QString CopyToSecondFolder(const QString& source, const QString& folder, const std::function<void(int percent)>& progress)
{
    const QFileInfo target(folder);
    if (folder.trimmed().isEmpty() || !target.isDir())
        throw EInOutError(QStringLiteral("A második példány mappája (%1) nem érhető el!").arg(folder));
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("A(z) %1 állomány nem olvasható: %2").arg(source, input.errorString()));
    const qint64 size = input.size();
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < size)
        throw EInOutError(QStringLiteral("A második példány mappájában (%1) nincs elég hely: %2 bájt kellene, %3 bájt szabad.")
                              .arg(folder)
                              .arg(size)
                              .arg(storage.bytesAvailable()));

    const QString name = QFileInfo(source).fileName();
    const QString finalPath = IncludeTrailingPathDelimiter(folder) + name;
    const QString partPath = IncludeTrailingPathDelimiter(folder) + QLatin1Char('.') + name + QStringLiteral(".qxreszleges");
    TTarget part;
    // A piece left by a copy that broke off earlier is no use.
    ::unlink(QFile::encodeName(partPath).constData());
    part.fd = ::open(QFile::encodeName(partPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (part.fd < 0)
        throw EInOutError(QStringLiteral("A második példány nem hozható létre a(z) %1 mappában: %2").arg(folder, SystemText(errno)));
    part.path = QFile::encodeName(partPath);

    const auto writeFailed = [&](int error) {
        return EInOutError(QStringLiteral("A második példány írása nem sikerült (%1): %2").arg(finalPath, SystemText(error)));
    };
    std::vector<char> buffer(1 << 20);
    qint64 copied = 0;
    int lastPercent = -1;
    while (true) {
        const qint64 n = input.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (n < 0)
            throw EInOutError(QStringLiteral("A(z) %1 állomány nem olvasható: %2").arg(source, input.errorString()));
        if (n == 0)
            break;
        qint64 done = 0;
        while (done < n) {
            const ssize_t w = ::write(part.fd, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                throw writeFailed(w < 0 ? errno : ENOSPC);
            done += w;
        }
        copied += n;
        const int percent = size > 0 ? static_cast<int>(copied * 100 / size) : 100;
        if (progress && percent != lastPercent)
            progress(percent);
        lastPercent = percent;
    }
    if (copied != size)
        throw EInOutError(QStringLiteral("A(z) %1 állomány olvasás közben megváltozott!").arg(source));
    // On its disk before it takes the archive's name.
    if (::fsync(part.fd) != 0)
        throw writeFailed(errno);
    const int closed = ::close(part.fd);
    part.fd = -1;
    if (closed != 0)
        throw writeFailed(errno);
    if (::rename(part.path.constData(), QFile::encodeName(finalPath).constData()) != 0)
        throw writeFailed(errno);
    part.keep = true;
    // The new name on the disk too.
    const int directory = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    if (progress && lastPercent != 100)
        progress(100);
    return finalPath;
}
