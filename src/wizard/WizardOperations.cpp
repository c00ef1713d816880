// Progress rows and the next automatic backup time (the long operations have files of
// their own).

#include "wizard/QXWizard.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "support/Msg.h"
#include "ui/AutoSaveModel.h"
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
}

QString TQXWizard::AutoSaveSettingsPath() const { return ProgramDir() + QStringLiteral("AutoSave.settings"); }

void TQXWizard::LoadAutoSaveSchedule()
{
    TAutoSaveTable& table = *Form.memtableAutoSave;
    const QString path = AutoSaveSettingsPath();
    // An unreadable or garbled file gives an empty schedule; it is rewritten whole on
    // the next change of a cell.
    if (table.LoadFromFile(path))
        return;
    table.Clear();
    try {
        table.SaveToFile(path);
    } catch (const Exception& error) {
        // A program folder that cannot be written must not keep the wizard from starting:
        // the empty schedule works in memory, and the next change tries the file again.
        MsgError(error.Message());
    }
}

void TQXWizard::FindAutoSaveSlot(TDateTime ANow, std::uint16_t& ADay, std::uint16_t& AHour, bool& AWeekLater)
{
    // The search reads the table's data directly and moves no cursor of the grid, so the
    // grid needs neither disabling (which would also take the keyboard focus from it)
    // nor a restored current row.
    ::FindAutoSaveSlot(Form.memtableAutoSave->Schedule(), FLastAutoSave, ANow, ADay, AHour, AWeekLater);
}

void TQXWizard::CalcNextAutoSave()
{
    FNextAutoSave = 0;
    const TDateTime now = Now();
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    bool weekLater = false;
    FindAutoSaveSlot(now, day, hour, weekLater);
    if (day != 0)
        FNextAutoSave = AutoSaveSlotTime(day, hour, weekLater, now);
    const bool on = Form.ui->cboxAutoSave->isChecked();
    for (QTimer* timer : {Form.timerAutoSave, Form.timerRecalc}) {
        if (on)
            timer->start();
        else
            timer->stop();
    }
}
