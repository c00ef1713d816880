/*
 * Packs, lists, extracts, tests and re-encrypts zip archives through libzip, reporting failures as
 * EZipError, EZipPassword or EZipWriteError. TZipPacker packs on its own thread: TState::Work
 * first writes the files the masks name, then waits for paths announced with Follow and reads each
 * one while it grows, until Complete ends it. Finish sets noMore, polls the shared atomics for
 * progress, joins the thread, rethrows any error from it, and reads the archive back before
 * committing it over the target. Every writer goes through TTempPath, a file beside the target
 * that replaces it only on success. Caller and worker share TState under its mutex, and the
 * changed condition variable wakes either side.
 */
#include "platform/Zip.h"

#include "platform/DurableFile.h"

#include "platform/WriteBehind.h"
#include "platform/ZipWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace {

// Read buffer size for the zip_fread loops of extraction and testing: 256 KiB per call.
constexpr qint64 kCopyChunk = 256 * 1024;

// Empty unless SetZipWrittenHookForTesting sets it; Finish calls it with the finished temporary
// archive's path, before the read-back check.
std::function<void(const QString&)> g_writtenHook;

// The errno value's strerror text, decoded from the local 8-bit encoding.
QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Paths in messages are shown with the platform's native separators.
QString Shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// These deleters let unique_ptr release libzip handles on every exit path, exceptions included;
// zip_discard frees an archive without writing changes to it.
struct TZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using TZipHandle = std::unique_ptr<zip_t, TZipDiscard>;

// zip_fclose releases an open entry when its handle leaves scope, so a throwing read loop does not
// leak it.
struct TZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using TZipFileHandle = std::unique_ptr<zip_file_t, TZipFileClose>;

// libzip reports an open failure only as a numeric code, so a temporary zip_error_t turns it into
// text. The result is an EZipError of the form "path: reason"; a null handle is never returned.
TZipHandle OpenArchive(const QString& path, int flags)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), flags, &code);
    if (archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw EZipError(QStringLiteral("%1: %2").arg(Shown(path), reason));
    }
    return TZipHandle(archive);
}

// Uses the text of the archive's most recent libzip error; it always throws.
[[noreturn]] void ThrowArchiveError(const QString& path, zip_t* archive)
{
    throw EZipError(QStringLiteral("%1: %2").arg(Shown(path), QString::fromLocal8Bit(zip_strerror(archive))));
}

// libzip's reason for a failure, in the words the operator reads.
QString ZipReason(int code, const char* libzipText)
{
    // The data-damage and unsupported-method codes get a fixed operator message. Any other code
    // falls back to libzip's own text.
    switch (code) {
    case ZIP_ER_CRC:
        return QStringLiteral("a kibontott adat CRC-je nem egyezik (az adat sérült)");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return QStringLiteral("a tömörített adat sérült");
    case ZIP_ER_EOF:
        return QStringLiteral("az archívum idő előtt véget ér");
    case ZIP_ER_INCONS:
        return QStringLiteral("az archívum fejlécei ellentmondanak egymásnak");
    case ZIP_ER_COMPNOTSUPP:
        return QStringLiteral("ismeretlen tömörítési mód");
    case ZIP_ER_ENCRNOTSUPP:
        return QStringLiteral("ismeretlen titkosítási mód");
    default:
        return QString::fromLocal8Bit(libzipText);
    }
}

