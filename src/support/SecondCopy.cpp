/*
 * Copies an archive into a second folder so that only a whole file ever carries the final name:
 * the data goes first to a hidden part file beside it, then is renamed into place.
 * CopyToSecondFolder does this with plain descriptors, writing, fsyncing and renaming the part
 * itself. TTarget closes and deletes the part on any exception. EncryptToSecondFolder has the zip
 * library write an encrypted part and CommitFile move it into place. Both first check the folder,
 * and the list of second copies is kept through the automatic-archive functions under
 * kSecondCopyList.
 */
#include "support/SecondCopy.h"

#include "platform/DurableFile.h"
#include "platform/Exceptions.h"
#include "platform/Zip.h"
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
    // Closes first, then unlinks, unless keep was set after the rename gave the file its final
    // name.
    ~TTarget()
    {
        if (fd >= 0)
            ::close(fd);
        if (!keep && !path.isEmpty())
            ::unlink(path.constData());
    }
};

// The folder must be there (an unmounted share is never replaced by a new local
// folder) and have room for a copy of the source's size.
void CheckFolder(const QString& source, qint64 size, const QString& folder)
{
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir())
        throw EInOutError(QStringLiteral("A második példány mappája (%1) nem érhető el!").arg(folder));
    const QStorageInfo storage(folder);
    // Refuses only when the free space is known and short. An invalid volume or a negative count
    // skips the check. Example: a 10 MB file with 4 MB free throws.
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < size)
        throw EInOutError(QStringLiteral("A második példány mappájában (%1) nincs elég hely a(z) %2 számára: %3 bájt kellene, %4 bájt szabad.")
                              .arg(folder, QFileInfo(source).fileName())
                              .arg(size)
                              .arg(storage.bytesAvailable()));
}

// The hidden name a copy is written under until it is whole.
QString PartPathFor(const QString& source, const QString& folder)
{
    // Example: folder "/mnt/b" and source "x/QX1.gbk" give "/mnt/b/.QX1.gbk.qxreszleges".
    return IncludeTrailingPathDelimiter(folder) + QLatin1Char('.') + QFileInfo(source).fileName() + QStringLiteral(".qxreszleges");
}

}  // namespace

QString CopyToSecondFolder(const QString& source, const QString& folder, const std::function<void(int percent)>& progress)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("A(z) %1 állomány nem olvasható: %2").arg(source, input.errorString()));
    const qint64 size = input.size();
    CheckFolder(source, size, folder);

    const QString name = QFileInfo(source).fileName();
    const QString finalPath = IncludeTrailingPathDelimiter(folder) + name;
    const QString partPath = PartPathFor(source, folder);
    TTarget part;
    // A piece left by a copy that broke off earlier is no use.
    ::unlink(QFile::encodeName(partPath).constData());
    // O_EXCL makes the open fail if a file appeared at the part path after the unlink above,
    // instead of writing into it.
    part.fd = ::open(QFile::encodeName(partPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (part.fd < 0)
        throw EInOutError(QStringLiteral("A második példány nem hozható létre a(z) %1 mappában: %2").arg(folder, SystemText(errno)));
    // Set only after the open succeeded, so the destructor deletes only a file this call created.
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
            // write may take fewer bytes than asked, so the loop goes on until all n are written.
            // An interrupted write is tried again.
            const ssize_t w = ::write(part.fd, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                throw writeFailed(w < 0 ? errno : ENOSPC);
            done += w;
        }
        copied += n;
        // Example: a 3 MB source after its first 1 MB chunk gives 33. An empty source counts as
        // 100. Progress is called only when the value changes.
        const int percent = size > 0 ? static_cast<int>(copied * 100 / size) : 100;
        if (progress && percent != lastPercent)
            progress(percent);
        lastPercent = percent;
    }
    // The source grew or shrank since its size was taken.
    if (copied != size)
        throw EInOutError(QStringLiteral("A(z) %1 állomány olvasás közben megváltozott!").arg(source));
    // On its disk before it takes the archive's name.
    if (::fsync(part.fd) != 0)
        throw writeFailed(errno);
    const int closed = ::close(part.fd);
    // Cleared before the result is checked, so the destructor never closes the descriptor a second
    // time.
    part.fd = -1;
    if (closed != 0)
        throw writeFailed(errno);
    if (::rename(part.path.constData(), QFile::encodeName(finalPath).constData()) != 0)
        throw writeFailed(errno);
    part.keep = true;
    // The new name on the disk too.
    const int directory = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced is ignored, because the copy already has its final
    // name.
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    // An empty source never enters the loop's progress call, so its single 100 comes from here.
    if (progress && lastPercent != 100)
        progress(100);
    return finalPath;
}

QString EncryptToSecondFolder(const QString& source, const QString& folder, const QString& password,
                              const std::function<void(int percent)>& progress)
{
    if (!QFileInfo(source).isFile())
        throw EInOutError(QStringLiteral("A(z) %1 állomány nem olvasható.").arg(source));
    // Encryption adds a few dozen bytes to each entry.
    CheckFolder(source, QFileInfo(source).size() + 4096, folder);
    const QString finalPath = IncludeTrailingPathDelimiter(folder) + QFileInfo(source).fileName();
    const QString partPath = PartPathFor(source, folder);
    // A piece left by a copy that broke off earlier is no use.
    QFile::remove(partPath);
    try {
        ZipWriteEncryptedCopy(source, partPath, password, progress);
    } catch (const EZipWriteError& error) {
        throw EInOutError(QStringLiteral("A második példány írása nem sikerült (%1): %2").arg(finalPath, error.Message()));
    } catch (const EZipError& error) {
        throw EInOutError(QStringLiteral("A második példány nem készíthető el (%1): %2").arg(finalPath, error.Message()));
    }
    // A failed commit deletes the part and passes the same exception on.
    try {
        CommitFile(partPath, finalPath);
    } catch (const Exception&) {
        QFile::remove(partPath);
        throw;
    }
    return finalPath;
}

void RecordSecondCopy(const QString& folder, const QString& copyName)
{
    // Adds the copy to the folder's list of second copies.
    RecordAutomaticArchive(folder, copyName, kSecondCopyList);
}

TPruneResult PruneSecondCopies(const QString& folder, int keep)
{
    // Trims the second copies of the folder down to keep, by that same list.
    return PruneAutomaticArchives(folder, keep, kSecondCopyList);
}
