/*
 * Reads, merges and writes the shared backup log, turns its entries into display lines, and writes
 * the backup record and the last automatic backup time into ini files. ReadLogFile decodes the
 * file and records its encoding and byte order mark. SaveBackupLog uses that record to write the
 * merged entries back in the same form while it holds a lock file, and LoadBackupLog returns the
 * entries that a later save compares against. BackupLogLines and BackupLogFiles both go through
 * LineOrEmpty, so an entry whose stamp does not parse is skipped instead of throwing.
 */
#include "support/BackupLog.h"

#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "support/BackupNames.h"
#include "support/Locale.h"

#include <QFileInfo>
#include <QLockFile>
#include <QSet>

#include <algorithm>

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

struct LogFileContent {
    QStringList entries;
    TTextEncoding encoding = TTextEncoding::Cp1250;
    bool bom = false;
};

// Lines ended by CR LF, LF or CR; blank lines are dropped.
QStringList SplitEntries(const QString& text)
{
    // Line ends are made uniform before splitting: "a\r\nb\rc" becomes "a\nb\nc", three entries. A
    // line of only spaces counts as blank, but the lines that are kept are not trimmed.
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList entries;
    for (const QString& line : normal.split(u'\n')) {
        if (!line.trimmed().isEmpty())
            entries.append(line);
    }
    return entries;
}

LogFileContent ReadLogFile(const QString& path)
{
    LogFileContent content;
    // A missing file gives no entries, code page 1250 and no BOM, which is the form in which a
    // first save creates the file.
    if (!QFileInfo::exists(path))
        return content;
    QByteArray bytes;
    if (!ReadWholeFile(path, bytes))
        throw EInOutError(QStringLiteral("Cannot read file %1").arg(path));
    const TDecodedText decoded = DecodeFileText(bytes);
    content.entries = SplitEntries(decoded.text);
    // Checked on the raw bytes, because the decoded text no longer shows whether a BOM was there.
    content.bom = bytes.startsWith(kUtf8Bom);
    // Plain ASCII reads the same either way; it stays in the product's code page so that
    // a later entry with accented letters is written as the product reads it.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // A file without a BOM whose bytes are all below 0x80 is recorded as Cp1250, whatever
    // DecodeFileText reported. A file with a BOM, or with any byte of 0x80 or above, keeps the
    // decoded encoding.
    content.encoding = content.bom || !ascii ? decoded.encoding : TTextEncoding::Cp1250;
    return content;
}

QString LockErrorText(QLockFile::LockError error)
{
    // NoError and UnknownError both fall through to "unknown error" in the save's failure message.
    switch (error) {
    case QLockFile::LockFailedError:
        return QStringLiteral("it is held by another program");
    case QLockFile::PermissionError:
        return QStringLiteral("permission denied");
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    return QStringLiteral("unknown error");
}

// The display line of an entry; empty for an entry without a valid stamp.
QString LineOrEmpty(const QString& entry)
{
    // Only EConvertError is caught, so an invalid stamp becomes an empty line, while exceptions of
    // any other type still propagate.
    try {
        return BackupLogLine(entry);
    } catch (const EConvertError&) {
        return {};
    }
}

}  // namespace

QString BackupLogLine(const QString& entry)
{
    // Example: an entry whose stamp decodes to 17 May 2024 14:30 and whose version is "v5.10.12"
    // gives ">>> 2024.05.17 14:30 (v5.10.12) <<<". Seconds are not shown, so all entries of one
    // minute and one version share a line.
    const TDateTimeParts p = DecodeDateTime(BackupDateFromName(entry));
    return QString::asprintf(">>> %04d.%02d.%02d %02d:%02d (", p.year, p.month, p.day, p.hour, p.minute) +
           BackupVersionFromName(entry) + QStringLiteral(") <<<");
}

void BackupLogLines(const QStringList& log, QStringList& result)
{
    result.clear();
    // The entries of one run share a display line, and the set keeps only the first of them. The
    // comparison is case sensitive.
    QSet<QString> seen;
    for (const QString& entry : log) {
        const QString line = LineOrEmpty(entry);
        if (!line.isEmpty() && !seen.contains(line)) {
            seen.insert(line);
            result.append(line);
        }
    }
}