// An entry counts as encrypted only when libzip filled in the encryption field and it names a
// method other than none; an entry whose stat lacks the field is treated as plain.
bool IsEncrypted(const zip_stat_t& stat)
{
    return (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
}

QByteArray PasswordBytes(const QString& password)
{
    // Every opener and the encrypted copy convert the password the same way, to UTF-8 bytes, so a
    // password set by one is read the same way by the others.
    return password.toUtf8();
}

// Opens an entry, with the password when one is given. A password that is missing or
// does not fit throws EZipPassword; any other failure EZipError.
TZipFileHandle OpenEntry(zip_t* archive, const QString& archivePath, zip_uint64_t index, const QString& password)
{
    // bytes is kept in a local because constData points into it and must stay valid during the
    // call. An empty password is passed as null, so libzip tries no password and reports
    // ZIP_ER_NOPASSWD on an encrypted entry.
    const QByteArray bytes = PasswordBytes(password);
    zip_file_t* file = zip_fopen_index_encrypted(archive, index, 0, password.isEmpty() ? nullptr : bytes.constData());
    if (file != nullptr)
        return TZipFileHandle(file);
    // The bool given to EZipPassword tells the two password cases apart: true when none was given,
    // false when the given one was wrong.
    const int code = zip_error_code_zip(zip_get_error(archive));
    if (code == ZIP_ER_NOPASSWD)
        throw EZipPassword(QStringLiteral("A(z) %1 archívum jelszóval védett: jelszó nélkül nem bontható ki.").arg(Shown(archivePath)), true);
    if (code == ZIP_ER_WRONGPASSWD)
        throw EZipPassword(QStringLiteral("A megadott jelszó nem nyitja a(z) %1 archívumot.").arg(Shown(archivePath)), false);
    throw EZipError(QStringLiteral("%1: %2").arg(Shown(archivePath), ZipReason(code, zip_strerror(archive))));
}

// A Windows file mask: "*" any run of characters, "?" any one character, everything
// else literal, compared without regard to case.
QRegularExpression MaskExpression(const QString& mask)
{
    // Each character maps on its own. For example "*.REG" becomes ".*\.REG", anchored at both
    // ends, and matches "tarlom.reg" because case is ignored. "a?c" matches "abc" but not "ac".
    // DotMatchesEverything lets "*" and "?" match newlines as well.
    QString pattern;
    for (const QChar ch : mask) {
        if (ch == u'*')
            pattern += QStringLiteral(".*");
        else if (ch == u'?')
            pattern += u'.';
        else
            pattern += QRegularExpression::escape(QString(ch));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
}

bool HasWildcard(const QString& name)
{
    // A name without "*" or "?" is taken as one literal file, not as a pattern.
    return name.contains(u'*') || name.contains(u'?');
}

bool IsHidden(const QString& fileName)
{
    // A leading dot marks a hidden file, as on Unix: ".profile" is hidden, "a.profile" is not.
    return fileName.startsWith(u'.');
}

// The part of an entry name after its last folder separator ("/" or "\").
QString BareName(const QString& entryName)
{
    // Both separators are searched and the later one wins: "dir\sub/a.txt" gives "a.txt". With no
    // separator both indexes are -1 and mid(0) keeps the whole name; a trailing separator gives an
    // empty name.
    const qsizetype slash = std::max(entryName.lastIndexOf(u'/'), entryName.lastIndexOf(u'\\'));
    return entryName.mid(slash + 1);
}

// A name of a new file beside a target, created empty with the usual permissions;
// removed again unless it was renamed over the target.
class TTempPath {
public:
    // The name is ".<target name>.<random base-36 number>.tmp" in the target's folder. O_EXCL
    // makes sure an existing file is never reused. Up to 100 names are tried while the error is
    // EEXIST; any other error stops at once, and the failure throws EZipWriteError with the last
    // errno.
    explicit TTempPath(const QString& target)
    {
        const QFileInfo info(target);
        const QString stem = info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.';
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString candidate = stem + QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".tmp");
            const int fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_path = candidate;
                m_fd = fd;
                // Write-behind starts only once the descriptor exists; the member's initial -1
                // makes Written do nothing.
                m_writeBehind = TWriteBehind(fd);
                return;
            }
            if (errno != EEXIST)
                break;
        }
        throw EZipWriteError(QStringLiteral("%1: %2").arg(Shown(target), SystemErrorText(errno)));
    }
    // CommitTo clears m_path after a successful commit, so only an unfinished file is unlinked
    // here. An exception anywhere therefore leaves no temporary file behind.
    ~TTempPath()
    {
        Close();
        if (!m_path.isEmpty())
            ::unlink(QFile::encodeName(m_path).constData());
    }
    TTempPath(const TTempPath&) = delete;
    TTempPath& operator=(const TTempPath&) = delete;

    const QString& Path() const { return m_path; }
    int Fd() const { return m_fd; }

    // write may store fewer bytes than asked, so the loop goes on from where it stopped; EINTR is
    // retried. A write of zero bytes sets no errno, so it is reported as ENOSPC. The running total
    // goes to write-behind once the whole buffer is written.
    void Write(const char* data, qint64 size)
    {
        while (size > 0) {
            const ssize_t written = ::write(m_fd, data, static_cast<size_t>(size));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw EZipWriteError(QStringLiteral("%1: %2").arg(Shown(m_path), SystemErrorText(written < 0 ? errno : ENOSPC)));
            data += written;
            size -= written;
            m_written += static_cast<quint64>(written);
        }
        m_writeBehind.Written(m_written);
    }

    // Safe to call twice: the descriptor is -1 after the first call.
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // On disk, then in place, then its name on disk too (DurableFile.h).
    void CommitTo(const QString& target)
    {
        // The descriptor is closed before CommitFile takes the file. m_path is cleared only after
        // CommitFile returns, so on a failed commit the destructor still unlinks the temporary
        // file.
        Close();
        try {
            CommitFile(m_path, target);
        } catch (const EInOutError& error) {
            // Our side could not write: no fault of the archive.
            throw EZipWriteError(error.Message());
        }
        m_path.clear();
    }

private:
    QString m_path;
    int m_fd = -1;
    TWriteBehind m_writeBehind{-1};
    quint64 m_written = 0;
};

// Reports whole-archive and current-file percentages, in hundredths of a percent, each
// change once.
class TProgressReporter {
public:
    // Only a reference to the callback is kept, so the callback must outlive the reporter; every
    // use here is a local in the caller's frame.
    explicit TProgressReporter(const TZipProgress& progress) : m_progress(progress) {}

