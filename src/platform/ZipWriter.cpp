/*
 * Writes ZIP archives by hand and checks them with libzip. For each entry a local header is
 * appended, the file is deflated through TParallelDeflate straight into the buffered
 * TArchiveOutput, and the header is then rewritten in place with the CRC and sizes. A
 * TZipArchiveWriter keeps every entry's record in its TState, so each Add or AddGrowing must come
 * before the single Finish, which writes the central directory and end records from them.
 * ZipWriteArchive drives that sequence for a list of files, and ZipCheckArchive reopens the result
 * and compares every entry with what the writer returned.
 */
#include "platform/ZipWriter.h"

#include "platform/WriteBehind.h"
#include "platform/Zip.h"

#include <QDir>
#include <QFile>

#include <libdeflate.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint32 kLocalHeaderSignature = 0x04034b50;
constexpr quint32 kCentralHeaderSignature = 0x02014b50;
constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint16 kZip64ExtraId = 0x0001;
constexpr quint16 kTimeExtraId = 0x5455;    // "UT": the modification time in UTC
constexpr quint16 kMethodDeflate = 8;
constexpr quint16 kVersionDefault = 20;     // 2.0: Deflate
constexpr quint16 kVersionZip64 = 45;
constexpr quint16 kMadeByUnix = 3 << 8;
constexpr quint16 kFlagUtf8 = 1 << 11;
// All-ones 32- and 16-bit fields tell a reader that the real value stands in a ZIP64 field.
constexpr quint32 kFull32 = 0xFFFFFFFFu;
constexpr quint16 kFull16 = 0xFFFF;
// Appends are collected up to this many bytes; a single write of at least this size goes to the
// file directly.
constexpr qint64 kOutputBuffer = 1024 * 1024;

QString Shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Little-endian fields of the headers.
class TBytes {
public:
    // Low byte first, so U32(0x04034b50) yields the bytes 50 4b 03 04.
    void U16(quint16 value)
    {
        m_data.push_back(static_cast<char>(value & 0xFF));
        m_data.push_back(static_cast<char>(value >> 8));
    }
    void U32(quint32 value)
    {
        U16(static_cast<quint16>(value & 0xFFFF));
        U16(static_cast<quint16>(value >> 16));
    }
    void U64(quint64 value)
    {
        U32(static_cast<quint32>(value & kFull32));
        U32(static_cast<quint32>(value >> 32));
    }
    void Raw(const QByteArray& bytes) { m_data.append(bytes.constData(), bytes.size()); }
    qint64 Size() const { return m_data.size(); }
    const QByteArray& Data() const { return m_data; }
    static QByteArray U32Bytes(quint32 value)
    {
        TBytes bytes;
        bytes.U32(value);
        return bytes.m_data;
    }
    static QByteArray U64Bytes(quint64 value)
    {
        TBytes bytes;
        bytes.U64(value);
        return bytes.m_data;
    }

private:
    QByteArray m_data;
};

// The archive file: buffered appends, and patches of what was written before.
class TArchiveOutput {
public:
    explicit TArchiveOutput(int fd) : m_fd(fd), m_writeBehind(fd) { m_buffer.reserve(static_cast<size_t>(kOutputBuffer)); }

    // Counts every byte appended, including those still in the buffer; the buffer's first byte
    // belongs at Offset() minus the buffer size.
    quint64 Offset() const { return m_offset; }

    void Write(const char* data, qint64 size)
    {
        // Flushing first keeps the file contiguous. When a large write bypasses the buffer, the
        // buffer is already empty, so writing at m_offset is correct.
        if (static_cast<qint64>(m_buffer.size()) + size > kOutputBuffer)
            Flush();
        if (size >= kOutputBuffer) {
            WriteAt(data, size, m_offset);
        } else {
            m_buffer.insert(m_buffer.end(), data, data + size);
        }
        m_offset += static_cast<quint64>(size);
        // TWriteBehind is told only how far the bytes have actually reached the file, not the ones
        // still buffered.
        m_writeBehind.Written(m_offset - m_buffer.size());
    }
    void Write(const QByteArray& bytes) { Write(bytes.constData(), bytes.size()); }

