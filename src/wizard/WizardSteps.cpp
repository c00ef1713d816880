// ShowStep: lays the window out for the current step.

#include "wizard/QXWizard.h"

#include "support/BackupLog.h"
#include "support/Paths.h"
#include "support/Shortcuts.h"
#include "ui/uMain.h"
#include "ui_uMain.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

// Sets only whether the three navigation buttons are visible; each step decides for itself whether
// Next is enabled.
void ShowButtons(Ui::TfrmMain& ui, bool back, bool next, bool cancel)
{
    ui.btnBack->setVisible(back);
    ui.btnNext->setVisible(next);
    ui.btnCancel->setVisible(cancel);
}

} // namespace

// The step's text comes with the machine kind and any prompt filled in, and its "\r" breaks are
// turned into newlines before it reaches the label.
void TQXWizard::SetWizardText()
{
    Form.ui->labWizardText->setText(DisplayText(WizardStepText(FStep, FServerMachine)));
}

// The finish picture goes with the confirm captions and the closing captions; the forward picture
// goes with the plain next step.
void TQXWizard::SetNextCaption(const QString& caption, bool finishPicture)
{
    Form.ui->btnNext->setText(caption);
    Form.ui->btnNext->setIcon(finishPicture ? Form.pictureFinish : Form.pictureForward);
}

// Callers set FStep first. The order is text, then the page's layout, then UpdatePanels.
void TQXWizard::ShowStep()
{
    SetWizardText();
    LayoutStep();
    UpdatePanels();
}

