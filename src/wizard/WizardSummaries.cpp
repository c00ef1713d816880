// The summary pages of backup and restore, and the backup chosen for restore.

#include "wizard/QXWizard.h"

#include "platform/Zip.h"
#include "support/BackupNames.h"
#include "support/Locale.h"
#include "support/Paths.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/core/RestoreRun.h"


// The summary's lines are joined with newlines into the memo: the backup's location, its file name
// or names, then the databases. A client lists one file per database, like the target page but
// without the server prefix.
void TQXWizard::FillBackupSummary()
{
    const auto& ui = *Form.ui;
    QStringList lines;
    lines << QStringLiteral("Mentés helye:");
    if (FServerMachine)
        lines << QStringLiteral("Sajátgép (") + ExtractFolder(ui.editBackupFile->text()) + QLatin1Char(')');
    else
        lines << QStringLiteral("Szervergép");
    lines << QString();
    if (FServerMachine) {
        lines << QStringLiteral("Mentés fájlneve:") << ui.editBackupFile->text();
    } else {
        lines << QStringLiteral("Mentés fájlnevei:");
        for (const QString& name : FDatabases)
            lines << DatabaseBackupFileName(*this, name, FDatabaseDir + name);
    }
    lines << QString() << QStringLiteral("Mentendő adatbázisok:");
    lines << FDatabases;
    ui.memoBackupData->setPlainText(lines.join(QLatin1Char('\n')));
}

// The name is column 5 of the first selected row of the restore list. It is empty when no row is
// selected.
QString TQXWizard::ChosenBackupName() const
{
    const QList<QTreeWidgetItem*> selected = Form.ui->listRestoreSel->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text(5);
}

// An empty name gives an empty path rather than the bare folder. Otherwise the name is joined to
// the tree's folder with one trailing delimiter.
QString TQXWizard::ChosenBackupPath() const
{
    const QString name = ChosenBackupName();
    if (name.isEmpty())
        return QString();
    return IncludeTrailingPathDelimiter(Form.RestoreTreeFolder()) + name;
}

// The current row counts only while it is also selected. Its log line is turned into that backup's
// files, and nothing selected gives an empty list.
QStringList TQXWizard::ChosenLogFiles() const
{
    QStringList files;
    const QListWidgetItem* item = Form.ui->listboxRestoreFile->currentItem();
    if (item != nullptr && item->isSelected())
        BackupLogFiles(item->text(), FBackupLog, files);
    return files;
}

void TQXWizard::FillRestoreSummary()
{
    auto& ui = *Form.ui;
    QStringList lines;
    // Only the server machine has a chosen path; a client's summary is built from its log files
    // alone.
    const QString chosenPath = FServerMachine ? ChosenBackupPath() : QString();
    lines << QStringLiteral("Mentés helye:");
    if (FServerMachine)
        lines << QStringLiteral("Sajátgép (") + ExtractFolder(chosenPath) + QLatin1Char(')');
    else
        lines << QStringLiteral("Szervergép");
    lines << QString() << QStringLiteral("Visszaállítás helye (adatbázis):") << FDatabaseDir << QString();

    // Only a server machine's pick can be an archive, judged by its name. Otherwise the files come
    // from the backup set on the server machine or from the log on a client.
    const bool archive = FServerMachine && IsArchiveName(ChosenBackupName());
    QStringList files;
    if (archive) {
        lines << QStringLiteral("Biztonsági mentés fájlneve:") << chosenPath;
    } else {
        if (FServerMachine)
            ListBackupSet(chosenPath, files);
        else
            files = ChosenLogFiles();
        // The caption is plural only for more than one file, so none and one share the singular.
        lines << (files.size() > 1 ? QStringLiteral("Biztonsági mentés fájlnevei:") : QStringLiteral("Biztonsági mentés fájlneve:"));
        lines << files;
    }
    lines << QString();
    // The date is read from the chosen name on the server machine and from the first file on a
    // client. With no files, files.value(0) gives an empty name.
    const QString dated = FServerMachine ? ChosenBackupName() : files.value(0);
    lines << QStringLiteral("Biztonság mentés készült: ") + FormatDateTime(QStringLiteral("yyyy.mm.dd hh:nn"), BackupDateFromName(dated));
    lines << QString();
    if (archive) {
        QStringList entries;
        try {
            // Only the archive's entries matching *.gbk are listed.
            entries = ZipListEntries(chosenPath, QStringLiteral("*.gbk"));
        } catch (const EZipError&) {
            // An archive that cannot be read lists nothing here; the restore reports it.
        }
        lines << QStringLiteral("Visszaállításra kerülő adatbázisok:");
        const QString names = DatabaseNamesFromEntries(entries);
        // The names come back as one text with CRLF breaks, and empty pieces are dropped.
        lines << names.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        lines << QString() << QStringLiteral("Biztonsági mentés tartalma:") << entries;
    } else {
        lines << (files.size() > 1 ? QStringLiteral("Visszaállításra kerülő adatbázisok:") : QStringLiteral("Visszaállításra kerülő adatbázis:"));
        for (const QString& file : files)
            lines << DatabaseNameFromBackupFile(file);
    }
    ui.memoRestoreData->setPlainText(lines.join(QLatin1Char('\n')));
}