    void Patch(quint64 offset, const QByteArray& bytes)
    {
        // The buffer may still hold the old bytes of the patched region; flushing after the patch
        // would write them back over it.
        Flush();
        WriteAt(bytes.constData(), bytes.size(), offset);
    }

    void Flush()
    {
        if (m_buffer.empty())
            return;
        const quint64 start = m_offset - m_buffer.size();
        WriteAt(m_buffer.data(), static_cast<qint64>(m_buffer.size()), start);
        m_buffer.clear();
    }

private:
    void WriteAt(const char* data, qint64 size, quint64 offset)
    {
        while (size > 0) {
            const ssize_t written = ::pwrite(m_fd, data, static_cast<size_t>(size), static_cast<off_t>(offset));
            // An interrupted pwrite is retried; a zero-byte write is reported as a full disk,
            // since errno says nothing then.
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw EZipError(QStringLiteral("Az archívum nem írható: %1").arg(SystemErrorText(written < 0 ? errno : ENOSPC)));
            data += written;
            size -= written;
            offset += static_cast<quint64>(written);
        }
    }

    int m_fd;
    TWriteBehind m_writeBehind;
    std::vector<char> m_buffer;
    quint64 m_offset = 0;
};

struct TDosTime {
    quint16 time = 0;
    // Year offset 0, month 1 and day 1 in the DOS date bit layout.
    quint16 date = (1 << 5) | 1;   // 1 January 1980
};

TDosTime DosTime(const QDateTime& moment)
{
    const QDateTime local = moment.toLocalTime();
    TDosTime dos;
    // Seven bits hold the years since 1980, so only 1980..2107 fit; anything else, or an invalid
    // moment, keeps the default.
    if (!local.isValid() || local.date().year() < 1980 || local.date().year() > 2107)
        return dos;
    const QDate date = local.date();
    const QTime time = local.time();
    dos.date = static_cast<quint16>(((date.year() - 1980) << 9) | (date.month() << 5) | date.day());
    // Seconds are stored halved: 14:30:46 gives (14 << 11) | (30 << 5) | 23 = 29655, and odd
    // seconds lose one.
    dos.time = static_cast<quint16>((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));
    return dos;
}

// One entry while it is written, and what its central header needs.
struct TEntryRecord {
    // UTF-8 bytes of the entry name, written as they are into both headers.
    QByteArray name;
    quint16 flags = 0;
    TDosTime dosTime;
    bool hasUnixTime = false;
    quint32 unixTime = 0;
    quint32 mode = 0;
    // The 32-bit size fields hold all ones and the real sizes go to the ZIP64 extra field.
    bool zip64Sizes = false;
    bool zip64Room = false;      // 20 bytes of the local header kept for the ZIP64 sizes
    // Where the local header starts, needed both for the patch and for the central header.
    quint64 localOffset = 0;
    TDeflated data;
};

// The greatest Deflate stream that `size` bytes can become (stored blocks and joins).
quint64 WorstCompressedSize(quint64 size)
{
    // Decided before deflating because the local header's length cannot change afterwards. For
    // example, 1073741824 bytes gives 1073741824 + 131072 + 4096 = 1073876992, past 32 bits, so
    // ZIP64 is chosen.
    return size + size / 8192 + 4096;
}

// Room kept in the local header of a file whose final size was not known when the
// header was written: an extra field of our own, which readers skip, becomes the ZIP64
// field when the file turns out to need it.
constexpr quint16 kRoomExtraId = 0x5851;   // "QX"

void SetTimes(TEntryRecord& entry, const QDateTime& modified)
{
    entry.dosTime = DosTime(modified);
    const qint64 seconds = modified.toSecsSinceEpoch();
    // The UT extra field is written only when the seconds fit an unsigned 32-bit value; otherwise
    // only the DOS time is stored.
    entry.hasUnixTime = modified.isValid() && seconds >= 0 && seconds <= qint64{kFull32};
    entry.unixTime = static_cast<quint32>(seconds);
}

