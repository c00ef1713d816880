/*
 * Runs the archive check behind the verify command and changes nothing. Parse turns the arguments
 * into TArguments, and RunVerify then checks every zip entry through ZipTestEntries. CheckEntries
 * judges each ".gbk" entry's name and backup header against the names that RestorableNames says
 * the restore of this archive looks for. Only when all of that passes does the optional trial
 * restore run, on the engine that VerifyTrialTarget picks. Progress lines go to out and every
 * problem goes to err, and the returned code tells which stage stopped the check.
 */
#include "wizard/core/VerifyArchive.h"

#include "platform/Exceptions.h"
#include "platform/Host.h"
#include "platform/Zip.h"
#include "platform/firebird/BackupHeader.h"
#include "platform/firebird/IBDatabase.h"
#include "support/BackupNames.h"
#include "support/Paths.h"
#include "wizard/core/QXEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

namespace {

// The text after the last folder separator of a path of any system.
QString FileNamePart(const QString& path)
{
    // Scans back from the end to the last '/', '\\' or ':', so "C:\\db\\x.gdb" and "C:x.gdb" both
    // give "x.gdb", and a path ending in a separator gives an empty string.
    qsizetype at = path.size();
    while (at > 0 && path.at(at - 1) != u'/' && path.at(at - 1) != u'\\' && path.at(at - 1) != u':')
        --at;
    return path.mid(at);
}

QString Flat(QString text)
{
    // CRLF is replaced before a lone CR, so "a\r\nb" becomes "a\nb" and not "a\n\nb"; each message
    // goes through this before it is written to err.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// Parse's result: a non-empty error means RunVerify prints it with the usage text and stops.
struct TArguments {
    QString archive;
    QString password;
    bool trialRestore = false;
    bool help = false;
    QString error;                 // why the arguments are not understood
};

TArguments Parse(const QStringList& args)
{
    TArguments parsed;
    // Switches may come in any order, but the first error returns at once, so arguments after it
    // are never read.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--trial-restore")) {
            parsed.trialRestore = true;
        } else if (arg == QLatin1String("--password")) {
            if (i + 1 >= args.size()) {
                parsed.error = QStringLiteral("A --password kapcsoló után meg kell adni a jelszót.");
                return parsed;
            }
            // The next argument is taken as the password even when it starts with '-'.
            parsed.password = args.at(++i);
        } else if (arg.startsWith(QLatin1String("--password="))) {
            // 11 is the length of "--password=", so "--password=" alone leaves the password empty.
            parsed.password = arg.mid(11);
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            parsed.help = true;
        } else if (arg.startsWith(u'-')) {
            parsed.error = QStringLiteral("Ismeretlen kapcsoló: %1").arg(arg);
            return parsed;
        } else if (!parsed.archive.isEmpty()) {
            parsed.error = QStringLiteral("Egyszerre egy archívum ellenőrizhető.");
            return parsed;
        } else {
            parsed.archive = arg;
        }
    }
    // With --help and no archive this is not an error, so the usage text alone is printed.
    if (parsed.archive.isEmpty() && !parsed.help)
        parsed.error = QStringLiteral("Meg kell adni az ellenőrizendő archívumot.");
    return parsed;
}

// The names the restore looks for in an archive of this name, and the database each
// stands for: backup name + "-" + database + ".gbk", and the two older forms.
QMap<QString, QString> RestorableNames(const QString& archive)
{
    // Each product database name loses its last four characters: with backup name "B", a database
    // "scan.gdb" gives "B-scan.gbk".
    const QString base = ArchiveBackupName(archive);
    QMap<QString, QString> names;
    for (const QString& database : ProductDatabaseNames())
        names.insert(base + QLatin1Char('-') + database.left(database.size() - 4) + QStringLiteral(".gbk"), database);
    // The two older forms are tied to fixed databases; CheckEntries looks names up here
    // case-sensitively.
    names.insert(base + QStringLiteral(".gbk"), QStringLiteral("tarlom.gdb"));
    names.insert(base + QStringLiteral("_Scan.gbk"), QStringLiteral("scan.gdb"));
    return names;
}

