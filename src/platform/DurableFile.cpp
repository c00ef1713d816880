/*
 * Durable writing is built here on POSIX calls. TDurableFile creates an exclusive temporary file
 * beside the link-resolved target, sets its permissions and takes writes. Commit fsyncs, closes,
 * renames into place and fsyncs the folder; otherwise the destructor removes the temporary file.
 * WriteFileDurably and CopyFileDurably build on that class, while RenameDurably, CommitFile and
 * RemoveFile apply a rename or unlink followed by a folder fsync. Opens and reads are retried on
 * EINTR, and failures go through Fail, which throws EInOutError.
 */
#include "platform/DurableFile.h"

#include "platform/Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

#ifndef RENAME_NOREPLACE
// The Linux renameat2 flag value, for C library headers that do not define it.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

// Path bytes in the encoding Qt uses for file names, as the POSIX calls below need them.
QByteArray Native(const QString& path) { return QFile::encodeName(path); }

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The message reads "what: path (reason)", the reason being strerror's text for the errno passed
// in.
[[noreturn]] void Fail(const QString& what, const QString& path, int error)
{
    throw EInOutError(QStringLiteral("%1: %2 (%3)").arg(what, path, SystemReason(error)));
}

// An empty result falls back to ".", so the temporary name and the folder fsync always have a
// folder to use.
QString FolderOf(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    return folder.isEmpty() ? QStringLiteral(".") : folder;
}