    // Both values are compared in hundredths. For example 33.337% becomes 3333, and the callback
    // gets 33.33; a call that changes neither value is dropped. With an empty callback nothing is
    // reported.
    void Report(double filePercent, double archivePercent)
    {
        const int file = Hundredths(filePercent);
        const int archive = Hundredths(archivePercent);
        if (!m_progress || (file == m_lastFile && archive == m_lastArchive))
            return;
        m_lastFile = file;
        m_lastArchive = archive;
        m_progress(file / 100.0, archive / 100.0);
    }
    // The share done of a total, in percent.
    static double Percent(quint64 done, quint64 total)
    {
        // done is clamped to total, and a zero total counts as complete. For example done 5 of
        // total 4 gives 100, and 0 of 0 also gives 100.
        return total > 0 ? 100.0 * static_cast<double>(std::min(done, total)) / static_cast<double>(total) : 100.0;
    }
    void Finish() { Report(100, 100); }

private:
    // Truncation, not rounding: 99.999% gives 9999, so 100% is shown only when the work is really
    // complete.
    static int Hundredths(double percent) { return static_cast<int>(std::clamp(percent, 0.0, 100.0) * 100.0); }

    const TZipProgress& m_progress;
    int m_lastFile = -1;
    int m_lastArchive = -1;
};

// A plain path names its file without regard to letter case, as on the Windows
// machines that share the product's folders ("Tarlom.reg" for "tarlom.reg"): the exact
// name when it exists, otherwise the first file of the folder, by name, that matches.
QFileInfo ExistingIgnoringCase(const QFileInfo& path)
{
    // Only the file name is matched without case; the folder part must exist as written. The
    // listing is sorted by name, so of "A.reg" and "a.REG" the first in that order wins. When
    // nothing matches, the path comes back unchanged, and add() drops it because it is not a file.
    if (path.exists())
        return path;
    const QString name = path.fileName();
    const QFileInfoList candidates = QDir(path.path()).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& candidate : candidates) {
        if (candidate.fileName().compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return path;
}

// A file to pack: its absolute path, the bare name it is stored under, and its modification time.
struct TSourceFile {
    QString path;
    QString name;
    QDateTime modified;
};

// The files that the masks stand for, in mask order (the matches of one mask by name),
// each file once; hidden files are left out.
std::vector<TSourceFile> ExpandMasks(const QStringList& masks)
{
    // seenPaths drops a file that two masks both match; seenNames, in lower case, catches two
    // different files of one name.
    std::vector<TSourceFile> files;
    QSet<QString> seenPaths;
    QSet<QString> seenNames;
    const auto add = [&](const QFileInfo& info) {
        if (!info.isFile() || IsHidden(info.fileName()))
            return;
        const QString path = info.absoluteFilePath();
        if (seenPaths.contains(path))
            return;
        // Entries are stored under bare names, so two files of one name cannot both go in.
        const QString nameKey = info.fileName().toLower();
        // The check ignores case. Two distinct files "A.txt" and "a.txt" are refused, while the
        // same path reached twice was already skipped above.
        if (seenNames.contains(nameKey))
            throw EZipError(QStringLiteral("%1: another file of the same name is already packed").arg(Shown(path)));
        seenPaths.insert(path);
        seenNames.insert(nameKey);
        files.push_back({path, info.fileName(), info.lastModified()});
    };

    for (const QString& mask : masks) {
        const QFileInfo maskInfo(mask);
        // A plain name adds the one file it names, case-insensitively, with no pattern matching.
        if (!HasWildcard(maskInfo.fileName())) {
            add(ExistingIgnoringCase(maskInfo));
            continue;
        }
        const QRegularExpression expression = MaskExpression(maskInfo.fileName());
        // The mask's folder part is used literally; only its file name is a pattern. Candidates
        // come sorted by name without regard to case, which gives the order within one mask.
        const QFileInfoList candidates =
            QDir(maskInfo.path()).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& candidate : candidates) {
            if (expression.match(candidate.fileName()).hasMatch())
                add(candidate);
        }
    }
    return files;
}

// One file entry to extract: libzip's index, its name without folders, its uncompressed size (0
// when libzip gave none), and its modification time, which counts only when hasModified is set.
struct TEntry {
    zip_uint64_t index = 0;
    QString bareName;
    qint64 size = 0;
    time_t modified = 0;
    bool hasModified = false;
    bool encrypted = false;
};

// The file entries of an archive whose bare names match the mask (all when empty).
std::vector<TEntry> MatchingEntries(zip_t* archive, const QString& archivePath, const QString& mask)
{
    // A negative count is libzip's error signal.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        ThrowArchiveError(archivePath, archive);
    const QRegularExpression expression = MaskExpression(mask.isEmpty() ? QStringLiteral("*") : mask);
    std::vector<TEntry> entries;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, i, ZIP_FL_ENC_GUESS, &stat) != 0)
            ThrowArchiveError(archivePath, archive);
        // Entries without a name cannot be matched or placed, so they are skipped.
        if ((stat.valid & ZIP_STAT_NAME) == 0 || stat.name == nullptr)
            continue;
        const QString name = QString::fromUtf8(stat.name);
        // A name ending in either separator is a folder entry and holds no data.
        if (name.endsWith(u'/') || name.endsWith(u'\\'))
            continue;  // a folder
        TEntry entry;
        entry.index = i;
        entry.bareName = BareName(name);
        if (!expression.match(entry.bareName).hasMatch())
            continue;
        entry.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? static_cast<qint64>(stat.size) : 0;
        entry.hasModified = (stat.valid & ZIP_STAT_MTIME) != 0;
        entry.modified = stat.mtime;
        entry.encrypted = IsEncrypted(stat);
        entries.push_back(entry);
    }
    return entries;
}

