/*
 * Keeps a JSON journal of a restore or maintenance run in the program folder, rewritten durably
 * after every change, and turns an unfinished one into a recovery plan. TRunJournal is the writer.
 * Begin refuses while an unfinished journal exists, fills in the machine, process and start time,
 * and writes the file. Step, AddDatabase and the leftover adders change the journal in memory and
 * rewrite it, and Finish marks it finished before removing the file. JournalText and ParseJournal
 * convert in both directions. ReadUnfinishedJournal returns a journal that is unfinished or
 * unreadable; PlanRecovery decides for each database whether the run completes or goes back;
 * RecoveryReport pairs each planned action with its error for the operator.
 */
#include "support/RunJournal.h"

#include "platform/Clock.h"
#include "platform/DurableFile.h"
#include "platform/Exceptions.h"
#include "platform/Host.h"
#include "support/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <utility>

namespace {

const QString kJournalName = QStringLiteral("QXMentes.journal");
// Appended to a server path to form the temporary restore target; IsRemovableLeftoverFile
// recognises files by this ending.
const QString kRestoreSuffix = QStringLiteral(".qxrestore");
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

struct TStepName {
    TJournalStep step;
    const char* name;
};

// These names are what the journal stores; renaming one makes existing journals unreadable,
// because StepOfName throws on any name it does not know.
constexpr std::array<TStepName, 9> kStepNames = {{
    {TJournalStep::ShutDown, "shutdown"},
    {TJournalStep::SafetyMade, "safety"},
    {TJournalStep::Restoring, "restoring"},
    {TJournalStep::Restored, "restored"},
    {TJournalStep::Swapping, "swapping"},
    {TJournalStep::Swapped, "swapped"},
    {TJournalStep::PuttingBack, "puttingback"},
    {TJournalStep::PutBack, "putback"},
    {TJournalStep::Online, "online"},
}};

// Gives an empty name for a step missing from the table, and ParseJournal would refuse a journal
// containing it.
QString StepName(TJournalStep step)
{
    for (const TStepName& entry : kStepNames) {
        if (entry.step == step)
            return QString::fromLatin1(entry.name);
    }
    return {};
}

[[noreturn]] void NotAJournal(const QString& why)
{
    throw EInOutError(QStringLiteral("a napló szerkezete hibás: ") + why);
}

// An unknown name throws, so a journal is refused as a whole rather than read with steps silently
// missing.
TJournalStep StepOfName(const QString& name)
{
    for (const TStepName& entry : kStepNames) {
        if (name == QLatin1String(entry.name))
            return entry.step;
    }
    NotAJournal(QStringLiteral("ismeretlen lépés: ") + name);
}

// Millisecond resolution; 0 is written as an empty string, which TimeOfText reads back as 0.
QString TimeText(TDateTime time)
{
    return time == 0 ? QString() : ToQDateTime(time).toString(kTimeFormat);
}

// Empty text means "no time" (0), but non-empty text that does not parse makes the whole journal
// malformed.
TDateTime TimeOfText(const QString& text)
{
    if (text.isEmpty())
        return 0;
    const QDateTime time = QDateTime::fromString(text, kTimeFormat);
    if (!time.isValid())
        NotAJournal(QStringLiteral("hibás időpont: ") + text);
    return FromQDateTime(time);
}

QJsonArray Strings(const QStringList& list)
{
    QJsonArray array;
    for (const QString& text : list)
        array.append(text);
    return array;
}

// A missing or non-array value gives an empty list, since toArray() of a non-array is empty; any
// non-string element throws.
QStringList StringsOf(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            NotAJournal(QStringLiteral("nem szöveg egy fájlok listájában"));
        list << item.toString();
    }
    return list;
}

QString FileNameOf(const QString& path)
{
    return path.mid(FindLastDelimiter(QStringLiteral("\\/:"), path));
}