// O_EXCL makes open fail with EEXIST when the name is taken, which the constructor uses to try
// another name.
int OpenNew(const QString& path, unsigned mode)
{
    int fd = -1;
    do {
        fd = ::open(Native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void SyncHandle(int fd, const QString& path)
{
    if (::fsync(fd) != 0)
        Fail(QStringLiteral("Az állomány nem írható lemezre"), path, errno);
}

// rename(2) with or without replacing the target; renameat2 keeps the check and the
// rename in one step where the file system has it.
int RenameNative(const QString& from, const QString& to, bool replace)
{
    if (replace)
        return ::rename(Native(from).constData(), Native(to).constData());
    const long result = ::syscall(SYS_renameat2, AT_FDCWD, Native(from).constData(), AT_FDCWD, Native(to).constData(), RENAME_NOREPLACE);
    // Any outcome other than an unsupported flag (EINVAL) or a missing syscall (ENOSYS), including
    // EEXIST for a present target, is returned as it is.
    if (result == 0 || (errno != EINVAL && errno != ENOSYS))
        return static_cast<int>(result);
    // A file system without the flag: link and unlink give the same promise.
    if (::link(Native(from).constData(), Native(to).constData()) != 0)
        return -1;
    // link fails with EEXIST when the target exists, and only after it succeeds is the temporary
    // name removed.
    return ::unlink(Native(from).constData());
}

void ApplyPermissions(int fd, const QString& path, const TFilePermissions& permissions)
{
    // likeFile takes precedence over mode, and with neither nothing is changed here. An EPERM from
    // fchown, when the process may not give the file away, is ignored and only the mode is copied.
    if (!permissions.likeFile.isEmpty()) {
        struct stat like = {};
        if (::stat(Native(permissions.likeFile).constData(), &like) != 0)
            Fail(QStringLiteral("Az állomány jogosultságai nem olvashatók"), permissions.likeFile, errno);
        // The owner first: a change of owner may clear the set-id bits the mode gives.
        if (::fchown(fd, like.st_uid, like.st_gid) != 0 && errno != EPERM)
            Fail(QStringLiteral("Az állomány tulajdonosa nem állítható be"), path, errno);
        // Only the permission, set-id and sticky bits (07777) are copied; the file-type bits of
        // st_mode are dropped.
        if (::fchmod(fd, like.st_mode & 07777) != 0)
            Fail(QStringLiteral("Az állomány jogosultságai nem állíthatók be"), path, errno);
    } else if (permissions.mode) {
        if (::fchmod(fd, static_cast<mode_t>(*permissions.mode)) != 0)
            Fail(QStringLiteral("Az állomány jogosultságai nem állíthatók be"), path, errno);
    }
}

}  // namespace

namespace {

// A link is written through: the file it leads to is the one replaced (a settings file
// kept elsewhere stays there), also when it does not exist yet.
QString ThroughLinks(const QString& target)
{
    // The link's target as Qt reports it; a path that is not a link is used exactly as given.
    const QFileInfo info(target);
    return info.isSymLink() ? info.symLinkTarget() : target;
}

}  // namespace

TDurableFile::TDurableFile(const QString& target, bool replace, const TFilePermissions& permissions)
    : m_target(ThroughLinks(target)), m_replace(replace)
{
    const QFileInfo info(m_target);
    // Hidden and unmistakable: a piece left by a cut-off run is never taken for data.
    // Readable by the owner alone until its permissions are set.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        // For example, target /etc/x.ini gives a name like /etc/.x.ini.qxpart-004217, with six
        // zero-padded digits from a random number below 1000000.
        m_tempPath = FolderOf(m_target) + QStringLiteral("/.") + info.fileName() +
                     QStringLiteral(".qxpart-%1").arg(QRandomGenerator::global()->generate() % 1000000u, 6, 10, QLatin1Char('0'));
        // EEXIST means a name clash and moves on to the next attempt, while any other error stops
        // at once.
        m_fd = OpenNew(m_tempPath, 0600);
        if (m_fd < 0 && errno != EEXIST)
            Fail(QStringLiteral("Az állomány nem hozható létre"), target, errno);
    }
    // When all 100 attempts clash, the failure is reported as EEXIST against the target.
    if (m_fd < 0)
        Fail(QStringLiteral("Az állomány nem hozható létre"), target, EEXIST);
    // A throw from a constructor skips the destructor, so Discard is called here to close and
    // unlink the temporary file before rethrowing.
    try {
        if (permissions.likeFile.isEmpty() && !permissions.mode) {
            // What any new file of this process would get.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            // The umask can only be read by setting it, hence the call with 0 and the immediate
            // restore. For example, mask 022 gives 0666 & ~022 = 0644. It is applied explicitly
            // because the temporary file was created with 0600.
            ApplyPermissions(m_fd, m_tempPath, TFilePermissions{QString(), 0666u & ~static_cast<unsigned>(mask)});
        } else {
            ApplyPermissions(m_fd, m_tempPath, permissions);
        }
    } catch (...) {
        Discard();
        throw;
    }
}

// After Commit the descriptor is -1 and m_committed is set, so only an uncommitted temporary file
// is removed here.
TDurableFile::~TDurableFile() { Discard(); }

void TDurableFile::Write(const char* data, qint64 size)
{
    // write may store fewer bytes than asked, so the loop advances by what was written until size
    // reaches zero, retrying on EINTR.
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail(QStringLiteral("Az állomány nem írható"), m_target, errno);
        }
        data += written;
        size -= written;
    }
}

void TDurableFile::Commit()
{
    // The data is fsynced before the rename, so the target name never refers to contents not yet
    // on disk.
    SyncHandle(m_fd, m_target);
    // m_fd becomes -1 before the close result is checked, so Discard never closes the descriptor a
    // second time, even when close fails.
    if (::close(std::exchange(m_fd, -1)) != 0)
        Fail(QStringLiteral("Az állomány nem írható"), m_target, errno);
    if (RenameNative(m_tempPath, m_target, m_replace) != 0)
        Fail(QStringLiteral("Az állomány nem tehető a helyére"), m_target, errno);
    // It is marked committed before the folder sync, so Discard, run by the destructor, leaves the
    // temporary path alone even if SyncFolder throws.
    m_committed = true;
    SyncFolder(FolderOf(m_target));
}

void TDurableFile::Discard() noexcept
{
    // The descriptor becomes -1 and the path is cleared, so a second Discard, or the destructor
    // after one, does nothing.
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_committed && !m_tempPath.isEmpty()) {
        ::unlink(Native(m_tempPath).constData());
        m_tempPath.clear();
    }
}