// The fields that the local and the central header share, from the version needed to
// the name's length (sizes that need ZIP64 stand in its extra field).
void CommonHeaderFields(TBytes& header, const TEntryRecord& entry, quint16 versionNeeded)
{
    header.U16(versionNeeded);
    header.U16(entry.flags);
    header.U16(kMethodDeflate);
    header.U16(entry.dosTime.time);
    header.U16(entry.dosTime.date);
    // On the first write of a local header these are whatever entry.data holds before deflating;
    // the patch writes the real values over them.
    header.U32(entry.data.crc);
    header.U32(entry.zip64Sizes ? kFull32 : static_cast<quint32>(entry.data.compressedSize));
    header.U32(entry.zip64Sizes ? kFull32 : static_cast<quint32>(entry.data.size));
    header.U16(static_cast<quint16>(entry.name.size()));
}

QByteArray LocalHeader(const TEntryRecord& entry)
{
    TBytes header;
    header.U32(kLocalHeaderSignature);
    CommonHeaderFields(header, entry, entry.zip64Sizes ? kVersionZip64 : kVersionDefault);
    // The header's length must be the same when written and when patched. For Add, zip64Sizes is
    // fixed beforehand; for AddGrowing, zip64Room keeps the same 20 bytes whether they end up as
    // ZIP64 sizes or as the ignored room field.
    const quint16 zip64Extra = entry.zip64Sizes || entry.zip64Room ? 4 + 16 : 0;
    const quint16 timeExtra = entry.hasUnixTime ? 4 + 5 : 0;
    header.U16(zip64Extra + timeExtra);
    header.Raw(entry.name);
    if (zip64Extra > 0) {
        header.U16(entry.zip64Sizes ? kZip64ExtraId : kRoomExtraId);
        header.U16(16);
        // In the local ZIP64 field the unpacked size comes before the compressed size.
        header.U64(entry.zip64Sizes ? entry.data.size : 0);
        header.U64(entry.zip64Sizes ? entry.data.compressedSize : 0);
    }
    if (entry.hasUnixTime) {
        header.U16(kTimeExtraId);
        header.U16(5);
        // Flags byte with only its lowest bit set: just the modification time follows.
        header.Raw(QByteArray(1, 1));   // the modification time only
        header.U32(entry.unixTime);
    }
    return header.Data();
}

}  // namespace

struct TZipArchiveWriter::TState {
    TState(int fd, const TZipWriteOptions& writeOptions) : output(fd), options(writeOptions), deflate(writeOptions.deflate) {}
    TArchiveOutput output;
    TZipWriteOptions options;
    TParallelDeflate deflate;
    std::vector<TEntryRecord> entries;

    // Values at or above options.zip64Threshold are handled like those that do not fit 32 bits, so
    // ZIP64 records can also appear with smaller files. The all-ones value itself counts as big
    // because it is the marker.
    bool Big(quint64 value) const { return value >= options.zip64Threshold || value >= kFull32; }
    QByteArray CentralHeader(const TEntryRecord& entry) const;
    // Deflates the input after a local header made from `entry`, then writes the header
    // again with the CRC, the sizes and (for a grown file) its final date.
    TZipWritten Write(TEntryRecord& entry, TDeflateInput& input, const QString& shownPath,
                      const std::function<void(quint64 done)>& progress);
};

TZipArchiveWriter::TZipArchiveWriter(int fd, const TZipWriteOptions& options) : m_state(std::make_unique<TState>(fd, options)) {}

TZipArchiveWriter::~TZipArchiveWriter() = default;

namespace {

TEntryRecord NewEntry(const QString& name, quint32 mode)
{
    TEntryRecord entry;
    entry.name = name.toUtf8();
    // Any byte from 0x80 up sets the UTF-8 flag; a pure ASCII name leaves flags at zero.
    for (const char ch : std::as_const(entry.name)) {
        if (static_cast<unsigned char>(ch) >= 0x80)
            entry.flags = kFlagUtf8;
    }
    // Only the permission bits of the source are kept, with the regular-file type added, for the
    // central header's external attributes.
    entry.mode = S_IFREG | (mode & 0777);
    return entry;
}

struct stat StatOf(int fd, const QString& shownPath)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw EZipError(QStringLiteral("%1: %2").arg(Shown(shownPath), SystemErrorText(errno)));
    return info;
}