// A bare name that is a plain file name of the folder itself.
bool IsSafeBareName(const QString& name)
{
    // BareName has already removed every separator, so "." or ".." would name the folder itself or
    // its parent. An embedded NUL would cut the path short once it is encoded for the system call.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(QChar(0));
}

}  // namespace

// Shared between the caller's thread and the worker: everything below the mutex is read or written
// under it, except the atomics.
struct TZipPacker::TState {
    QString archivePath;
    QStringList masks;

    // A file announced by Follow: since is the realtime clock at the call, complete is set by
    // Complete, and input is set by the worker only while it packs the file. This lets Complete
    // and the destructor reach the live TGrowingFile under the mutex.
    struct TFollowed {
        QString path;
        timespec since{};                // when it was announced
        bool complete = false;
        TGrowingFile* input = nullptr;   // while it is being packed
    };
    std::mutex mutex;
    std::condition_variable changed;
    // A deque, so the references Work takes to its elements stay valid while Follow pushes more at
    // the back.
    std::deque<TFollowed> followed;
    // Index of the next followed file the worker has not yet taken.
    size_t nextFollowed = 0;
    // Set by Finish: once the worker reaches nextFollowed == followed.size(), it ends.
    bool noMore = false;
    bool ended = false;                 // the writing has ended, well or not
    // Atomic because the packing progress callback reads it without the mutex.
    std::atomic<bool> abandoned{false};
    // The worker's exception, if any; Finish rethrows it on the caller's thread.
    std::exception_ptr error;
    // The finished archive, handed from the worker to Finish only after success.
    std::unique_ptr<TTempPath> temp;
    // One record per packed file, in packing order; ZipCheckArchive reads the archive back against
    // these records.
    std::vector<TZipWritten> written;

    // For the progress: bytes packed of all files and of the current one.
    std::atomic<quint64> productBytes{0};
    // packed, fileDone and fileSize are written by the worker and read by Finish's polling loop
    // without the mutex.
    std::atomic<quint64> packed{0};
    std::atomic<quint64> fileDone{0};
    std::atomic<quint64> fileSize{0};

    void Work();
    int OpenWhenThere(TFollowed& file);
};

