/*
 * Builds and parses backup names of the form "QX" followed by a ten-digit yyMMddHHmm stamp and a
 * version tag, and the names derived from them: database backup files ("<name>-<base>.gbk"),
 * failed archives, and the database name recovered from a backup file. BackupDateFromName is the
 * stamp parser; HasValidStamp, BackupNameOfNextMinute, the listings and the version extraction all
 * depend on StampEnd finding the stamp after the first "QX". FileNamePart lets every parser take a
 * full path as well as a bare name. ListBackups and ListBackupSet scan a folder and keep only
 * names whose stamp parses.
 */
#include "support/BackupNames.h"

#include "platform/Exceptions.h"
#include "platform/VersionInfo.h"
#include "support/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

// yyMMddHHmm: two digits each for year, month, day, hour and minute.
constexpr qsizetype kStampLength = 10;

// The text after the last "\", "/" or ":". Backup names never contain any of them, so
// this holds for drive-letter and POSIX paths alike, whatever the server's system.
QString FileNamePart(const QString& path)
{
    // Scans from the end. For "\\srv\d\QX2405171430v5_10.gbk" and for "C:QX2405171430.gbk" alike,
    // the result is the text after the last separator; a path that ends in a separator gives "".
    for (qsizetype i = path.size(); i > 0; --i) {
        const QChar c = path.at(i - 1);
        if (c == u'\\' || c == u'/' || c == u':')
            return path.mid(i);
    }
    return path;
}

bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Position of the first character after "QX" + stamp, or -1 when the name has no "QX"
// or fewer than ten characters after it.
qsizetype StampEnd(const QString& name)
{
    // Only the first "QX" counts: in "AQX2405171430" the stamp starts at index 3. Fewer than ten
    // characters after "QX" gives -1.
    const qsizetype qx = name.indexOf(QLatin1String("QX"));
    if (qx < 0 || name.size() - (qx + 2) < kStampLength)
        return -1;
    return qx + 2 + kStampLength;
}

// The file of that name in dir, matched without regard to case as the product's own
// system does; "" when there is none.
QString FindFileNoCase(const QString& dir, const QString& name)
{
    const QDir folder(dir.isEmpty() ? QStringLiteral(".") : dir);
    const QString exact = folder.filePath(name);
    if (QFileInfo(exact).isFile())
        return exact;
    // QDir name filters match without regard to case unless QDir::CaseSensitive is set. When
    // several files differ only in case, the first one by name is taken.
    const QStringList found = folder.entryList(QStringList{name}, QDir::Files | QDir::Hidden, QDir::Name);
    return found.isEmpty() ? QString() : folder.filePath(found.first());
}

bool HasValidStamp(const QString& name)
{
    try {
        BackupDateFromName(name);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

}  // namespace

QString VersionTag(const QString& version)
{
    if (version.isEmpty())
        return {};
    const qsizetype lastDot = version.lastIndexOf(u'.');
    const QString kept = lastDot < 0 ? version : version.left(lastDot);
    const QStringList parts = kept.split(u'.');
    QString tag = QStringLiteral("v") + parts.first().left(1);
    for (qsizetype i = 1; i < parts.size(); ++i)
        tag += u'_' + parts.at(i);
    // The tag becomes part of file names: a version text from the command line must not
    // bring folder separators or other characters that file names cannot hold.
    for (QChar& c : tag) {
        if (!c.isLetterOrNumber() && c != u'_' && c != u'-')
            c = u'_';
    }
    return tag;
}

QString CurrentVersionTag(const QString& version)
{
    if (version.count(u'.') < 3)
        return {};
    const QStringList parts = version.split(u'.');
    return QStringLiteral("v%1_%2_%3").arg(parts.at(0), parts.at(1), parts.at(2));
}

QString MakeBackupBaseName(TDateTime now, const QString& productVersion)
{
    const TDateTimeParts p = DecodeDateTime(now);
    return QStringLiteral("QX") +
           QString::asprintf("%02d%02d%02d%02d%02d", p.year % 100, p.month, p.day, p.hour, p.minute) +
           VersionTag(productVersion);
}

QString DatabaseBackupFileNameFor(const QString& databaseFileName, const QString& connectionPath,
                                  const QString& backupName)
{
    // The folder and the last extension are removed: "D:\Data\tarlom.gdb" gives base "tarlom", so
    // the result ends in "QX2405171430v5_10_12-tarlom.gbk".
    const QString fileName = FileNamePart(databaseFileName);
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString base = dot < 0 ? fileName : fileName.left(dot);
    // The server writes the file on its own disk: the server part is dropped.
    const QString folder = ExtractFolder(ExtractLocalPath(connectionPath));
    return folder + backupName + u'-' + base + QStringLiteral(".gbk");
}

QString BackupNameOfNextMinute(const QString& backupName)
{
    // This throws EConvertError for a bad stamp before StampEnd is used, so end is never -1 below.
    // Example: "QX2412312359v5_10" becomes "QX2501010000v5_10", with the text around the stamp
    // kept.
    const TDateTimeParts p = DecodeDateTime(BackupDateFromName(backupName));
    // Counted in UTC, where every minute has a successor.
    const QDateTime next = QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute), Qt::UTC).addSecs(60);
    const QString stamp = next.toString(QStringLiteral("yyMMddHHmm"));
    const qsizetype end = StampEnd(backupName);
    return backupName.left(end - kStampLength) + stamp + backupName.mid(end);
}

