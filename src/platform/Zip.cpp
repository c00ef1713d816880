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

constexpr qint64 kCopyChunk = 256 * 1024;

std::function<void(const QString&)> g_writtenHook;

QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

struct TZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using TZipHandle = std::unique_ptr<zip_t, TZipDiscard>;

struct TZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using TZipFileHandle = std::unique_ptr<zip_file_t, TZipFileClose>;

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

[[noreturn]] void ThrowArchiveError(const QString& path, zip_t* archive)
{
    throw EZipError(QStringLiteral("%1: %2").arg(Shown(path), QString::fromLocal8Bit(zip_strerror(archive))));
}

// A Windows file mask: "*" any run of characters, "?" any one character, everything
// else literal, compared without regard to case.
QRegularExpression MaskExpression(const QString& mask)
{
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
    return name.contains(u'*') || name.contains(u'?');
}

bool IsHidden(const QString& fileName)
{
    return fileName.startsWith(u'.');
}

// The part of an entry name after its last folder separator ("/" or "\").
QString BareName(const QString& entryName)
{
    const qsizetype slash = std::max(entryName.lastIndexOf(u'/'), entryName.lastIndexOf(u'\\'));
    return entryName.mid(slash + 1);
}

// A name of a new file beside a target, created empty with the usual permissions;
// removed again unless it was renamed over the target.
class TTempPath {
public:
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
                m_writeBehind = TWriteBehind(fd);
                return;
            }
            if (errno != EEXIST)
                break;
        }
        throw EZipError(QStringLiteral("%1: %2").arg(Shown(target), SystemErrorText(errno)));
    }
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

    void Write(const char* data, qint64 size)
    {
        while (size > 0) {
            const ssize_t written = ::write(m_fd, data, static_cast<size_t>(size));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw EZipError(QStringLiteral("%1: %2").arg(Shown(m_path), SystemErrorText(errno)));
            data += written;
            size -= written;
            m_written += static_cast<quint64>(written);
        }
        m_writeBehind.Written(m_written);
    }

    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // On disk, then in place, then its name on disk too (DurableFile.h).
    void CommitTo(const QString& target)
    {
        Close();
        try {
            CommitFile(m_path, target);
        } catch (const EInOutError& error) {
            throw EZipError(error.Message());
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
    explicit TProgressReporter(const TZipProgress& progress) : m_progress(progress) {}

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
        return total > 0 ? 100.0 * static_cast<double>(std::min(done, total)) / static_cast<double>(total) : 100.0;
    }
    void Finish() { Report(100, 100); }

private:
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

struct TSourceFile {
    QString path;
    QString name;
    QDateTime modified;
};

// The files that the masks stand for, in mask order (the matches of one mask by name),
// each file once; hidden files are left out.
std::vector<TSourceFile> ExpandMasks(const QStringList& masks)
{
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
        if (seenNames.contains(nameKey))
            throw EZipError(QStringLiteral("%1: another file of the same name is already packed").arg(Shown(path)));
        seenPaths.insert(path);
        seenNames.insert(nameKey);
        files.push_back({path, info.fileName(), info.lastModified()});
    };

    for (const QString& mask : masks) {
        const QFileInfo maskInfo(mask);
        if (!HasWildcard(maskInfo.fileName())) {
            add(ExistingIgnoringCase(maskInfo));
            continue;
        }
        const QRegularExpression expression = MaskExpression(maskInfo.fileName());
        const QFileInfoList candidates =
            QDir(maskInfo.path()).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& candidate : candidates) {
            if (expression.match(candidate.fileName()).hasMatch())
                add(candidate);
        }
    }
    return files;
}

struct TEntry {
    zip_uint64_t index = 0;
    QString bareName;
    qint64 size = 0;
    time_t modified = 0;
    bool hasModified = false;
};

// The file entries of an archive whose bare names match the mask (all when empty).
std::vector<TEntry> MatchingEntries(zip_t* archive, const QString& archivePath, const QString& mask)
{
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
        if ((stat.valid & ZIP_STAT_NAME) == 0 || stat.name == nullptr)
            continue;
        const QString name = QString::fromUtf8(stat.name);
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
        entries.push_back(entry);
    }
    return entries;
}

// A bare name that is a plain file name of the folder itself.
bool IsSafeBareName(const QString& name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(QChar(0));
}

}  // namespace

struct TZipPacker::TState {
    QString archivePath;
    QStringList masks;

    struct TFollowed {
        QString path;
        timespec since{};                // when it was announced
        bool complete = false;
        TGrowingFile* input = nullptr;   // while it is being packed
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<TFollowed> followed;
    size_t nextFollowed = 0;
    bool noMore = false;
    bool ended = false;                 // the writing has ended, well or not
    std::atomic<bool> abandoned{false};
    std::exception_ptr error;
    std::unique_ptr<TTempPath> temp;
    std::vector<TZipWritten> written;

    // For the progress: bytes packed of all files and of the current one.
    std::atomic<quint64> productBytes{0};
    std::atomic<quint64> packed{0};
    std::atomic<quint64> fileDone{0};
    std::atomic<quint64> fileSize{0};

    void Work();
    int OpenWhenThere(TFollowed& file);
};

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
            if (::fstat(fd, &info) == 0 && qint64{info.st_mtim.tv_sec} * 1000 + info.st_mtim.tv_nsec / 1000000 >= since)
                return fd;
            const std::lock_guard lock(mutex);
            if (file.complete)
                return fd;   // finished, on a clock too coarse to tell: its content is checked
            ::close(fd);
        } else if (errno != ENOENT) {
            throw EZipError(QStringLiteral("%1: %2").arg(Shown(file.path), SystemErrorText(errno)));
        }
        std::unique_lock lock(mutex);
        if (abandoned)
            throw EAbort();
        if (file.complete && !QFileInfo::exists(file.path))
            throw EZipError(QStringLiteral("%1: %2").arg(Shown(file.path), SystemErrorText(ENOENT)));
        changed.wait_for(lock, std::chrono::milliseconds(10));
    }
}