void BackupLogFiles(const QString& line, const QStringList& log, QStringList& result)
{
    result.clear();
    for (const QString& entry : log) {
        // The display line is recomputed here, so that each line produced by BackupLogLines yields
        // exactly the entries it came from.
        if (LineOrEmpty(entry) == line)
            result.append(entry);
    }
}

QStringList LoadBackupLog(const QString& path)
{
    return ReadLogFile(path).entries;
}

void SaveBackupLog(const QString& path, const QStringList& loadedFromFile, QStringList& log, int lockTimeoutMs)
{
    // Other machines write the same file: reload and merge under a lock, so that
    // entries written since our load survive and two savers never overwrite each other.
    QLockFile lock(path + QStringLiteral(".lock"));
    // A lock older than kBackupLogStaleLockMs is taken over as left behind; tryLock waits up to
    // the caller's lockTimeoutMs.
    lock.setStaleLockTime(kBackupLogStaleLockMs);
    if (!lock.tryLock(lockTimeoutMs))
        throw EInOutError(QStringLiteral("Cannot lock file %1: %2").arg(path, LockErrorText(lock.error())));

    // The file is read again under the lock, so entries that other machines wrote after the
    // caller's load become the base of the merge.
    const LogFileContent current = ReadLogFile(path);
    QStringList merged = current.entries;
    QSet<QString> inFile;
    for (const QString& entry : current.entries)
        inFile.insert(entry.toCaseFolded());
    QSet<QString> loaded;
    for (const QString& entry : loadedFromFile)
        loaded.insert(entry.toCaseFolded());
    for (const QString& entry : log) {
        const QString key = entry.toCaseFolded();
        // An entry in loadedFromFile that is no longer in the file was removed since the load, so
        // it is not brought back. Adding each appended key to inFile also drops duplicates within
        // log itself.
        if (entry.trimmed().isEmpty() || loaded.contains(key) || inFile.contains(key))
            continue;
        merged.append(entry);
        inFile.insert(key);
    }

    QString text;
    for (const QString& entry : merged)
        text += entry + QStringLiteral("\r\n");
    // The encoding and the BOM are taken from the file as it is now, not as it was at load.
    QByteArray bytes = EncodeText(text, current.encoding);
    if (current.bom)
        bytes.prepend(kUtf8Bom);
    WriteFileAtomic(path, bytes);
    // log is replaced only after the write succeeds, so an exception leaves the caller's list as
    // it was.
    log = merged;
}

void WriteBackupRecord(const QString& serverIniPath, TDateTime date, const QString& hostName, const QString& userId)
{
    // The file belongs to the product: it is updated, never created.
    if (!QFileInfo(serverIniPath).isFile())
        return;
    TIniFile ini(serverIniPath, TTextEncoding::Cp1250);
    ini.BeginUpdate();
    ini.WriteString(QStringLiteral("Mentes"), QStringLiteral("Idopont"), DateToStr(date));
    ini.WriteString(QStringLiteral("Mentes"), QStringLiteral("Szamitogep"), hostName);
    ini.WriteString(QStringLiteral("Mentes"), QStringLiteral("UserID"), userId);
    ini.EndUpdate();
}

TDateTime ReadLastAutoSave(const QString& qxMentesIni)
{
    // Any Exception, including one from opening the file, yields 0, the same as a missing value.
    try {
        const TIniFile ini(qxMentesIni, TTextEncoding::Utf8);
        const QString text =
            ini.ReadString(QStringLiteral("LastBackup"), QStringLiteral("LastBackupTime"), QString()).trimmed();
        TDateTime value = 0;
        if (text.isEmpty() || !TryStrToDateTime(text, value))
            return 0;
        return value;
    } catch (const Exception&) {
        return 0;
    }
}

void WriteLastAutoSave(const QString& qxMentesIni, TDateTime value)
{
    // Unlike ReadLastAutoSave, a failure here is not caught and reaches the caller.
    TIniFile ini(qxMentesIni, TTextEncoding::Utf8);
    ini.WriteString(QStringLiteral("LastBackup"), QStringLiteral("LastBackupTime"),
                    DateToStr(value) + u' ' + TimeToStr(value));
}