// What is wrong with the entries of the archive; empty when nothing is. Progress lines
// go to out.
QStringList CheckEntries(const QString& archive, const std::vector<TZipEntryTest>& entries, QTextStream& out)
{
    QStringList problems;
    const QMap<QString, QString> restorable = RestorableNames(archive);
    QMap<QString, QString> seenNames;       // bare name, lower case -> entry
    QMap<QString, QString> seenDatabases;   // database -> entry
    for (const TZipEntryTest& entry : entries) {
        const QString bare = FileNamePart(entry.name);
        QString problem;
        // Duplicates are found by bare name, ignoring case, so "a/x.gbk" and "b/X.GBK" clash; the
        // later entry is still checked in full.
        if (seenNames.contains(bare.toLower()))
            problems << QStringLiteral("A(z) %1 nevű bejegyzés többször is szerepel az archívumban.").arg(bare);
        seenNames.insert(bare.toLower(), entry.name);
        // A damaged entry skips the backup checks and is not recorded in seenDatabases, so it does
        // not count toward having a backup.
        if (!entry.error.isEmpty()) {
            problems << QStringLiteral("A(z) %1 bejegyzés sérült: %2").arg(entry.name, entry.error);
            out << QStringLiteral("  %1: HIBÁS").arg(entry.name) << Qt::endl;
            continue;
        }
        // Entries other than backups only need to read back whole.
        if (!bare.endsWith(QLatin1String(".gbk"), Qt::CaseInsensitive)) {
            out << QStringLiteral("  %1: rendben").arg(entry.name) << Qt::endl;
            continue;
        }
        const QString database = DatabaseNameFromBackupFile(bare);
        const bool product = std::any_of(ProductDatabaseNames().cbegin(), ProductDatabaseNames().cend(),
                                         [&](const QString& name) { return name.compare(database, Qt::CaseInsensitive) == 0; });
        // The header is parsed from entry.head, the first kBackupHeadBytes bytes that RunVerify
        // asked ZipTestEntries for.
        const std::optional<QString> source = BackupSourceDatabase(entry.head);
        // The chain reports only the first failing check for each entry, in this order: product
        // database, duplicate, name the restore finds, readable header, header naming the same
        // database.
        if (!product) {
            problem = QStringLiteral("A(z) %1 bejegyzés nem a termék egyik adatbázisának mentése.").arg(entry.name);
        } else if (seenDatabases.contains(database.toLower())) {
            problem = QStringLiteral("A(z) %1 adatbázis mentése többször is szerepel az archívumban (%2, %3).")
                          .arg(database, seenDatabases.value(database.toLower()), entry.name);
        } else if (!restorable.contains(bare)) {
            problem = QStringLiteral("A(z) %1 bejegyzés neve nem illik az archívum nevéhez: a visszaállítás nem találná meg.").arg(entry.name);
        } else if (!source) {
            problem = QStringLiteral("A(z) %1 bejegyzés nem adatbázis-mentés: a fejléce nem olvasható.").arg(entry.name);
        } else if (FileNamePart(*source).compare(database, Qt::CaseInsensitive) != 0) {
            problem = QStringLiteral("A(z) %1 bejegyzés a(z) %2 adatbázis mentése, nem a(z) %3 adatbázisé.").arg(entry.name, *source, database);
        }
        // Product backups are recorded even when faulty, so a second backup of the same database
        // is still reported as a duplicate.
        if (product)
            seenDatabases.insert(database.toLower(), entry.name);
        if (!problem.isEmpty()) {
            problems << problem;
            out << QStringLiteral("  %1: HIBÁS").arg(entry.name) << Qt::endl;
        } else {
            // This branch is reached only when every check passed, so source holds a value here.
            out << QStringLiteral("  %1: rendben (%2 mentése, %3)").arg(entry.name, database, *source) << Qt::endl;
        }
    }
    // An archive whose ".gbk" entries were all damaged or not product backups fails here as well.
    if (seenDatabases.isEmpty())
        problems << QStringLiteral("Az archívumban nincs adatbázis-mentés.");
    return problems;
}

}  // namespace