// Polls every 10 ms until a file of the path exists and was modified no earlier than 50 ms before
// the announcement. For example, announced at 12.345678901 s gives 12345 − 50 = 12295 ms; a file
// modified at 12.300 s is taken, one at 12.290 s is not unless the file is already complete. It
// returns a descriptor the caller must close. It throws EAbort when abandoned, and EZipError on an
// open error other than ENOENT or when the file was completed but no longer exists.
int TZipPacker::TState::OpenWhenThere(TFollowed& file)
{
    // The writer makes the file (or empties a file of that name) when it begins; until
    // then there is nothing to read. A file of the name that it has not written since
    // it was announced is an old one: its bytes are not this backup's. (Writes take the
    // file system's coarse clock, a few milliseconds behind.)
    const qint64 since = qint64{file.since.tv_sec} * 1000 + file.since.tv_nsec / 1000000 - 50;
    for (;;) {
        const int fd = ::open(QFile::encodeName(file.path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat info {};
            // If fstat fails, the file is not taken here; it falls through to the check on
            // complete.
            if (::fstat(fd, &info) == 0 && qint64{info.st_mtim.tv_sec} * 1000 + info.st_mtim.tv_nsec / 1000000 >= since)
                return fd;
            // complete is read under the mutex because Complete sets it from the caller's thread.
            const std::lock_guard lock(mutex);
            if (file.complete)
                return fd;   // finished, on a clock too coarse to tell: its content is checked
            ::close(fd);
        } else if (errno != ENOENT) {
            throw EZipError(QStringLiteral("%1: %2").arg(Shown(file.path), SystemErrorText(errno)));
        }
        std::unique_lock lock(mutex);
        // Checked on each pass, so the destructor can stop a wait for a file that never appears.
        if (abandoned)
            throw EAbort();
        if (file.complete && !QFileInfo::exists(file.path))
            throw EZipError(QStringLiteral("%1: %2").arg(Shown(file.path), SystemErrorText(ENOENT)));
        // The wait is bounded because the file's appearance sends no notification; only Complete
        // and the destructor notify.
        changed.wait_for(lock, std::chrono::milliseconds(10));
    }
}

// Runs on the packer's thread. The masked files are packed first, then the followed files in the
// order they were announced. The result or the exception is left in the state, and ended is always
// set at the end.
void TZipPacker::TState::Work()
{
    try {
        // Lower-case names of the masked files are kept, so a followed file of the same name is
        // refused.
        const std::vector<TSourceFile> files = ExpandMasks(masks);
        QSet<QString> names;
        quint64 bytes = 0;
        for (const TSourceFile& file : files) {
            names.insert(file.name.toLower());
            bytes += static_cast<quint64>(QFileInfo(file.path).size());
        }
        // Sizes as they are at this moment; a file that changes later only skews the percentage,
        // and Percent clamps it.
        productBytes = bytes;
        // Held in a local unique_ptr, so a throw anywhere unlinks the unfinished archive. Only
        // full success moves it into temp.
        auto archive = std::make_unique<TTempPath>(archivePath);
        TZipArchiveWriter writer(archive->Fd());
        quint64 before = 0;
        // The writer calls this with bytes done in the current file. Throwing EAbort from inside
        // the writer's call is how the destructor cuts a long file short.
        const auto progress = [&](quint64 done) {
            if (abandoned)
                throw EAbort();
            packed = before + done;
            fileDone = done;
        };
        for (const TSourceFile& file : files) {
            fileSize = static_cast<quint64>(QFileInfo(file.path).size());
            written.push_back(writer.Add({file.path, file.name, file.modified}, progress));
            before += written.back().size;
        }
        for (;;) {
            TFollowed* next = nullptr;
            {
                std::unique_lock lock(mutex);
                // abandoned is checked first, so a destructor wins over files still waiting.
                changed.wait(lock, [&] { return abandoned || nextFollowed < followed.size() || noMore; });
                if (abandoned)
                    throw EAbort();
                // noMore is set and every announced file is taken: the followed part is over.
                if (nextFollowed == followed.size())
                    break;
                // The pointer stays valid after the lock is released because the deque only grows
                // at its back.
                next = &followed[nextFollowed++];
            }
            const QString name = BareName(next->path);
            // A followed file whose bare name is already packed, whether a masked file or an
            // earlier followed one, is refused; names are compared in lower case.
            if (names.contains(name.toLower()))
                throw EZipError(QStringLiteral("%1: egy ugyanilyen nevű állomány már az archívumban van").arg(Shown(next->path)));
            names.insert(name.toLower());

            const int fd = OpenWhenThere(*next);
            // Locals are destroyed in reverse order: forget first clears the published pointer,
            // then input goes, and only then is the descriptor closed.
            struct TClose {
                int fd;
                ~TClose() { ::close(fd); }
            } close{fd};
            TGrowingFile input(fd);
            {
                // The input is published under the mutex. A Complete that came before this saw a
                // null input, so its End is applied here instead.
                const std::lock_guard lock(mutex);
                next->input = &input;
                if (next->complete)
                    input.End();
            }
            struct TForget {
                TState& state;
                TFollowed& file;
                ~TForget()
                {
                    const std::lock_guard lock(state.mutex);
                    file.input = nullptr;
                }
            } forget{*this, *next};
            // A growing file's size is not known in advance. fileSize follows the larger of the
            // bytes read and the file's current size.
            fileSize = 0;
            written.push_back(writer.AddGrowing(next->path, name, input, [&](quint64 done) {
                fileSize = std::max(done, input.Size());
                progress(done);
            }));
            before += written.back().size;
        }
        // An archive with no file at all is refused rather than written.
        if (written.empty())
            throw EZipError(QStringLiteral("%1: no files to pack").arg(Shown(archivePath)));
        writer.Finish();
        archive->Close();
        const std::lock_guard lock(mutex);
        temp = std::move(archive);
    } catch (...) {
        const std::lock_guard lock(mutex);
        error = std::current_exception();
    }
    // Set on both paths, and all waiters are woken, so Finish's polling loop always ends.
    const std::lock_guard lock(mutex);
    ended = true;
    changed.notify_all();
}

// The worker starts packing the masked files at once, while the caller may still announce files
// with Follow.
TZipPacker::TZipPacker(const QString& archivePath, const QStringList& fileMasks) : m_state(std::make_unique<TState>())
{
    m_state->archivePath = archivePath;
    m_state->masks = fileMasks;
    m_thread = std::thread([state = m_state.get()] { state->Work(); });
}

// After Finish has joined the thread, the destructor has nothing to stop. Otherwise it sets
// abandoned, abandons every growing read in progress, wakes all waits and joins. The unfinished
// archive is unlinked by its owner's destructor on the way out of Work.
TZipPacker::~TZipPacker()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->abandoned = true;
        for (TState::TFollowed& file : m_state->followed) {
            if (file.input != nullptr)
                file.input->Abandon();
        }
        m_state->changed.notify_all();
    }
    m_thread.join();
}

// The stamp is taken on the realtime clock because OpenWhenThere compares it with the file's
// modification time.
void TZipPacker::Follow(const QString& path)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::lock_guard lock(m_state->mutex);
    m_state->followed.push_back({path, now});
    m_state->changed.notify_all();
}

// Every followed entry with this path is marked. An entry being packed has its input ended at
// once; one not yet opened is ended by Work when it opens it. A path never announced changes
// nothing.
void TZipPacker::Complete(const QString& path)
{
    const std::lock_guard lock(m_state->mutex);
    for (TState::TFollowed& file : m_state->followed) {
        if (file.path == path) {
            file.complete = true;
            if (file.input != nullptr)
                file.input->End();
        }
    }
    m_state->changed.notify_all();
}

