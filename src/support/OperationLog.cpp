/*
 * Writes, reads and searches the tab-separated operation log. OperationLogLine turns a record into
 * one line, and ParseOperationLogLine turns such a line back into a record and rejects anything
 * else. AppendOperationLog takes an exclusive flock, trims the file when the new line would pass
 * the limit, and appends with O_APPEND. LastBackupRecord reads the whole file and scans it newest
 * first through the same parser.
 */
#include "support/OperationLog.h"

#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "support/Locale.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Yields "2024.05.17 14:30:00": "mm" after the year is the month and "nn" the minutes, the shape
// the time pattern in ParseOperationLogLine expects.
const QString kTimeFormat = QStringLiteral("yyyy.mm.dd hh:nn:ss");
constexpr int kFieldCount = 9;

[[noreturn]] void Fail(const QString& path, int error)
{
    throw EInOutError(QStringLiteral("A(z) %1 napló nem írható: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

// CRLF is replaced before lone CR and LF so that a Windows line break gives one " / ", not two;
// tabs become blanks so the field separator stays unambiguous.
QString Field(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
    text.replace(QLatin1Char('\r'), QStringLiteral(" / "));
    text.replace(QLatin1Char('\n'), QStringLiteral(" / "));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text.trimmed();
}

// Minutes and seconds are zero-padded and hours are not wrapped: 3 723 456 ms is 3723 s, which
// gives "1:02:03". A negative (unmeasured) duration gives an empty field.
QString DurationText(qint64 milliseconds)
{
    if (milliseconds < 0)
        return {};
    const qint64 seconds = milliseconds / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The inverse of DurationText at whole-second precision: "1:02:03" gives 3 723 000. An empty or
// malformed field gives -1, the unmeasured value.
qint64 ParseDuration(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return -1;
    return (match.captured(1).toLongLong() * 3600 + match.captured(2).toLongLong() * 60 + match.captured(3).toLongLong()) * 1000;
}

// An open file descriptor, closed when it goes.
struct TFd {
    int fd = -1;
    ~TFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Device and inode identify a file, so a rename over the path shows up as a different pair.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Keeps the newest whole lines that fit into keepBytes; written beside and renamed over
// the file, so that a failure leaves the old file as it was.
void Trim(const QString& path, qint64 keepBytes)
{
    QByteArray content;
    if (!ReadWholeFile(path, content))
        throw EInOutError(QStringLiteral("A(z) %1 napló nem olvasható!").arg(path));
    // The final newline leaves an empty last element, which is dropped so it is not counted as a
    // line.
    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qint64 total = 0;
    qsizetype first = lines.size();
    // Walks back from the newest line, each costing its length plus its newline. With keepBytes 10
    // and lines "abc", "defgh", "ij", it takes "ij" (3), then "defgh" (total 9), and stops because
    // "abc" would make 13. A keepBytes of zero or below keeps nothing.
    while (first > 0 && total + lines[first - 1].size() + 1 <= keepBytes) {
        --first;
        total += lines[first].size() + 1;
    }
    QByteArray kept;
    kept.reserve(total);
    for (qsizetype i = first; i < lines.size(); ++i)
        kept += lines[i] + '\n';
    WriteFileAtomic(path, kept);
}

}  // namespace

QString OperationLogPath(const QString& programDir)
{
    return programDir + QStringLiteral("QXMentes.log");
}

QString OperationResultText(TOperationResult result)
{
    switch (result) {
    case TOperationResult::Success:
        return QStringLiteral("sikeres");
    case TOperationResult::Failure:
        return QStringLiteral("sikertelen");
    case TOperationResult::Cancelled:
        return QStringLiteral("megszakítva");
    }
    return {};
}

QString OperationLogLine(const TOperationRecord& record)
{
    QStringList databases;
    for (const QString& database : record.databases)
        databases << Field(database);
    const QStringList fields = {
        FormatDateTime(kTimeFormat, record.time),
        Field(record.machine),
        Field(record.kind),
        databases.join(QStringLiteral(", ")),
        Field(record.archive),
        record.size < 0 ? QString() : QString::number(record.size),
        DurationText(record.durationMs),
        OperationResultText(record.result),
        Field(record.error),
    };
    return fields.join(QLatin1Char('\t'));
}

std::optional<TOperationRecord> ParseOperationLogLine(const QString& line)
{
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.size() != kFieldCount)
        return std::nullopt;
    static const QRegularExpression time(QStringLiteral("^(\\d{4})\\.(\\d{2})\\.(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch match = time.match(fields[0]);
    TOperationRecord record;
    // TryEncodeDateTime also rejects digits that match the pattern but form no real date or time,
    // such as month 13.
    if (!match.hasMatch() ||
        !TryEncodeDateTime(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt(),
                           match.captured(5).toInt(), match.captured(6).toInt(), 0, record.time))
        return std::nullopt;
    record.machine = fields[1];
    record.kind = fields[2];
    record.databases = fields[3].split(QStringLiteral(", "), Qt::SkipEmptyParts);
    record.archive = fields[4];
    bool ok = false;
    record.size = fields[5].toLongLong(&ok);
    if (!ok)
        record.size = -1;
    record.durationMs = ParseDuration(fields[6]);
    // The result must be one of the three texts exactly; any other makes the line no record.
    if (fields[7] == OperationResultText(TOperationResult::Success))
        record.result = TOperationResult::Success;
    else if (fields[7] == OperationResultText(TOperationResult::Failure))
        record.result = TOperationResult::Failure;
    else if (fields[7] == OperationResultText(TOperationResult::Cancelled))
        record.result = TOperationResult::Cancelled;
    else
        return std::nullopt;
    record.error = fields[8];
    return record;
}

void AppendOperationLog(const QString& path, const TOperationRecord& record, qint64 limit)
{
    const QByteArray line = OperationLogLine(record).toUtf8() + '\n';
    const QByteArray name = QFile::encodeName(path);
    // A program trimming the log replaces the file while others may wait for its lock:
    // whoever gets the lock writes only into the file that is in place then.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // O_APPEND puts every write at the end of the file, and O_CREAT makes the file on first
        // use with mode 0644 before the umask.
        TFd file{::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644)};
        if (file.fd < 0)
            Fail(path, errno);
        while (::flock(file.fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                Fail(path, errno);
        }
        struct stat opened = {};
        struct stat current = {};
        if (::fstat(file.fd, &opened) != 0)
            Fail(path, errno);
        // Once locked, the path must still name the opened file. If a trimmer renamed a new file
        // over it, or it vanished, this descriptor is closed together with its lock and the path
        // is opened afresh.
        if (::stat(name.constData(), &current) != 0 || !SameFile(opened, current))
            continue;
        // An empty file is never trimmed, even when one line alone exceeds the limit. Otherwise
        // the file is cut to limit / 2 minus the new line, so with the 1 MiB default it holds at
        // most 512 KiB once the line is added; the rename changes the inode, so the next attempt
        // reopens the file.
        if (opened.st_size > 0 && opened.st_size + line.size() > limit) {
            Trim(path, limit / 2 - line.size());
            continue;
        }
        // A line cut short before (a full disk) is ended first, so that ours stands alone.
        QByteArray bytes = line;
        char last = '\n';
        if (opened.st_size > 0 && ::pread(file.fd, &last, 1, opened.st_size - 1) == 1 && last != '\n')
            bytes.prepend('\n');
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(file.fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            // A write of zero bytes would repeat without end, so it is reported as a full disk.
            if (n <= 0)
                Fail(path, n < 0 ? errno : ENOSPC);
            written += n;
        }
        ::fdatasync(file.fd);
        return;
    }
    throw EInOutError(QStringLiteral("A(z) %1 napló nem írható: a fájlt folyamatosan cseréli egy másik program.").arg(path));
}

bool IsBackupKind(const QString& kind)
{
    return kind == kOpBackup || kind == kOpAutomaticBackup || kind == kOpCommandLineBackup || kind == kOpHeadlessBackup;
}

std::optional<TOperationRecord> LastBackupRecord(const QString& path, bool successful)
{
    QByteArray content;
    if (!ReadWholeFile(path, content))
        return std::nullopt;
    const QList<QByteArray> lines = content.split('\n');
    const TOperationResult wanted = successful ? TOperationResult::Success : TOperationResult::Failure;
    // Scanning from the end returns the newest match. Lines that do not parse, such as the empty
    // one after the final newline, are skipped, and cancelled backups never match.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const std::optional<TOperationRecord> record = ParseOperationLogLine(QString::fromUtf8(*it));
        if (record && IsBackupKind(record->kind) && record->result == wanted)
            return record;
    }
    return std::nullopt;
}