// The name of the folder a path lies in.
QString ParentNameOf(const QString& path)
{
    const qsizetype cut = FindLastDelimiter(QStringLiteral("/"), path) - 1;
    return cut <= 0 ? QString() : FileNameOf(path.left(cut));
}

// Searches from the end because Step appends on every call, so the same step can occur more than
// once and the latest occurrence is the one that counts.
qsizetype LastIndexOf(const TJournalDatabase& database, TJournalStep step)
{
    for (qsizetype i = database.steps.size() - 1; i >= 0; --i) {
        if (database.steps.at(i).step == step)
            return i;
    }
    return -1;
}

// The database's data are being replaced and not back yet: its file (server machine:
// the one at its name, after a swap began; client machine: the database itself, once its
// restore began) may hold anything but its old data.
bool BeingReplaced(const TJournalDatabase& database, bool serverMachine)
{
    // touched is the latest step that began changing the database, and it counts as being replaced
    // only if no later PutBack follows. Server steps Swapping(0), Swapped(1), PuttingBack(2),
    // PutBack(3) give 2 > 3, which is false; Swapping(0) alone gives 0 > -1, which is true.
    const qsizetype touched =
        serverMachine ? std::max({LastIndexOf(database, TJournalStep::Swapping), LastIndexOf(database, TJournalStep::Swapped),
                                  LastIndexOf(database, TJournalStep::PuttingBack)})
                      : std::max({LastIndexOf(database, TJournalStep::Restoring), LastIndexOf(database, TJournalStep::Restored),
                                  LastIndexOf(database, TJournalStep::PuttingBack)});
    return touched > LastIndexOf(database, TJournalStep::PutBack);
}

// Its new data are whole and in place.
bool NewInPlace(const TJournalDatabase& database, bool serverMachine)
{
    // On the client the last Restored must follow the last Restoring: Restored at 1 with Restoring
    // at 2 means a second restore began and was not finished.
    if (serverMachine)
        return database.Has(TJournalStep::Swapped);
    return LastIndexOf(database, TJournalStep::Restored) > LastIndexOf(database, TJournalStep::Restoring);
}

TRecoveryAction Action(TRecoveryKind kind, const QString& database, const QString& path, const QString& description,
                       const QString& from = QString())
{
    // The optional from argument comes last in the parameters but fourth in the struct.
    return TRecoveryAction{kind, database, path, from, description};
}

}  // namespace

QString RunKindName(TRunKind kind)
{
    return kind == TRunKind::Restore ? QStringLiteral("visszaállítás") : QStringLiteral("karbantartás");
}

QString StartedAtText(TDateTime time)
{
    // A zero time gives an "at an unknown time" phrase instead of a stamp.
    return time == 0 ? QStringLiteral("ismeretlen időpontban")
                     : ToQDateTime(time).toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")) + QStringLiteral("-kor");
}

bool TJournalDatabase::Has(TJournalStep step) const
{
    return LastIndexOf(*this, step) >= 0;
}

// Matches names case-insensitively and returns the first match; the non-const overload below
// searches the same way.
const TJournalDatabase* TJournal::Find(const QString& database) const
{
    for (const TJournalDatabase& item : databases) {
        if (item.name.compare(database, Qt::CaseInsensitive) == 0)
            return &item;
    }
    return nullptr;
}

TJournalDatabase* TJournal::Find(const QString& database)
{
    for (TJournalDatabase& item : databases) {
        if (item.name.compare(database, Qt::CaseInsensitive) == 0)
            return &item;
    }
    return nullptr;
}

QString JournalPath(const QString& programDir)
{
    return IncludeTrailingPathDelimiter(programDir) + kJournalName;
}

QString TemporaryRestorePath(const QString& serverPath)
{
    return serverPath + kRestoreSuffix;
}

