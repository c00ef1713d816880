// The server machine's restore, all or nothing. Each database of the set is restored
// beside its file, into a temporary file of the same folder, and must come online
// there; only when every one of them did does the set take the databases' places: the
// current file becomes the safety copy by a rename, and the new file takes its name.
// A run that stops before the swap leaves every database exactly as it was; the way
// back after a swap is a rename again, which needs no room on the disk. The journal
// says at every moment which of the two files is where.

#include "wizard/core/RestoreRun.h"

#include "platform/DurableFile.h"
#include "platform/Exceptions.h"
#include "platform/firebird/IBServices.h"
#include "wizard/core/SafetyCopies.h"

#include <QFileInfo>


void TRestoreRun::RestoreAside(TRestoreItem& item)
{
    const QString caption = item.database + QStringLiteral(" visszaállítása");
    m_view.Row(caption, TStepState::Running);

    QString failure;
    try {
        // Whatever an earlier run left under the temporary name is its own.
        RemoveFile(item.restoreTarget);
        Step(item, TJournalStep::Restoring);
        RestoreInto(item, item.restoreTarget);
        m_view.Line(QString());
        // The new file keeps the database's permissions, never more open than it was,
        // and waits shut down: nothing of the set is online before all of it is in place.
        if (item.fileExisted) {
            try {
                CopyPermissions(item.serverPath, item.restoreTarget);
            } catch (const Exception&) {
                // The server wrote it as its own user, and this process may not change
                // that: the server's permissions it keeps.
            }
        }
        TIBConfigService config;
        Prepare(config);
        ShutDownDatabase(config, item.restoreTarget, false);
        item.restoredAside = true;
        Step(item, TJournalStep::Restored);
    } catch (const std::exception& error) {
        failure = ErrorMessageOf(error);
    }
    m_view.Line(QString());
    if (failure.isEmpty()) {
        m_view.Row(caption, TStepState::Done);
        return;
    }
    m_view.Tell(TMsgKind::Error, RestoreFailureReport(item.backupFile, failure));
    NoteFailure(QStringLiteral("Nem sikerült visszaállítani a(z) ") + item.backupFile + QStringLiteral(" mentést: ") + failure);
    m_declined = true;
    m_view.Row(caption, TStepState::Failed);
    // The run's handler removes what was restored and brings the databases back.
    throw EAbort();
}

void TRestoreRun::Swap()
{
    QString failure;
    for (TRestoreItem& item : m_items) {
        if (!FirstOfItsDatabase(item))
            continue;
        try {
            Step(item, TJournalStep::Swapping);
            if (item.fileExisted)
                RenameDurably(item.serverPath, item.safety, false);
            try {
                RenameDurably(item.restoreTarget, item.serverPath, false);
            } catch (const Exception&) {
                // The current file goes back under its name before anything else.
                if (item.fileExisted)
                    RenameDurably(item.safety, item.serverPath, false);
                throw;
            }
            item.swapped = true;
            item.restoredAside = false;
            item.outcome = TRestoreState::Restored;
            Step(item, TJournalStep::Swapped);
        } catch (const std::exception& error) {
            failure = item.database + QStringLiteral(": ") + ErrorMessageOf(error);
            break;
        }
    }
    if (failure.isEmpty())
        return;
    // A swap that cannot be completed is taken back: the databases swapped so far get
    // their own files again, and the set stays as it was.
    for (TRestoreItem& item : m_items) {
        if (!item.swapped)
            continue;
        try {
            Step(item, TJournalStep::PuttingBack);
            RenameDurably(item.serverPath, item.restoreTarget, false);
            if (item.fileExisted)
                RenameDurably(item.safety, item.serverPath, false);
            item.swapped = false;
            item.restoredAside = true;
            item.outcome = TRestoreState::Untouched;
            Step(item, TJournalStep::PutBack);
        } catch (const std::exception& error) {
            item.outcome = TRestoreState::NotPutBack;
            item.note = ErrorMessageOf(error);
        }
    }
    m_view.Tell(TMsgKind::Error, NoteFailure(QStringLiteral("Nem sikerült átnevezni az adatbázis fájlt!\r") + failure));
    throw EAbort();
}

void TRestoreRun::BringSetOnline()
{
    TIBConfigService config;
    Prepare(config);
    for (TRestoreItem& item : m_items) {
        if (!item.swapped)
            continue;
        try {
            BringDatabaseOnline(config, item.serverPath);
            item.shutDown = false;
            Step(item, TJournalStep::Online);
        } catch (const std::exception& error) {
            item.shutDown = true;
            item.note = ErrorMessageOf(error).section(QLatin1Char('\n'), 0, 0);
        }
        DeleteShadowsAside(item);
    }
}

void TRestoreRun::DiscardRestoredAside()
{
    // Server machine, a run that stops before its swap: the restored files are nobody's
    // data; the databases keep theirs, with their shadow files back in place.
    if (!m_engine->FServerMachine)
        return;
    for (TRestoreItem& item : m_items) {
        if (item.restoreTarget.isEmpty() || item.swapped)
            continue;
        try {
            RemoveFile(item.restoreTarget);
            item.restoredAside = false;
        } catch (const Exception& error) {
            item.note = error.Message();
        }
    }
    PutShadowsBack();
}

void TRestoreRun::PutShadowsBack()
{
    for (TRestoreItem& item : m_items) {
        if (item.swapped)
            continue;
        for (const auto& [file, aside] : std::as_const(item.shadowsAside)) {
            try {
                RenameOver(aside, file);
            } catch (const Exception&) {
                item.note = QStringLiteral("árnyékfájlja itt maradt: ") + aside;
            }
        }
        item.shadowsAside.clear();
    }
}