// Steps without a case leave the window as it is. The three done steps change no page: they stay
// on the running page, bring Next back as the closing button and enable the progress list again.
void TQXWizard::LayoutStep()
{
    auto& ui = *Form.ui;

    switch (FStep) {
    case wsStart: {
        ui.pageMain->setCurrentWidget(ui.tabStart);
        ShowButtons(ui, false, false, false);
        // Restore needs a backup log, except on the server machine, where backups are picked from
        // folders. Backup needs at least one database.
        ui.btnRestoreDB->setEnabled(!FBackupLog.isEmpty() || FServerMachine);
        ui.btnCreateBackup->setEnabled(!FDatabases.isEmpty());
        // Focus goes to the first enabled button of create, restore, else service.
        if (ui.btnCreateBackup->isEnabled())
            ui.btnCreateBackup->setFocus();
        else if (ui.btnRestoreDB->isEnabled())
            ui.btnRestoreDB->setFocus();
        else
            ui.btnService->setFocus();
        // Back on the start page, the timers that the auto-save done step started are stopped and
        // its count is zeroed, so that countdown does not run on.
        Form.timerAutoSaveEnd->stop();
        Form.timerRecalc->stop();
        Form.FAutoSaveEndCount = 0;
        break;
    }
    case wsBackupTarget: {
        ui.pageMain->setCurrentWidget(ui.tabBackupSelect);
        ShowButtons(ui, true, true, true);
        SetNextCaption(QStringLiteral("Tovább"), false);
        ui.editBackupFile->setText(QString());
        ui.editBackupFile->setPath(QString());
        ui.listboxBackupFiles->clear();
        // The server machine gets one proposed file name in the edit. A client gets one line per
        // database, each the server name, a colon and that database's backup file name.
        if (FServerMachine) {
            Form.ProposeBackupFile();
            ui.labBackupSelect->setText(QStringLiteral("Biztonsági mentés fájlneve:"));
        } else {
            const QString server = ExtractServerName(FDatabaseDir);
            for (const QString& name : FDatabases)
                ui.listboxBackupFiles->addItem(server + QLatin1Char(':') + DatabaseBackupFileName(*this, name, FDatabaseDir + name));
            ui.labBackupSelect->setText(QStringLiteral("Biztonsági mentés fájlnevei:"));
        }
        ui.listboxBackupFiles->setVisible(!FServerMachine);
        ui.editBackupFile->setVisible(FServerMachine);
        // A client can always go on. On the server machine, Next keeps whatever enabled state it
        // already had.
        if (!FServerMachine)
            ui.btnNext->setEnabled(true);
        if (ui.btnNext->isEnabled())
            ui.btnNext->setFocus();
        break;
    }
    case wsBackupConfirm: {
        ui.pageMain->setCurrentWidget(ui.tabBackupStart);
        ShowButtons(ui, true, true, true);
        SetNextCaption(QStringLiteral("Indítás"), true);
        FillBackupSummary();
        ui.btnNext->setFocus();
        break;
    }
    // Running pages hide every button and disable the progress list until the matching done step
    // enables it again.
    case wsBackupRunning:
        ui.pageMain->setCurrentWidget(ui.tabBackupProgress);
        ui.listviewBackupProgress->setEnabled(false);
        ShowButtons(ui, false, false, false);
        break;
    case wsBackupDone:
        ui.btnNext->show();
        SetNextCaption(QStringLiteral("Befejezés"), true);
        ui.btnNext->setEnabled(true);
        ui.listviewBackupProgress->setEnabled(true);
        ui.btnNext->setFocus();
        break;
    case wsRestoreSource: {
        ui.pageMain->setCurrentWidget(ui.tabRestoreSelect);
        ShowButtons(ui, true, true, true);
        if (FServerMachine) {
            // After the tree's selection handler refreshes the list, the first row is selected.
            // Next then needs that row's column 5, which ChosenBackupName reads as the backup's
            // name, to be non-empty.
            Form.shelltreeRestoreSelChange();
            auto* list = ui.listRestoreSel;
            if (list->topLevelItemCount() > 0) {
                list->setCurrentItem(list->topLevelItem(0));
                list->topLevelItem(0)->setSelected(true);
            }
            const QList<QTreeWidgetItem*> selected = list->selectedItems();
            ui.btnNext->setEnabled(!selected.isEmpty() && !selected.first()->text(5).isEmpty());
            ui.labRestoreSelect->setText(QStringLiteral("Visszaállítandó mentés kiválasztása:"));
        } else {
            ui.btnNext->setEnabled(!ui.listboxRestoreFile->selectedItems().isEmpty());
            ui.labRestoreSelect->setText(QStringLiteral("Biztonsági mentések időrendi sorrendben:"));
        }
        SetNextCaption(QStringLiteral("Tovább"), false);
        ui.panelShellBrowser->setVisible(FServerMachine);
        ui.listboxRestoreFile->setVisible(!FServerMachine);
        if (!FServerMachine) {
            auto* box = ui.listboxRestoreFile;
            box->clearSelection();
            box->clear();
            QStringList lines;
            BackupLogLines(FBackupLog, lines);
            // The log's lines are added last first, so the log's last line is on top and is the
            // row selected by default.
            for (auto it = lines.crbegin(); it != lines.crend(); ++it)
                box->addItem(*it);
            if (box->count() > 0) {
                box->setCurrentRow(0);
                box->item(0)->setSelected(true);
            }
            box->setFocus();
            // Selecting a row from code emits no click, so the click handler is called here so the
            // page matches a real click.
            Form.listboxRestoreFileClick();
        }
        if (ui.btnNext->isEnabled())
            ui.btnNext->setFocus();
        // Focus goes to Next when it is enabled. On the server machine, when the program folder
        // has no such subfolder, the folder tree takes the focus instead.
        if (FServerMachine && !QFileInfo(ProgramDir() + QStringLiteral("mentések")).isDir())
            ui.shelltreeRestoreSel->setFocus();
        break;
    }
    case wsRestoreConfirm: {
        ui.pageMain->setCurrentWidget(ui.tabRestoreStart);
        ShowButtons(ui, true, true, true);
        SetNextCaption(QStringLiteral("Indítás"), true);
        FillRestoreSummary();
        // The freshly filled summary is scrolled to its top.
        QTextCursor cursor = ui.memoRestoreData->textCursor();
        cursor.movePosition(QTextCursor::Start);
        ui.memoRestoreData->setTextCursor(cursor);
        ui.btnNext->setFocus();
        break;
    }
    case wsRestoreRunning: {
        ui.pageMain->setCurrentWidget(ui.tabRestoreProgress);
        ui.listviewRestoreProgress->setEnabled(false);
        // A maintenance has no chosen backup, so the folder label is hidden and the location label
        // shows the database folder under another caption.
        if (!FMaintenance) {
            const QString chosen = FServerMachine ? ChosenBackupPath()
                                                  : (ui.listboxRestoreFile->currentItem() ? ui.listboxRestoreFile->currentItem()->text() : QString());
            ui.labRestoreProgressFolder->setText(QStringLiteral("Biztonsági mentés: ") + chosen);
        }
        ui.labRestoreProgressFolder->setVisible(!FMaintenance);
        ui.labRestoreProgress->setText((FMaintenance ? QStringLiteral("Adatbázis könyvtára: ") : QStringLiteral("Visszaállítás helye: ")) + FDatabaseDir);
        ShowButtons(ui, false, false, false);
        break;
    }
    case wsRestoreDone:
        ui.btnNext->show();
        SetNextCaption(QStringLiteral("Befejezés"), true);
        ui.btnNext->setEnabled(true);
        ui.listviewRestoreProgress->setEnabled(true);
        ui.btnNext->setFocus();
        break;
    case wsAutoSaveSettings: {
        ui.pageMain->setCurrentWidget(ui.tabAutoSettings);
        ui.btnCancel->hide();
        ui.btnBack->show();
        ui.btnNext->show();
        SetNextCaption(QStringLiteral("Befejezés"), true);
        ui.btnNext->setEnabled(true);
        ui.editAutoSaveDirectory->setVisible(FServerMachine);
        // The checkbox shows whether the startup shortcut exists now, not a stored setting.
        ui.cboxAutoStartup->setChecked(ShortcutExists(QCoreApplication::applicationFilePath(), spStartup, kStartupShortcutName, QString()));
        break;
    }
    case wsAutoSaveRunning:
        ui.pageMain->setCurrentWidget(ui.tabAutoProgress);
        ShowButtons(ui, false, false, false);
        ui.listviewAutoSaveProgress->setEnabled(false);
        ui.labAutoSaveCountdown->setText(QStringLiteral("MENTES"));
        ui.labNextAutoSaveTime->setText(QStringLiteral("MOST!"));
        break;
    case wsAutoSaveDone:
        ui.btnNext->show();
        // The caption's number and FAutoSaveEndCount both start at 30. The start page stops both
        // timers and zeroes the count.
        SetNextCaption(QStringLiteral("Befejezés (30)"), true);
        ui.btnNext->setEnabled(true);
        Form.FAutoSaveEndCount = 30;
        Form.timerAutoSaveEnd->start();
        Form.timerRecalc->start();
        ui.listviewAutoSaveProgress->setEnabled(true);
        CalcNextAutoSave();
        ui.btnNext->setFocus();
        break;
    }
}