// Must come after every Follow. It blocks until the worker ends, then checks the archive and puts
// it in the target's place; the target stays unchanged if anything throws.
void TZipPacker::Finish(const TZipProgress& progress)
{
    TState& state = *m_state;
    // The bar covers the packing and the reading back; reading costs a fraction.
    constexpr double kCheckShare = 0.1;
    TProgressReporter reporter(progress);
    const auto percent = &TProgressReporter::Percent;
    reporter.Report(0, 0);

    // Followed files are counted at their size now. A file that is still growing or not yet
    // created counts smaller, or as 0, so the bar may run ahead.
    quint64 followedBytes = 0;
    {
        const std::lock_guard lock(state.mutex);
        state.noMore = true;
        for (const TState::TFollowed& file : state.followed)
            followedBytes += static_cast<quint64>(QFileInfo(file.path).size());
        state.changed.notify_all();
    }
    // What is still to pack; the writing goes on on the packer's own thread.
    for (;;) {
        {
            std::unique_lock lock(state.mutex);
            // Progress is sampled every 25 ms until the worker sets ended.
            if (state.changed.wait_for(lock, std::chrono::milliseconds(25), [&] { return state.ended; }))
                break;
        }
        reporter.Report(percent(state.fileDone, state.fileSize),
                        (1.0 - kCheckShare) * percent(state.packed, state.productBytes + followedBytes));
    }
    // ended is set last in Work, so the join returns promptly. A stored error is rethrown before
    // temp is touched; temp is set only on success.
    m_thread.join();
    if (state.error)
        std::rethrow_exception(state.error);

    // The hook sees the archive after it is written and before it is checked.
    if (g_writtenHook)
        g_writtenHook(state.temp->Path());
    // Only an archive that reads back whole takes the target's place.
    ZipCheckArchive(state.temp->Path(), state.written, [&](quint64 fileDone, quint64 fileSize, quint64 done, quint64 total) {
        reporter.Report(percent(fileDone, fileSize), 100.0 * (1.0 - kCheckShare) + kCheckShare * percent(done, total));
    });
    // Reached only after the check passes; a failed check leaves temp owned by the state, and the
    // file is unlinked when the packer is destroyed.
    state.temp->CommitTo(state.archivePath);
    reporter.Finish();
}

// Packing with no followed files: Finish ends the followed part as soon as the masked files are
// done.
void ZipCreate(const QString& archivePath, const QStringList& fileMasks, const TZipProgress& progress)
{
    TZipPacker packer(archivePath, fileMasks);
    packer.Finish(progress);
}

void SetZipWrittenHookForTesting(std::function<void(const QString&)> hook)
{
    g_writtenHook = std::move(hook);
}

// Returns full stored names, folders included, of the file entries whose bare name matches the
// mask; folder entries are left out. An empty mask lists them all.
QStringList ZipListEntries(const QString& archivePath, const QString& mask)
{
    const TZipHandle archive = OpenArchive(archivePath, ZIP_RDONLY);
    const QRegularExpression expression = MaskExpression(mask.isEmpty() ? QStringLiteral("*") : mask);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        ThrowArchiveError(archivePath, archive.get());
    QStringList names;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* raw = zip_get_name(archive.get(), i, ZIP_FL_ENC_GUESS);
        if (raw == nullptr)
            ThrowArchiveError(archivePath, archive.get());
        const QString name = QString::fromUtf8(raw);
        if (name.endsWith(u'/') || name.endsWith(u'\\'))
            continue;
        if (expression.match(BareName(name)).hasMatch())
            names.append(name);
    }
    return names;
}

// Entries are extracted without their folders, straight into folder; each one goes through a
// temporary file and replaces a file of its name. Returns the target paths written, each once.
QStringList ZipExtract(const QString& archivePath, const QString& folder, const QString& mask,
                       const TZipProgress& progress, const QString& password)
{
    const TZipHandle archive = OpenArchive(archivePath, ZIP_RDONLY);
    const std::vector<TEntry> entries = MatchingEntries(archive.get(), archivePath, mask);
    // The password is tried on every encrypted entry first: one that does not open
    // them all leaves the folder as it was.
    for (const TEntry& entry : entries) {
        // Each encrypted entry is opened and closed again at once. A missing or wrong password
        // throws here, before any folder is created or any file is written.
        if (entry.encrypted)
            OpenEntry(archive.get(), archivePath, entry.index, password);
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw EZipWriteError(QStringLiteral("%1: a mappa nem hozható létre").arg(Shown(folder)));

    // The total comes from the header sizes, which drive the archive percentage.
    qint64 total = 0;
    for (const TEntry& entry : entries)
        total += entry.size;
    TProgressReporter reporter(progress);
    reporter.Report(0, 0);

    QStringList written;
    qint64 done = 0;
    std::vector<char> buffer(static_cast<size_t>(kCopyChunk));
    for (const TEntry& entry : entries) {
        // Stored folders are dropped: every file lands directly in the folder, and a
        // name that is no plain file name there ("..", "") is not written at all.
        if (!IsSafeBareName(entry.bareName))
            continue;
        const QString target = QDir(folder).absoluteFilePath(entry.bareName);

        // The temporary file is created before the entry is opened, so a failure from either one
        // unlinks it.
        TTempPath temp(target);
        const TZipFileHandle file = OpenEntry(archive.get(), archivePath, entry.index, password);
        qint64 fileDone = 0;
        for (;;) {
            const zip_int64_t read = zip_fread(file.get(), buffer.data(), buffer.size());
            if (read < 0)
                throw EZipError(QStringLiteral("%1: %2: %3")
                                    .arg(Shown(archivePath), entry.bareName,
                                         ZipReason(zip_error_code_zip(zip_file_get_error(file.get())), zip_file_strerror(file.get()))));
            if (read == 0)
                break;
            temp.Write(buffer.data(), read);
            fileDone += read;
            done += read;
            reporter.Report(TProgressReporter::Percent(static_cast<quint64>(fileDone), static_cast<quint64>(entry.size)),
                            TProgressReporter::Percent(static_cast<quint64>(done), static_cast<quint64>(total)));
        }
        // The file is committed first, then its modification time is set from the entry; the
        // access time is left as it is (UTIME_OMIT).
        temp.CommitTo(target);
        if (entry.hasModified) {
            const timespec times[2] = {{0, UTIME_OMIT}, {entry.modified, 0}};
            ::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), times, 0);
        }
        // Two entries with the same bare name in different stored folders both land on one target:
        // the later one wins, and the path is listed once.
        if (!written.contains(target))
            written.append(target);
    }
    reporter.Finish();
    return written;
}

