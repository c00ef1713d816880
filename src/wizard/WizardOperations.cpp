// Progress rows, and the long operations started from the wizard's transitions (the
// backup has a file of its own).

#include "wizard/QXWizard.h"

#include "support/Msg.h"
#include "ui/uMain.h"
#include "ui_uMain.h"

#include <QCoreApplication>
#include <QTimer>

void TQXWizard::SetProgressItem(QTreeWidget* view, const QString& text, TProgressState state)
{
    int iconIndex = 0;
    QString word;
    switch (state) {
    case psRunning:
        iconIndex = 1;
        word = QStringLiteral("folyamatban...");
        break;
    case psDone:
        iconIndex = 2;
        word = QStringLiteral("kész");
        break;
    case psFailed:
        iconIndex = 0;
        word = QStringLiteral("hiba!");
        break;
    }
    int index = -1;
    QTreeWidgetItem* item = FindListItem(view, text, false, index) ? view->topLevelItem(index) : nullptr;
    if (item == nullptr) {
        item = new QTreeWidgetItem(view);  // owned by the view
        item->setText(0, text);
    }
    item->setIcon(0, Form.imglistListView[static_cast<std::size_t>(iconIndex)]);
    item->setText(1, word);
    view->scrollToItem(item);
    QCoreApplication::processEvents();
}

void TQXWizard::DoRestore()
{
    QTreeWidget* list = Form.ui->listviewRestoreProgress;
    list->clear();
    SetProgressItem(list, QStringLiteral("Visszaállítás"), psFailed);
    MsgError(QStringLiteral("A visszaállítás ebben a programváltozatban még nem érhető el!"));
    FStep = wsRestoreDone;
    ShowStep();
}

void TQXWizard::CalcNextAutoSave()
{
    // The weekly schedule arrives with the automatic backup; without it no backup is due.
    FNextAutoSave = 0;
    const bool on = Form.ui->cboxAutoSave->isChecked();
    for (QTimer* timer : {Form.timerAutoSave, Form.timerRecalc}) {
        if (on)
            timer->start();
        else
            timer->stop();
    }
}