void TZipPacker::TState::Work()
{
    try {
        const std::vector<TSourceFile> files = ExpandMasks(masks);
        QSet<QString> names;
        quint64 bytes = 0;
        for (const TSourceFile& file : files) {
            names.insert(file.name.toLower());
            bytes += static_cast<quint64>(QFileInfo(file.path).size());
        }
        productBytes = bytes;
        auto archive = std::make_unique<TTempPath>(archivePath);
        TZipArchiveWriter writer(archive->Fd());
        quint64 before = 0;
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
                changed.wait(lock, [&] { return abandoned || nextFollowed < followed.size() || noMore; });
                if (abandoned)
                    throw EAbort();
                if (nextFollowed == followed.size())
                    break;
                next = &followed[nextFollowed++];
            }
            const QString name = BareName(next->path);
            if (names.contains(name.toLower()))
                throw EZipError(QStringLiteral("%1: egy ugyanilyen nevű állomány már az archívumban van").arg(Shown(next->path)));
            names.insert(name.toLower());

            const int fd = OpenWhenThere(*next);
            struct TClose {
                int fd;
                ~TClose() { ::close(fd); }
            } close{fd};
            TGrowingFile input(fd);
            {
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
            fileSize = 0;
            written.push_back(writer.AddGrowing(next->path, name, input, [&](quint64 done) {
                fileSize = std::max(done, input.Size());
                progress(done);
            }));
            before += written.back().size;
        }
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
    const std::lock_guard lock(mutex);
    ended = true;
    changed.notify_all();
}

TZipPacker::TZipPacker(const QString& archivePath, const QStringList& fileMasks) : m_state(std::make_unique<TState>())
{
    m_state->archivePath = archivePath;
    m_state->masks = fileMasks;
    m_thread = std::thread([state = m_state.get()] { state->Work(); });
}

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

void TZipPacker::Follow(const QString& path)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::lock_guard lock(m_state->mutex);
    m_state->followed.push_back({path, now});
    m_state->changed.notify_all();
}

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

void TZipPacker::Finish(const TZipProgress& progress)
{
    TState& state = *m_state;
    // The bar covers the packing and the reading back; reading costs a fraction.
    constexpr double kCheckShare = 0.1;
    TProgressReporter reporter(progress);
    const auto percent = &TProgressReporter::Percent;
    reporter.Report(0, 0);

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
            if (state.changed.wait_for(lock, std::chrono::milliseconds(25), [&] { return state.ended; }))
                break;
        }
        reporter.Report(percent(state.fileDone, state.fileSize),
                        (1.0 - kCheckShare) * percent(state.packed, state.productBytes + followedBytes));
    }
    m_thread.join();
    if (state.error)
        std::rethrow_exception(state.error);

    if (g_writtenHook)
        g_writtenHook(state.temp->Path());
    // Only an archive that reads back whole takes the target's place.
    ZipCheckArchive(state.temp->Path(), state.written, [&](quint64 fileDone, quint64 fileSize, quint64 done, quint64 total) {
        reporter.Report(percent(fileDone, fileSize), 100.0 * (1.0 - kCheckShare) + kCheckShare * percent(done, total));
    });
    state.temp->CommitTo(state.archivePath);
    reporter.Finish();
}

void ZipCreate(const QString& archivePath, const QStringList& fileMasks, const TZipProgress& progress)
{
    TZipPacker packer(archivePath, fileMasks);
    packer.Finish(progress);
}

void SetZipWrittenHookForTesting(std::function<void(const QString&)> hook)
{
    g_writtenHook = std::move(hook);
}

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

QStringList ZipExtract(const QString& archivePath, const QString& folder, const QString& mask,
                       const TZipProgress& progress)
{
    const TZipHandle archive = OpenArchive(archivePath, ZIP_RDONLY);
    const std::vector<TEntry> entries = MatchingEntries(archive.get(), archivePath, mask);
    if (!QDir().mkpath(folder))
        throw EZipError(QStringLiteral("%1: the folder cannot be created").arg(Shown(folder)));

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

        TTempPath temp(target);
        const TZipFileHandle file(zip_fopen_index(archive.get(), entry.index, 0));
        if (!file)
            ThrowArchiveError(archivePath, archive.get());
        qint64 fileDone = 0;
        for (;;) {
            const zip_int64_t read = zip_fread(file.get(), buffer.data(), buffer.size());
            if (read < 0)
                throw EZipError(QStringLiteral("%1: %2: %3")
                                    .arg(Shown(archivePath), entry.bareName, QString::fromLocal8Bit(zip_file_strerror(file.get()))));
            if (read == 0)
                break;
            temp.Write(buffer.data(), read);
            fileDone += read;
            done += read;
            reporter.Report(TProgressReporter::Percent(static_cast<quint64>(fileDone), static_cast<quint64>(entry.size)),
                            TProgressReporter::Percent(static_cast<quint64>(done), static_cast<quint64>(total)));
        }
        temp.CommitTo(target);
        if (entry.hasModified) {
            const timespec times[2] = {{0, UTIME_OMIT}, {entry.modified, 0}};
            ::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), times, 0);
        }
        if (!written.contains(target))
            written.append(target);
    }
    reporter.Finish();
    return written;
}