QString ProductVersionFrom(const QStringList& arguments, const QString& programDir)
{
    // A non-empty argument after the program name is taken as the version as given. Otherwise the
    // file version of tarlom.exe, then of roz.exe, found beside the program regardless of case, is
    // used; the result is "" when neither exists.
    if (arguments.size() >= 2 && !arguments.at(1).isEmpty())
        return arguments.at(1);
    for (const QString& program : {QStringLiteral("tarlom.exe"), QStringLiteral("roz.exe")}) {
        const QString path = FindFileNoCase(programDir, program);
        if (!path.isEmpty())
            return FileVersionText(path);
    }
    return {};
}

QString FailedArchiveName(const QString& archive)
{
    // Names that have already failed and names that are not zip files come back unchanged, so
    // applying this twice adds the suffix only once. The extension keeps its original case.
    if (IsFailedArchiveName(archive) || !archive.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return archive;
    return archive.left(archive.size() - 4) + kFailedArchiveSuffix + archive.right(4);
}

bool IsFailedArchiveName(const QString& name)
{
    return FileNamePart(name).endsWith(kFailedArchiveSuffix + QLatin1String(".zip"), Qt::CaseInsensitive);
}

QString ArchiveBackupName(const QString& archive)
{
    // The path, ".zip" and the failed suffix are removed in that order, so a normal archive and a
    // failed archive of one run give the same backup name.
    QString name = FileNamePart(archive);
    if (name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        name.chop(4);
    if (name.endsWith(kFailedArchiveSuffix, Qt::CaseInsensitive))
        name.chop(kFailedArchiveSuffix.size());
    return name;
}

TDateTime BackupDateFromName(const QString& name)
{
    const QString fileName = FileNamePart(name);
    const qsizetype end = StampEnd(fileName);
    if (end < 0)
        throw EConvertError(QStringLiteral("'%1' is not a valid backup name").arg(fileName));

    const QString stamp = fileName.mid(end - kStampLength, kStampLength);
    // A stamp starting with 9 is read as 199x and any other as 20xx: "9905…" is 1999 and "2405…"
    // is 2024. The text built here serves only the error message.
    const QString century = stamp.at(0) == u'9' ? QStringLiteral("19") : QStringLiteral("20");
    const QString text = century + stamp.mid(0, 2) + u'.' + stamp.mid(2, 2) + u'.' + stamp.mid(4, 2) + u' ' +
                         stamp.mid(6, 2) + u':' + stamp.mid(8, 2);
    const auto invalid = [&text] {
        return EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    };
    // Every stamp character must be an ASCII digit before the fields are converted.
    // TryEncodeDateTime then rejects impossible values such as month 13 or 30 February; seconds
    // are always 0.
    if (!std::all_of(stamp.begin(), stamp.end(), IsAsciiDigit))
        throw invalid();

    const auto field = [&stamp](qsizetype at) { return stamp.mid(at, 2).toInt(); };
    TDateTime result = 0;
    if (!TryEncodeDateTime((century + stamp.mid(0, 2)).toInt(), field(2), field(4), field(6), field(8), 0, 0,
                           result))
        throw invalid();
    return result;
}

QString BackupTagFromName(const QString& name)
{
    const QString fileName = FileNamePart(name);
    const qsizetype stampEnd = StampEnd(fileName);
    if (stampEnd < 0)
        return {};
    // The search for "v" starts at the end of the stamp, takes the digits and underscores after
    // it, and then drops trailing underscores: "QX2405171430v5_10_12_Scan.gbk" gives "v5_10_12". A
    // "v" with no digit after it gives "".
    const qsizetype v = fileName.indexOf(u'v', stampEnd);
    if (v < 0)
        return {};
    qsizetype end = v + 1;
    while (end < fileName.size() && (IsAsciiDigit(fileName.at(end)) || fileName.at(end) == u'_'))
        ++end;
    // An older "_Scan" name follows the tag with "_": that one is no part of it.
    while (end > v + 1 && fileName.at(end - 1) == u'_')
        --end;
    if (end == v + 1)
        return {};
    return fileName.mid(v, end - v);
}

QString BackupVersionFromName(const QString& name)
{
    QString tag = BackupTagFromName(name);
    // Without a tag, the first eight characters of the file name are used instead ("QX240517").
    // Underscores then become dots, so "v5_10_12" gives "v5.10.12".
    if (tag.isEmpty())
        tag = FileNamePart(name).left(8);
    return tag.replace(u'_', u'.');
}

QString DatabaseNameFromBackupFile(const QString& name)
{
    const QString fileName = FileNamePart(name);
    if (!fileName.contains(QLatin1String(".gbk")))
        return {};
    // The name is the text between the first "-" and the last four characters:
    // "QX2405171430v5_10_12-tarlom.gbk" gives "tarlom.gdb". max keeps the length from going
    // negative when the dash falls within the last four characters.
    const qsizetype dash = fileName.indexOf(u'-');
    if (dash >= 0) {
        const qsizetype length = fileName.size() - 4 - (dash + 1);
        return fileName.mid(dash + 1, std::max<qsizetype>(length, 0)) + QStringLiteral(".gdb");
    }
    if (fileName.contains(QLatin1String("_Scan")))
        return QStringLiteral("scan.gdb");
    return QStringLiteral("tarlom.gdb");
}

QString DatabaseNamesFromEntries(const QStringList& entries)
{
    QString text;
    for (const QString& entry : entries) {
        // Entries without ".gbk" add nothing; each name found ends in CR LF.
        if (entry.contains(QLatin1String(".gbk")))
            text += DatabaseNameFromBackupFile(entry) + QStringLiteral("\r\n");
    }
    return text;
}

bool IsBackupNameCompatible(const QString& sampleFileName, const QString& productVersion)
{
    // An empty product version accepts any name. Otherwise the sample's tag must equal VersionTag
    // exactly, case included.
    if (productVersion.isEmpty())
        return true;
    return BackupTagFromName(sampleFileName) == VersionTag(productVersion);
}

void ListFiles(const QString& folder, const QString& mask, QStringList& list)
{
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    // Appends without clearing, so ListBackups can gather zip and gbk names into one list before
    // filtering.
    list += dir.entryList(QStringList{mask}, QDir::Files | QDir::Hidden, QDir::Unsorted);
}

void ListBackups(const QString& folder, QStringList& list)
{
    list.clear();
    QStringList names;
    ListFiles(folder, QStringLiteral("QX*.zip"), names);
    ListFiles(folder, QStringLiteral("QX*.gbk"), names);
    for (const QString& name : std::as_const(names)) {
        if (HasValidStamp(name))
            list.append(name);
    }
    // Names equal but for case keep a fixed order between themselves.
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        // Names are ordered without regard to case first, and the case-sensitive comparison only
        // breaks ties, so "qx…" and "QX…" always keep the same order.
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
}

void ListBackupSet(const QString& backupFilePath, QStringList& list)
{
    list.clear();
    // Throws EConvertError for an invalid stamp. The .gbk files in the same folder with the same
    // minute and the same version text are collected as folder + name; the given path may be a
    // zip.
    const TDateTime date = BackupDateFromName(backupFilePath);
    const QString version = BackupVersionFromName(backupFilePath);
    const QString folder = ExtractFolder(backupFilePath);
    QStringList names;
    ListFiles(folder, QStringLiteral("QX*.gbk"), names);
    for (const QString& name : std::as_const(names)) {
        if (HasValidStamp(name) && BackupDateFromName(name) == date && BackupVersionFromName(name) == version)
            list.append(folder + name);
    }
}