bool ZipIsEncrypted(const QString& archivePath)
{
    // An archive counts as encrypted when any of its file entries is encrypted; folder entries are
    // not counted.
    const TZipHandle archive = OpenArchive(archivePath, ZIP_RDONLY);
    for (const TEntry& entry : MatchingEntries(archive.get(), archivePath, QString())) {
        if (entry.encrypted)
            return true;
    }
    return false;
}

// Lists every non-folder entry with its full stored name, its size (0 when libzip gave none) and
// whether it is encrypted.
std::vector<TZipEntryInfo> ZipEntryInfos(const QString& archivePath)
{
    const TZipHandle archive = OpenArchive(archivePath, ZIP_RDONLY);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        ThrowArchiveError(archivePath, archive.get());
    std::vector<TZipEntryInfo> infos;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), i, ZIP_FL_ENC_GUESS, &stat) != 0)
            ThrowArchiveError(archivePath, archive.get());
        TZipEntryInfo info;
        info.name = stat.name != nullptr ? QString::fromUtf8(stat.name) : QString();
        if (info.name.endsWith(u'/'))
            continue;
        info.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? static_cast<qint64>(stat.size) : 0;
        info.encrypted = IsEncrypted(stat);
        infos.push_back(info);
    }
    return infos;
}

// Reads every file entry in full, recording in each test its first headBytes bytes and a per-entry
// error text. Only a password problem aborts the whole test; any other entry failure is recorded
// and the next entry is tried.
std::vector<TZipEntryTest> ZipTestEntries(const QString& archivePath, const QString& password, qsizetype headBytes)
{
    // The local headers are compared with the central directory as well.
    const TZipHandle archive = OpenArchive(archivePath, ZIP_RDONLY | ZIP_CHECKCONS);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        ThrowArchiveError(archivePath, archive.get());
    std::vector<TZipEntryTest> tests;
    std::vector<char> buffer(static_cast<size_t>(kCopyChunk));
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), i, ZIP_FL_ENC_GUESS, &stat) != 0)
            ThrowArchiveError(archivePath, archive.get());
        TZipEntryTest test;
        test.name = stat.name != nullptr ? QString::fromUtf8(stat.name) : QString();
        test.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? static_cast<qint64>(stat.size) : 0;
        test.encrypted = IsEncrypted(stat);
        if (test.name.endsWith(u'/'))
            continue;  // a folder: nothing to read
        try {
            const TZipFileHandle file = OpenEntry(archive.get(), archivePath, i, password);
            qint64 read = 0;
            uLong crc = crc32(0, nullptr, 0);
            for (;;) {
                const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
                if (n < 0) {
                    test.error = ZipReason(zip_error_code_zip(zip_file_get_error(file.get())), zip_file_strerror(file.get()));
                    break;
                }
                if (n == 0)
                    break;
                // Only the bytes still missing from the head are appended. For example, with
                // headBytes 10 the first 256 KiB read adds 10 bytes and later reads add none.
                if (test.head.size() < headBytes)
                    test.head.append(buffer.data(), std::min<qsizetype>(headBytes - test.head.size(), n));
                crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
                read += n;
            }
            // AES entries of the second form carry no CRC: their authentication code
            // stands for it, and libzip has checked that.
            const bool crcKnown = (stat.valid & ZIP_STAT_CRC) != 0 && !(test.encrypted && stat.crc == 0);
            // A size mismatch is reported before a CRC mismatch; only one error is kept per entry.
            if (test.error.isEmpty() && read != test.size)
                test.error = QStringLiteral("a kibontott adat mérete (%1 bájt) eltér a fejlécben állótól (%2 bájt)").arg(read).arg(test.size);
            else if (test.error.isEmpty() && crcKnown && static_cast<quint32>(crc) != stat.crc)
                test.error = ZipReason(ZIP_ER_CRC, "");
        } catch (const EZipPassword&) {
            // A password that is missing or wrong applies to the whole archive, so it stops the
            // test rather than marking entries.
            throw;
        } catch (const EZipError& error) {
            test.error = error.Message();
        }
        tests.push_back(std::move(test));
    }
    return tests;
}

namespace {

// Hands the caller's callback and the last percent reported to libzip's C progress callback.
struct TCopyProgress {
    const std::function<void(int)>* progress = nullptr;
    int last = -1;
};

// libzip reports a fraction from 0 to 1; it is passed on as whole percents, each one once. For
// example, 0.4567 gives 45.
void CopyProgressCallback(zip_t*, double done, void* state)
{
    auto* copy = static_cast<TCopyProgress*>(state);
    const int percent = static_cast<int>(std::clamp(done, 0.0, 1.0) * 100.0);
    if (percent != copy->last && copy->progress != nullptr && *copy->progress) {
        copy->last = percent;
        (*copy->progress)(percent);
    }
}

}  // namespace