void WriteFileDurably(const QString& path, const QByteArray& content, const TFilePermissions& permissions)
{
    // A file that is there keeps its permissions when nothing else is asked for.
    TFilePermissions kept = permissions;
    // For example, rewriting an existing settings file without explicit permissions gives the new
    // file that file's mode and owner, while a new path falls through to the umask in the
    // constructor.
    if (kept.likeFile.isEmpty() && !kept.mode && QFileInfo(path).isFile())
        kept.likeFile = path;
    TDurableFile file(path, true, kept);
    file.Write(content);
    file.Commit();
}

void CopyFileDurably(const QString& source, const QString& target, bool replace, const TFilePermissions& permissions)
{
    int in = -1;
    do {
        in = ::open(Native(source).constData(), O_RDONLY | O_CLOEXEC);
    } while (in < 0 && errno == EINTR);
    if (in < 0)
        Fail(QStringLiteral("Az állomány nem olvasható"), source, errno);
    // This closes the source descriptor on every exit, including throws from TDurableFile and from
    // the read loop.
    struct TClose {
        int fd;
        ~TClose() { ::close(fd); }
    } closeIn{in};
    // It is created after the source is opened, so a missing source fails before any temporary
    // file exists.
    TDurableFile out(target, replace, permissions);
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The buffer is 1 MiB, and Qt::Uninitialized skips the zero-fill because read overwrites every
    // byte that is used.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), static_cast<size_t>(buffer.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            Fail(QStringLiteral("Az állomány nem olvasható"), source, errno);
        }
        // A result of 0 means end of file; each chunk writes only the got bytes actually read.
        if (got == 0)
            break;
        out.Write(buffer.constData(), got);
    }
    out.Commit();
}

void RenameDurably(const QString& from, const QString& to, bool replace)
{
    // The message names both paths along with strerror's reason.
    if (RenameNative(from, to, replace) != 0)
        throw EInOutError(QStringLiteral("A(z) %1 nem nevezhető át %2 névre: %3").arg(from, to, SystemReason(errno)));
    // The target's folder gains a name and the source's folder loses one, so both are synced, once
    // only when they are the same folder.
    SyncFolder(FolderOf(to));
    if (FolderOf(from) != FolderOf(to))
        SyncFolder(FolderOf(from));
}

void CommitFile(const QString& tempPath, const QString& target, bool replace)
{
    int fd = -1;
    do {
        fd = ::open(Native(tempPath).constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        Fail(QStringLiteral("Az állomány nem olvasható"), tempPath, errno);
    // fsync through a read-only descriptor flushes the data written elsewhere. errno is saved
    // before close can change it, and the descriptor is closed before any throw.
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0)
        Fail(QStringLiteral("Az állomány nem írható lemezre"), tempPath, error);
    RenameDurably(tempPath, target, replace);
}

void RemoveFile(const QString& path)
{
    // ENOENT counts as success, and the folder is still synced so that the removal is recorded on
    // disk.
    if (::unlink(Native(path).constData()) != 0 && errno != ENOENT)
        Fail(QStringLiteral("Az állomány nem törölhető"), path, errno);
    SyncFolder(FolderOf(path));
}

void SyncFolder(const QString& folder)
{
    int fd = -1;
    do {
        // O_DIRECTORY makes the open fail on a path that is not a folder.
        fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        Fail(QStringLiteral("A könyvtár nem nyitható meg"), folder, errno);
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems (network shares among them) cannot sync a folder: they say so,
    // and nothing more can be done about it there.
    if (synced != 0 && error != EINVAL && error != EROFS)
        Fail(QStringLiteral("A könyvtár nem írható lemezre"), folder, error);
}

void CopyPermissions(const QString& likeFile, const QString& path)
{
    int fd = -1;
    do {
        fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        Fail(QStringLiteral("Az állomány nem nyitható meg"), path, errno);
    struct TClose {
        int fd;
        ~TClose() { ::close(fd); }
    } close{fd};
    // Only likeFile is given, so the mode and, where allowed, the owner are copied from it. The
    // file's contents stay untouched, and the descriptor closes when close goes out of scope.
    ApplyPermissions(fd, path, TFilePermissions{likeFile, std::nullopt});
}