namespace {

// An absolute path without "." or ".." steps: what it names is what it says.
bool IsPlainAbsolutePath(const QString& path)
{
    // Only POSIX absolute paths pass, so a drive-letter path is never judged removable:
    // "/data/../etc/x" and "D:\x" both give false.
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !parts.contains(QStringLiteral("..")) && !parts.contains(QStringLiteral("."));
}

}  // namespace

bool IsRemovableLeftoverFile(const QString& path)
{
    // "QX", ten digits, any characters except slash or backslash, then ".gbk", case-insensitive;
    // for example "QX0123456789a.gbk" matches.
    static const QRegularExpression backupFile(QStringLiteral("^QX\\d{10}[^/\\\\]*\\.gbk$"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QString name = FileNameOf(path);
    if (name.isEmpty() || !IsPlainAbsolutePath(path))
        return false;
    // Removable when the name ends in the restore suffix with something before it (a bare
    // ".qxrestore" does not count), when it lies in an unpack folder, or when it has the backup
    // file name form.
    return (name.endsWith(kRestoreSuffix) && name.size() > kRestoreSuffix.size()) ||
           ParentNameOf(path).startsWith(kUnpackFolderPrefix) || backupFile.match(name).hasMatch();
}

bool IsRemovableLeftoverFolder(const QString& path)
{
    // Trailing slashes are stripped so that "/data/X/" is judged by "X"; the name must be longer
    // than the prefix, so the bare prefix is not accepted.
    QString folder = path;
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString name = FileNameOf(folder);
    return IsPlainAbsolutePath(folder) && name.startsWith(kUnpackFolderPrefix) && name.size() > kUnpackFolderPrefix.size();
}

// Times are written as text; path and damaged are not written, since they describe the file as it
// was read rather than the run.
QByteArray JournalText(const TJournal& journal)
{
    QJsonObject root;
    root[QStringLiteral("kind")] = journal.kind == TRunKind::Restore ? QStringLiteral("restore") : QStringLiteral("maintenance");
    root[QStringLiteral("machine")] = journal.machine;
    root[QStringLiteral("pid")] = journal.process.pid;
    root[QStringLiteral("processStart")] = journal.process.startMark;
    root[QStringLiteral("started")] = TimeText(journal.started);
    root[QStringLiteral("serverMachine")] = journal.serverMachine;
    root[QStringLiteral("flagFile")] = journal.flagFile;
    QJsonArray databases;
    for (const TJournalDatabase& database : journal.databases) {
        QJsonObject item;
        item[QStringLiteral("name")] = database.name;
        item[QStringLiteral("connectionPath")] = database.connectionPath;
        item[QStringLiteral("serverPath")] = database.serverPath;
        item[QStringLiteral("existed")] = database.existed;
        item[QStringLiteral("safety")] = database.safety;
        item[QStringLiteral("restoreTarget")] = database.restoreTarget;
        QJsonArray steps;
        for (const TJournalEntry& entry : database.steps)
            steps.append(QJsonObject{{QStringLiteral("step"), StepName(entry.step)}, {QStringLiteral("time"), TimeText(entry.time)}});
        item[QStringLiteral("steps")] = steps;
        databases.append(item);
    }
    root[QStringLiteral("databases")] = databases;
    root[QStringLiteral("leftoverFiles")] = Strings(journal.leftoverFiles);
    root[QStringLiteral("leftoverFolders")] = Strings(journal.leftoverFolders);
    root[QStringLiteral("finished")] = journal.finished;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// A JSON syntax error throws with Qt's message, and structural problems go through NotAJournal.
// Missing scalar fields take their defaults: pid 0, serverMachine false, finished false.
TJournal ParseJournal(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        throw EInOutError(QStringLiteral("a napló nem olvasható: ") + error.errorString());
    if (!document.isObject())
        NotAJournal(QStringLiteral("nem objektum"));
    const QJsonObject root = document.object();
    TJournal journal;
    const QString kind = root.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("restore"))
        journal.kind = TRunKind::Restore;
    else if (kind == QLatin1String("maintenance"))
        journal.kind = TRunKind::Maintenance;
    else
        NotAJournal(QStringLiteral("ismeretlen futás: ") + kind);
    journal.machine = root.value(QStringLiteral("machine")).toString();
    journal.process.pid = root.value(QStringLiteral("pid")).toInteger();
    journal.process.startMark = root.value(QStringLiteral("processStart")).toString();
    journal.started = TimeOfText(root.value(QStringLiteral("started")).toString());
    journal.serverMachine = root.value(QStringLiteral("serverMachine")).toBool();
    journal.flagFile = root.value(QStringLiteral("flagFile")).toString();
    if (!root.value(QStringLiteral("databases")).isArray())
        NotAJournal(QStringLiteral("nincs adatbázislista"));
    for (const QJsonValue& value : root.value(QStringLiteral("databases")).toArray()) {
        const QJsonObject item = value.toObject();
        TJournalDatabase database;
        database.name = item.value(QStringLiteral("name")).toString();
        database.connectionPath = item.value(QStringLiteral("connectionPath")).toString();
        database.serverPath = item.value(QStringLiteral("serverPath")).toString();
        // A missing "existed" reads as true, which steers PlanRecovery towards putting back or
        // keeping the database rather than deleting it.
        database.existed = item.value(QStringLiteral("existed")).toBool(true);
        database.safety = item.value(QStringLiteral("safety")).toString();
        database.restoreTarget = item.value(QStringLiteral("restoreTarget")).toString();
        // Both are required, because Find matches on the name and every recovery action works on
        // the server path.
        if (database.name.isEmpty() || database.serverPath.isEmpty())
            NotAJournal(QStringLiteral("adatbázis név vagy útvonal nélkül"));
        for (const QJsonValue& step : item.value(QStringLiteral("steps")).toArray()) {
            const QJsonObject entry = step.toObject();
            database.steps.append(TJournalEntry{StepOfName(entry.value(QStringLiteral("step")).toString()),
                                                TimeOfText(entry.value(QStringLiteral("time")).toString())});
        }
        journal.databases.push_back(std::move(database));
    }
    journal.leftoverFiles = StringsOf(root.value(QStringLiteral("leftoverFiles")));
    journal.leftoverFolders = StringsOf(root.value(QStringLiteral("leftoverFolders")));
    journal.finished = root.value(QStringLiteral("finished")).toBool();
    return journal;
}

// ---- The writer --------------------------------------------------------------------

TRunJournal::TRunJournal(QString programDir) : m_path(JournalPath(programDir)) {}

void TRunJournal::Begin(TJournal journal)
{
    // Strips the journal's file name from m_path to get back the program folder, trailing
    // delimiter included.
    const QString programDir = m_path.left(m_path.size() - kJournalName.size());
    // A damaged journal blocks as well, since ReadUnfinishedJournal returns it with damaged set.
    if (const std::optional<TJournal> open = ReadUnfinishedJournal(programDir)) {
        throw EInOutError(QStringLiteral("A(z) %1 egy be nem fejezett futás naplója (a(z) %2 gépen %3 indult): előbb azt kell befejezni.")
                              .arg(m_path, open->machine.isEmpty() ? QStringLiteral("ismeretlen") : open->machine,
                                   StartedAtText(open->started)));
    }
    // Fields the caller left empty or zero are filled in here; preset values are kept.
    if (journal.machine.isEmpty())
        journal.machine = GetLocalHostName();
    if (journal.process.pid == 0)
        journal.process = CurrentProcess();
    if (journal.started == 0)
        journal.started = Now();
    journal.finished = false;
    // path and damaged describe the file as read, not the run, so they are reset for the new run.
    journal.path = m_path;
    journal.damaged.clear();
    m_journal = std::move(journal);
    // The first write comes before m_begun is set, so if it throws the writer stays unbegun and
    // Step refuses.
    Write();
    m_begun = true;
}

void TRunJournal::Step(const QString& database, TJournalStep step)
{
    // Throws before Begin or for a database the journal does not name; each step is stamped with
    // Now().
    TJournalDatabase* item = m_begun ? m_journal.Find(database) : nullptr;
    if (item == nullptr)
        throw EInOutError(QStringLiteral("A(z) %1 adatbázis nem szerepel a futás naplójában.").arg(database));
    item->steps.append(TJournalEntry{step, Now()});
    Write();
}

void TRunJournal::AddDatabase(const TJournalDatabase& database)
{
    // An entry with the same name (case-insensitive) is replaced whole, steps included; the file
    // is rewritten only once the run has begun.
    if (TJournalDatabase* known = m_journal.Find(database.name))
        *known = database;
    else
        m_journal.databases.push_back(database);
    if (m_begun)
        Write();
}

void TRunJournal::AddLeftoverFile(const QString& path)
{
    // Exact duplicates are ignored, so recording the same path twice plans one removal.
    if (!m_journal.leftoverFiles.contains(path))
        m_journal.leftoverFiles << path;
    if (m_begun)
        Write();
}

void TRunJournal::AddLeftoverFolder(const QString& path)
{
    if (!m_journal.leftoverFolders.contains(path))
        m_journal.leftoverFolders << path;
    if (m_begun)
        Write();
}

void TRunJournal::Finish()
{
    if (!m_begun)
        return;
    // The file is marked finished before it is removed, so if it remains, ReadUnfinishedJournal
    // treats it as finished and returns nothing.
    m_journal.finished = true;
    Write();
    m_begun = false;
    RemoveFile(m_path);
}

void TRunJournal::Write()
{
    // Every change rewrites the whole journal instead of appending to it.
    WriteFileDurably(m_path, JournalText(m_journal));
}

std::optional<TJournal> ReadUnfinishedJournal(const QString& programDir)
{
    const QString path = JournalPath(programDir);
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    TJournal journal;
    // An unopenable or unparsable file yields a journal with only damaged and path set; a missing
    // file, or a readable finished one, yields nothing.
    if (!file.open(QIODevice::ReadOnly)) {
        journal.damaged = file.errorString();
    } else {
        try {
            journal = ParseJournal(file.readAll());
        } catch (const Exception& error) {
            // Resets the journal so that no partly parsed fields sit beside the damaged message.
            journal = TJournal{};
            journal.damaged = error.Message();
        }
    }
    journal.path = path;
    if (journal.damaged.isEmpty() && journal.finished)
        return std::nullopt;
    return journal;
}

bool JournalOwnerRunning(const TJournal& journal)
{
    // Whether the process runs can only be checked here, so a journal from another machine always
    // reports false.
    return journal.machine.compare(GetLocalHostName(), Qt::CaseInsensitive) == 0 && ProcessRunning(journal.process);
}

// ---- Recovery ----------------------------------------------------------------------

TRecoveryPlan PlanRecovery(const TJournal& journal)
{
    TRecoveryPlan plan;
    // Nothing in a damaged journal can be relied on, so setting it aside is the only action and
    // the operator is asked to check the databases.
    if (!journal.damaged.isEmpty()) {
        plan.found = QStringLiteral("A(z) %1 futásnapló nem olvasható (%2).\rNem derül ki belőle, mi maradt félbe: "
                                    "ellenőrizze, hogy minden adatbázis megnyílik-e, mielőtt dolgozna velük.")
                         .arg(journal.path, journal.damaged);
        plan.actions.push_back(Action(TRecoveryKind::SetJournalAside, QString(), journal.path,
                                      QStringLiteral("A napló félretétele: ") + journal.path + kDamagedJournalSuffix));
        return plan;
    }

    const bool server = journal.serverMachine;
    bool wayBackBegun = false;
    // Starts false for an empty list, so a journal without databases never completes its run.
    bool allNew = !journal.databases.empty();
    for (const TJournalDatabase& database : journal.databases) {
        wayBackBegun = wayBackBegun || database.Has(TJournalStep::PuttingBack);
        allNew = allNew && NewInPlace(database, server);
    }
    // The run completes only when every database has its new data in place and none began going
    // back. With two server databases that both have Swapped and no PuttingBack it completes; if
    // one lacks Swapped, all of them go back.
    plan.completesRun = allNew && !wayBackBegun;

    const QString run = RunKindName(journal.kind);
    // The pid goes into a separate arg() call because the multi-argument overload takes strings
    // only.
    plan.found = QStringLiteral("A(z) %1 gépen %2 indult %3 (folyamat: %4) nem fejeződött be.")
                     .arg(journal.machine.isEmpty() ? QStringLiteral("ismeretlen") : journal.machine, StartedAtText(journal.started), run)
                     .arg(journal.process.pid);
    plan.found += plan.completesRun
                      ? QStringLiteral("\rMinden adatbázis új példánya a helyén volt: a %1 befejeződik.").arg(run)
                      : QStringLiteral("\rAz adatbázisok visszakerülnek a %1 előtti állapotukba.").arg(run);

    // Only a restore that began can have left its file.
    auto removeTemporary = [&](const TJournalDatabase& database) {
        // A target that fails the leftover-file test is only noted, never removed.
        if (database.restoreTarget.isEmpty() || !database.Has(TJournalStep::Restoring))
            return;
        if (!IsRemovableLeftoverFile(database.restoreTarget)) {
            plan.notes << QStringLiteral("%1: a napló szerinti ideiglenes fájl (%2) nem a program fájlja, megmarad.")
                              .arg(database.name, database.restoreTarget);
            return;
        }
        plan.actions.push_back(Action(TRecoveryKind::RemoveFile, database.name, database.restoreTarget,
                                      QStringLiteral("%1: az ideiglenes visszaállítási fájl törlése (%2)")
                                          .arg(database.name, database.restoreTarget)));
    };

    for (const TJournalDatabase& database : journal.databases) {
        const QString& name = database.name;
        if (plan.completesRun) {
            removeTemporary(database);
            plan.actions.push_back(Action(TRecoveryKind::BringOnline, name, database.serverPath,
                                          QStringLiteral("%1: az új adatbázis a helyén van; újra elérhetővé tétele").arg(name)));
            // When the run completes, the safety copy of a replaced server database is kept and
            // only mentioned.
            if (server && database.existed && !database.safety.isEmpty())
                plan.notes << QStringLiteral("%1: a korábbi adatbázis biztonsági másolata megmarad: %2").arg(name, database.safety);
            continue;
        }
        // A new server database is deleted; a database with a safety copy is renamed back (server)
        // or restored from it (client); otherwise it is kept shut down.
        if (BeingReplaced(database, server)) {
            if (server && !database.existed) {
                plan.actions.push_back(Action(TRecoveryKind::RemoveNewDatabase, name, database.serverPath,
                                              QStringLiteral("%1: a futás előtt nem létezett; a félbemaradt új fájl törlése (%2)")
                                                  .arg(name, database.serverPath)));
            } else if (database.existed && !database.safety.isEmpty()) {
                if (server) {
                    plan.actions.push_back(Action(
                        TRecoveryKind::PutBackByRename, name, database.serverPath,
                        QStringLiteral("%1: a cseréje félbemaradt; a korábbi adatbázis (%2) visszanevezése a helyére")
                            .arg(name, database.safety),
                        database.safety));
                } else {
                    plan.actions.push_back(Action(
                        TRecoveryKind::RestoreFromSafety, name, database.serverPath,
                        QStringLiteral("%1: a visszaállítása félbemaradt; visszaállítás a biztonsági mentéséből (%2)")
                            .arg(name, database.safety),
                        database.safety));
                }
            } else {
                // Nothing to go back to: a partial database is never left online.
                plan.actions.push_back(Action(
                    TRecoveryKind::ShutDown, name, database.serverPath,
                    QStringLiteral("%1: a visszaállítása félbemaradt, és %2; leállítva marad, amíg újra vissza nem állítják")
                        .arg(name, database.existed ? QStringLiteral("nincs biztonsági másolata")
                                                    : QStringLiteral("a futás előtt nem létezett"))));
                // The temporary file is removed even when the database stays shut down.
                removeTemporary(database);
                continue;
            }
            removeTemporary(database);
            // Only a database that existed before the run has old data to bring back online.
            if (database.existed) {
                plan.actions.push_back(Action(TRecoveryKind::BringOnline, name, database.serverPath,
                                              QStringLiteral("%1: újra elérhetővé tétele a korábbi adataival").arg(name)));
            }
            continue;
        }
        removeTemporary(database);
        // The old data were never touched; a database with no recorded steps is left as it is.
        if (database.existed && !database.steps.isEmpty()) {
            plan.actions.push_back(Action(
                TRecoveryKind::BringOnline, name, database.serverPath,
                QStringLiteral("%1: a régi adatai a helyükön vannak; újra elérhetővé tétele").arg(name)));
        }
    }

    // A journal entry is removed only when it has one of the program's own temporary forms;
    // anything else becomes a note.
    for (const QString& file : journal.leftoverFiles) {
        if (IsRemovableLeftoverFile(file))
            plan.actions.push_back(Action(TRecoveryKind::RemoveFile, QString(), file, QStringLiteral("Ideiglenes fájl törlése: ") + file));
        else
            plan.notes << QStringLiteral("A napló a(z) %1 fájlt törlendőnek mondja, de az nem a program ideiglenes fájlja: megmarad.").arg(file);
    }
    for (const QString& folder : journal.leftoverFolders) {
        if (IsRemovableLeftoverFolder(folder))
            plan.actions.push_back(
                Action(TRecoveryKind::RemoveFolder, QString(), folder, QStringLiteral("Ideiglenes könyvtár törlése: ") + folder));
        else
            plan.notes << QStringLiteral("A napló a(z) %1 könyvtárat törlendőnek mondja, de az nem a program ideiglenes könyvtára: megmarad.")
                              .arg(folder);
    }
    // The flag's action is added after all database and leftover actions, so it ends the plan.
    if (!journal.flagFile.isEmpty()) {
        plan.actions.push_back(Action(TRecoveryKind::ClearRestoreFlag, QString(), journal.flagFile,
                                      QStringLiteral("A visszaállítás jelzőjének törlése: ") + journal.flagFile));
    }
    return plan;
}

QString RecoveryReport(const TRecoveryPlan& plan, const QStringList& errors)
{
    QString text = plan.found;
    bool failed = false;
    if (!plan.actions.empty())
        text += QStringLiteral("\r\rAmi történt:");
    for (size_t i = 0; i < plan.actions.size(); ++i) {
        // errors are index-aligned with actions; a missing or empty entry means that action
        // succeeded.
        const QString error = static_cast<qsizetype>(i) < errors.size() ? errors.at(static_cast<qsizetype>(i)) : QString();
        text += QStringLiteral("\r  - ") + plan.actions[i].description;
        if (error.isEmpty()) {
            text += QStringLiteral(": kész");
        } else {
            failed = true;
            text += QStringLiteral(": NEM SIKERÜLT: ") + error;
        }
    }
    for (const QString& note : plan.notes)
        text += QStringLiteral("\r  - ") + note;
    // The closing paragraph appears only when at least one action failed.
    if (failed) {
        text += QStringLiteral("\r\rA befejezés nem sikerült teljesen. A napló megmarad, és a program a következő indításkor, "
                               "illetve a következő művelet előtt újra megpróbálja.");
    }
    return text;
}