TTrialRestoreTarget VerifyTrialTarget(const QString& programDir)
{
    try {
        // The installation's application login, WIN1250 character set and dialect 1 are used for
        // reading its settings.
        TIBDatabase database;
        database.Params = {QStringLiteral("user_name=") + QString::fromLatin1(kAppUser), QStringLiteral("password=") + QString::fromLatin1(kAppPassword),
                           QStringLiteral("lc_ctype=WIN1250")};
        database.SQLDialect = 1;
        TQXEngine engine(TProgramEnvironment{IncludeTrailingPathDelimiter(programDir), {}}, database);
        engine.FDatabaseDir = ExtractFolder(engine.GetDatabasePath());
        engine.ChooseLogin();
        const auto addresses = GetLocalIPList();
        // When GetLocalIPList gives no list, the engine gets an empty address text instead of
        // failing.
        engine.FLocalAddresses = addresses ? addresses->join(QLatin1Char('\n')) : QString();
        engine.DetectServerMachine();
        // On the database server machine, the installation's own engine makes the trial restore.
        if (engine.FServerMachine)
            return TrialRestoreTargetOf(engine);
    } catch (const std::exception& error) {
        throw ETrialNotRun(QStringLiteral("A(z) %1 telepítés beállításai nem olvashatók: %2").arg(programDir, ErrorMessageOf(error)));
    }
    // The database server is another machine, which cannot see this machine's
    // temporary folder: this machine's own engine restores instead.
    TTrialRestoreTarget target;
    // The local engine with the admin login; the connection uses the same login plus the character
    // set, and scratch databases go under the system temporary folder.
    target.protocol = TProtocol::Local;
    target.serviceLogin = {QStringLiteral("user_name=") + QString::fromLatin1(kAdminUser),
                           QStringLiteral("password=") + QString::fromLatin1(kAdminPassword)};
    target.connectionParams = target.serviceLogin;
    target.connectionParams << QStringLiteral("lc_ctype=WIN1250");
    target.scratchParent = QDir::tempPath();
    return target;
}

int RunVerify(const QStringList& args, const QString& programDir, QTextStream& out, QTextStream& err)
{
    // --help wins over an error only when it came before the faulty argument, because Parse stops
    // at the first error.
    const TArguments arguments = Parse(args);
    if (arguments.help) {
        out << kVerifyUsage << Qt::endl;
        return vrGood;
    }
    if (!arguments.error.isEmpty()) {
        err << arguments.error << Qt::endl << kVerifyUsage << Qt::endl;
        return vrUsage;
    }
    // A relative path is resolved against the current folder, so the messages and
    // ArchiveBackupName see the full path.
    const QString archive = QFileInfo(arguments.archive).absoluteFilePath();
    out << QStringLiteral("Archívum ellenőrzése: ") << archive << Qt::endl;
    // A missing file or a folder is reported as a bad archive, not as a usage error.
    if (!QFileInfo(archive).isFile()) {
        err << QStringLiteral("Az archívum nem található: ") << archive << Qt::endl;
        return vrBad;
    }

    std::vector<TZipEntryTest> entries;
    try {
        // EZipPassword is caught before the general handler so that its own message is shown
        // unchanged.
        entries = ZipTestEntries(archive, arguments.password, kBackupHeadBytes);
    } catch (const EZipPassword& error) {
        err << error.Message() << Qt::endl;
        return vrBad;
    } catch (const std::exception& error) {
        err << QStringLiteral("Az archívum nem olvasható: ") << Flat(ErrorMessageOf(error)) << Qt::endl;
        return vrBad;
    }
    // Every entry's line is written to out before any problem goes to err.
    const QStringList problems = CheckEntries(archive, entries, out);
    if (!problems.isEmpty()) {
        for (const QString& problem : problems)
            err << Flat(problem) << Qt::endl;
        err << QStringLiteral("Az archívum hibás!") << Qt::endl;
        return vrBad;
    }

    // The trial restore runs only after every entry check has passed.
    if (arguments.trialRestore) {
        out << QStringLiteral("Próba-visszaállítás...") << Qt::endl;
        try {
            TTrialRestoreOptions options;
            options.password = arguments.password;
            TrialRestoreArchive(archive, VerifyTrialTarget(programDir), options);
        } catch (const ETrialNotRun& error) {
            err << QStringLiteral("Figyelmeztetés: ") << kTrialNotRun << Flat(error.Message()) << Qt::endl;
            return vrNotChecked;
        } catch (const std::exception& error) {
            err << QStringLiteral("A próba-visszaállítás hibát talált, a mentés nem használható!\n") << Flat(ErrorMessageOf(error)) << Qt::endl;
            return vrBad;
        }
        out << QStringLiteral("Próba-visszaállítás: rendben") << Qt::endl;
    }
    out << QStringLiteral("Az archívum rendben van.") << Qt::endl;
    return vrGood;
}