QDateTime Modified(const struct stat& info)
{
    // Nanoseconds are cut to milliseconds.
    return QDateTime::fromMSecsSinceEpoch(qint64{info.st_mtim.tv_sec} * 1000 + info.st_mtim.tv_nsec / 1000000);
}

}  // namespace

TZipWritten TZipArchiveWriter::Add(const TZipSource& source, const std::function<void(quint64 done)>& progress)
{
    const int fd = ::open(QFile::encodeName(source.path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EZipError(QStringLiteral("%1: %2").arg(Shown(source.path), SystemErrorText(errno)));
    // Closes the source on every way out, thrown errors included.
    struct TClose {
        int fd;
        ~TClose() { ::close(fd); }
    } closeSource{fd};
    const struct stat info = StatOf(fd, source.path);
    // The size comes from fstat at open time; the ZIP64 decision below rests on it.
    const auto size = static_cast<quint64>(info.st_size);

    TEntryRecord entry = NewEntry(source.name, static_cast<quint32>(info.st_mode));
    SetTimes(entry, source.modified);
    // The worst deflated size is checked too, because the compressed size may exceed the input;
    // Write throws if the output still outgrows 32 bits without ZIP64.
    entry.zip64Sizes = m_state->Big(size) || m_state->Big(WorstCompressedSize(size));
    TFileInput input(fd, size);
    return m_state->Write(entry, input, source.path, progress);
}

TZipWritten TZipArchiveWriter::AddGrowing(const QString& path, const QString& name, TGrowingFile& input,
                                          const std::function<void(quint64 done)>& progress)
{
    TEntryRecord entry = NewEntry(name, static_cast<quint32>(StatOf(input.Fd(), path).st_mode));
    // A provisional time for the first header; Write replaces it with the file's modification time
    // once the data is in.
    SetTimes(entry, QDateTime::currentDateTime());
    entry.zip64Room = true;
    const TZipWritten written = m_state->Write(entry, input, path, progress);

    // Packed while it was written: what was packed must be the file as its writer left
    // it, every byte of it.
    quint32 crc = 0;
    quint64 size = 0;
    std::vector<char> buffer(1024 * 1024);
    // Reads the finished file again from offset 0 and compares its whole length and CRC with what
    // was packed, so bytes changed after they were deflated are caught.
    for (;;) {
        const ssize_t n = ::pread(input.Fd(), buffer.data(), buffer.size(), static_cast<off_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EZipError(QStringLiteral("%1: %2").arg(Shown(path), SystemErrorText(errno)));
        if (n == 0)
            break;
        crc = static_cast<quint32>(libdeflate_crc32(crc, buffer.data(), static_cast<size_t>(n)));
        size += static_cast<quint64>(n);
    }
    if (size != written.size || crc != written.crc)
        throw EZipError(QStringLiteral("%1: az állomány a tömörítés közben megváltozott").arg(Shown(path)));
    return written;
}

TZipWritten TZipArchiveWriter::TState::Write(TEntryRecord& entry, TDeflateInput& input, const QString& shownPath,
                                              const std::function<void(quint64 done)>& progress)
{
    // Taken before the header is appended, so the offset points at the header's signature.
    entry.localOffset = output.Offset();
    output.Write(LocalHeader(entry));
    try {
        entry.data = deflate.Deflate(
            input, [this](const char* data, qint64 length) { output.Write(data, length); }, progress);
    } catch (const EZipError&) {
        throw;
    } catch (const std::runtime_error& error) {
        throw EZipError(QStringLiteral("%1: %2").arg(Shown(shownPath), QString::fromLocal8Bit(error.what())));
    }
    if (entry.zip64Room) {
        // The header's room takes the ZIP64 sizes if the grown file needs them, and the
        // file's own date now that its writer has finished.
        entry.zip64Sizes = Big(entry.data.size) || Big(entry.data.compressedSize);
        SetTimes(entry, Modified(StatOf(input.Fd(), shownPath)));
    } else if (!entry.zip64Sizes && Big(entry.data.compressedSize)) {
        throw EZipError(QStringLiteral("%1: a tömörített adat nagyobb a vártnál").arg(Shown(shownPath)));
    }
    // Rewrites the header at its own offset with the final CRC, sizes and times; its length
    // matches the first write.
    output.Patch(entry.localOffset, LocalHeader(entry));
    entries.push_back(entry);
    return TZipWritten{QString::fromUtf8(entry.name), entry.data.size, entry.data.compressedSize, entry.data.crc, entry.data.level};
}

void TZipArchiveWriter::Finish()
{
    TState& state = *m_state;
    TArchiveOutput& output = state.output;
    const quint64 directoryOffset = output.Offset();
    for (const TEntryRecord& entry : state.entries)
        output.Write(state.CentralHeader(entry));
    const quint64 directorySize = output.Offset() - directoryOffset;
    const auto count = static_cast<quint64>(state.entries.size());
    // Also counts of 0xFFFF or more, because 0xFFFF is the 16-bit marker.
    const bool zip64End = state.Big(directoryOffset) || state.Big(directorySize) || count >= kFull16;

    TBytes end;
    if (zip64End) {
        const quint64 zip64EndOffset = output.Offset();
        end.U32(kZip64EndSignature);
        // The ZIP64 end record's size excludes its signature and this field: 56 bytes in all minus
        // 12 gives 44.
        end.U64(44);
        end.U16(kMadeByUnix | kVersionZip64);
        end.U16(kVersionZip64);
        end.U32(0);
        end.U32(0);
        end.U64(count);
        end.U64(count);
        end.U64(directorySize);
        end.U64(directoryOffset);
        // The locator that follows names disk 0, the ZIP64 record's offset and a total of one
        // disk.
        end.U32(kZip64LocatorSignature);
        end.U32(0);
        end.U64(zip64EndOffset);
        end.U32(1);
    }
    end.U32(kEndSignature);
    end.U16(0);
    end.U16(0);
    // With ZIP64 the classic record's counts, size and offset are all markers, and readers take
    // the values from the ZIP64 record.
    const quint16 shownCount = zip64End ? kFull16 : static_cast<quint16>(count);
    end.U16(shownCount);
    end.U16(shownCount);
    end.U32(zip64End ? kFull32 : static_cast<quint32>(directorySize));
    end.U32(zip64End ? kFull32 : static_cast<quint32>(directoryOffset));
    end.U16(0);
    output.Write(end.Data());
    output.Flush();
}

QByteArray TZipArchiveWriter::TState::CentralHeader(const TEntryRecord& entry) const
{
    // The central ZIP64 field carries only the values that overflow, in the order unpacked size,
    // compressed size, offset.
    const bool zip64Offset = Big(entry.localOffset);
    const bool zip64 = entry.zip64Sizes || zip64Offset;
    TBytes zip64Fields;
    if (entry.zip64Sizes) {
        zip64Fields.U64(entry.data.size);
        zip64Fields.U64(entry.data.compressedSize);
    }
    if (zip64Offset)
        zip64Fields.U64(entry.localOffset);

    TBytes header;
    header.U32(kCentralHeaderSignature);
    header.U16(kMadeByUnix | (zip64 ? kVersionZip64 : kVersionDefault));
    CommonHeaderFields(header, entry, zip64 ? kVersionZip64 : kVersionDefault);
    const auto zip64Extra = static_cast<quint16>(zip64Fields.Size() > 0 ? 4 + zip64Fields.Size() : 0);
    const quint16 timeExtra = entry.hasUnixTime ? 4 + 5 : 0;
    header.U16(zip64Extra + timeExtra);
    header.U16(0);                       // comment
    header.U16(0);                       // disk
    header.U16(0);                       // internal attributes
    // The Unix mode goes in the upper 16 bits of the external attributes, matching the Unix
    // made-by value.
    header.U32(entry.mode << 16);        // Unix mode; no DOS attributes
    header.U32(zip64Offset ? kFull32 : static_cast<quint32>(entry.localOffset));
    header.Raw(entry.name);
    if (zip64Extra > 0) {
        header.U16(kZip64ExtraId);
        header.U16(static_cast<quint16>(zip64Fields.Size()));
        header.Raw(zip64Fields.Data());
    }
    if (entry.hasUnixTime) {
        header.U16(kTimeExtraId);
        header.U16(5);
        header.Raw(QByteArray(1, 1));
        header.U32(entry.unixTime);
    }
    return header.Data();
}

namespace {

struct TZipDiscard {
    // zip_discard closes the archive without writing anything back to it.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct TZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

std::vector<TZipWritten> ZipWriteArchive(int fd, const std::vector<TZipSource>& files, const TZipWriteOptions& options,
                                         const TZipByteProgress& progress)
{
    // Planned total from the file sizes before packing; files can differ in size by the time they
    // are read, so progress is clamped to it.
    quint64 total = 0;
    for (const TZipSource& file : files)
        total += static_cast<quint64>(QFileInfo(file.path).size());

    TZipArchiveWriter writer(fd, options);
    std::vector<TZipWritten> written;
    quint64 before = 0;
    for (const TZipSource& file : files) {
        const auto fileSize = static_cast<quint64>(QFileInfo(file.path).size());
        written.push_back(writer.Add(file, [&](quint64 done) {
            if (progress)
                progress(done, fileSize, std::min(before + done, total), total);
        }));
        // The packed size actually written is added, not the planned one.
        before += written.back().size;
    }
    writer.Finish();
    return written;
}

void ZipCheckArchive(const QString& archivePath, const std::vector<TZipWritten>& expected, const TZipByteProgress& progress)
{
    const auto failed = [&](const QString& what) {
        return EZipError(QStringLiteral("A(z) %1 archívum ellenőrzése hibát talált: %2").arg(Shown(archivePath), what));
    };
    int code = 0;
    // ZIP_CHECKCONS has libzip check the archive's consistency while opening it, beyond what a
    // plain open does.
    const std::unique_ptr<zip_t, TZipDiscard> archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw failed(reason);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // The entry count must match exactly, so stray or missing entries are reported before any data
    // is read.
    if (count != static_cast<zip_int64_t>(expected.size()))
        throw failed(QStringLiteral("%1 bejegyzés helyett %2").arg(expected.size()).arg(count));

    quint64 total = 0;
    for (const TZipWritten& entry : expected)
        total += entry.size;
    quint64 done = 0;
    std::vector<char> buffer(1024 * 1024);
    for (size_t index = 0; index < expected.size(); ++index) {
        const TZipWritten& entry = expected[index];
        zip_stat_t stat;
        zip_stat_init(&stat);
        // ZIP_FL_ENC_RAW returns the name bytes as stored, compared here as UTF-8 with the name
        // the writer returned.
        if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &stat) != 0)
            throw failed(QString::fromLocal8Bit(zip_strerror(archive.get())));
        if (stat.name == nullptr || QString::fromUtf8(stat.name) != entry.name)
            throw failed(QStringLiteral("a(z) %1. bejegyzés neve nem %2").arg(index + 1).arg(entry.name));
        // The central directory must agree with the writer on method, both sizes and CRC before
        // the data is read.
        if (stat.comp_method != ZIP_CM_DEFLATE || stat.size != entry.size || stat.comp_size != entry.compressedSize
            || stat.crc != entry.crc)
            throw failed(QStringLiteral("%1: a fejlécben más méret vagy CRC áll").arg(entry.name));

        const std::unique_ptr<zip_file_t, TZipFileClose> file(zip_fopen_index(archive.get(), index, 0));
        if (!file)
            throw failed(QStringLiteral("%1: %2").arg(entry.name, QString::fromLocal8Bit(zip_strerror(archive.get()))));
        quint64 read = 0;
        quint32 crc = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
            if (n < 0)
                throw failed(QStringLiteral("%1: %2").arg(entry.name, QString::fromLocal8Bit(zip_file_strerror(file.get()))));
            if (n == 0)
                break;
            // The CRC is computed again here over the inflated bytes, independently of libzip's
            // own check, and compared below together with the length.
            crc = static_cast<quint32>(libdeflate_crc32(crc, buffer.data(), static_cast<size_t>(n)));
            read += static_cast<quint64>(n);
            if (progress)
                progress(read, entry.size, std::min(done + read, total), total);
        }
        if (read != entry.size || crc != entry.crc)
            throw failed(QStringLiteral("%1: a kibontott adat mérete vagy CRC-je eltér").arg(entry.name));
        // Progress for later entries starts after the full unpacked size of those already checked.
        done += entry.size;
    }
}