// Makes a new archive at target holding every entry of the source, encrypted with AES-256 under
// the password and with its compressed data copied unchanged. The copy is kept only once it reads
// back with the password and its entries match the source in count, order, name and size.
void ZipWriteEncryptedCopy(const QString& sourceArchive, const QString& target, const QString& password,
                           const std::function<void(int percent)>& progress)
{
    if (password.isEmpty())
        throw EZipError(QStringLiteral("%1: a titkosításhoz jelszó kell").arg(Shown(target)));
    const QByteArray secret = PasswordBytes(password);
    const TZipHandle source = OpenArchive(sourceArchive, ZIP_RDONLY | ZIP_CHECKCONS);
    const zip_int64_t count = zip_get_num_entries(source.get(), 0);
    if (count < 0)
        ThrowArchiveError(sourceArchive, source.get());

    struct TRemove {
        QByteArray path;
        bool keep = false;
        ~TRemove()
        {
            if (!keep)
                ::unlink(path.constData());
        }
    } remove{QFile::encodeName(target)};
    int code = 0;
    // ZIP_EXCL makes libzip refuse a target that already exists; that case is reported as the
    // system's EEXIST text.
    zip_t* opened = zip_open(remove.path.constData(), ZIP_CREATE | ZIP_EXCL, &code);
    if (opened == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = code == ZIP_ER_EXISTS ? SystemErrorText(EEXIST) : QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw EZipWriteError(QStringLiteral("%1: %2").arg(Shown(target), reason));
    }
    TZipHandle copy(opened);
    struct TExpected {
        QString name;
        qint64 size;
        quint32 crc;
    };
    std::vector<TExpected> expected;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(source.get(), i, ZIP_FL_ENC_GUESS, &stat) != 0 || stat.name == nullptr)
            ThrowArchiveError(sourceArchive, source.get());
        if (IsEncrypted(stat))
            throw EZipError(QStringLiteral("%1: %2: a bejegyzés már titkosított").arg(Shown(sourceArchive), QString::fromUtf8(stat.name)));
        // The packed data go over as they are: no second packing of gigabytes.
        zip_source_t* data = zip_source_zip(copy.get(), source.get(), i, ZIP_FL_COMPRESSED, 0, -1);
        if (data == nullptr)
            ThrowArchiveError(target, copy.get());
        const zip_int64_t index = zip_file_add(copy.get(), stat.name, data, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            // zip_file_add did not take ownership of the source on failure, so it is freed here.
            zip_source_free(data);
            ThrowArchiveError(target, copy.get());
        }
        const auto at = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(copy.get(), at, static_cast<zip_int32_t>(stat.comp_method), 0) != 0 ||
            ((stat.valid & ZIP_STAT_MTIME) != 0 && zip_file_set_mtime(copy.get(), at, stat.mtime, 0) != 0) ||
            zip_file_set_encryption(copy.get(), at, ZIP_EM_AES_256, secret.constData()) != 0)
            ThrowArchiveError(target, copy.get());
        // Recorded in source order, which is the order the copy's entries are read back in.
        expected.push_back({QString::fromUtf8(stat.name), static_cast<qint64>(stat.size), stat.crc});
    }
    TCopyProgress state{&progress};
    // libzip calls back at every 0.1% step while zip_close writes the archive; state stays alive
    // until zip_close returns.
    zip_register_progress_callback_with_state(copy.get(), 0.001, &CopyProgressCallback, nullptr, &state);
    // zip_close writes the archive. On success it also frees the handle, hence the release below;
    // on failure copy still owns it and discards it.
    if (zip_close(copy.get()) != 0) {
        throw EZipWriteError(QStringLiteral("%1: %2").arg(Shown(target), QString::fromLocal8Bit(zip_strerror(copy.get()))));
    }
    (void)copy.release();

    // What takes the archive's place must open with the password and hold the same.
    const std::vector<TZipEntryTest> tests = ZipTestEntries(target, password);
    // The count is compared first, then each entry's read error, then its name and size at the
    // same position.
    if (tests.size() != expected.size())
        throw EZipError(QStringLiteral("A(z) %1 titkosított másolata nem az eredeti bejegyzéseit tartalmazza.").arg(Shown(sourceArchive)));
    for (size_t i = 0; i < tests.size(); ++i) {
        if (!tests[i].error.isEmpty())
            throw EZipError(QStringLiteral("A(z) %1 titkosított másolatának ellenőrzése hibát talált: %2: %3")
                                .arg(Shown(target), tests[i].name, tests[i].error));
        if (tests[i].name != expected[i].name || tests[i].size != expected[i].size)
            throw EZipError(QStringLiteral("A(z) %1 titkosított másolata nem az eredeti bejegyzéseit tartalmazza.").arg(Shown(sourceArchive)));
    }
    // The final 100% is sent when libzip's own callbacks stopped short of it.
    if (progress && state.last != 100)
        progress(100);
    // Only now, with the copy written and checked, is the target kept; every earlier throw unlinks
    // it.
    remove.keep = true;
}
