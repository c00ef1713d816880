#pragma once
// The main window: a fixed-size wizard window. It owns every component, visual or
// not; the wizard object (created at the first showing) reaches the controls through
// `ui` and the window's handlers call the wizard.

#include "wizard/core/BackupAlert.h"
#include "wizard/core/QXEngine.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <array>
#include <future>
#include <vector>
#include <memory>

namespace Ui {
class TfrmMain;
}
class QAction;
class QFileSystemModel;
class QMenu;
class QModelIndex;
class QSystemTrayIcon;
class QTimer;
class QTreeWidget;
class TAutoSaveTable;
class TFormStorage;
class TQXWizard;

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    // environment: the program folder and the command line; the window reads and
    // writes "QXMentes.ini" there.
    explicit TfrmMain(TProgramEnvironment environment, QWidget* parent = nullptr);
    ~TfrmMain() override;

    std::unique_ptr<Ui::TfrmMain> ui;

    // Non-visual components.
    QTimer* timerAutoSave = nullptr;
    QTimer* timerRecalc = nullptr;
    QTimer* timerAutoSaveEnd = nullptr;
    TAutoSaveTable* memtableAutoSave = nullptr;   // the weekly schedule shown by gridAutoSave
    QSystemTrayIcon* TrayIcon = nullptr;
    QTimer* timerTrayAnimation = nullptr;   // the busy frames, every 250 ms
    QTimer* timerTrayWatch = nullptr;       // looks for a notification area while there is none
    QMenu* popupTrayIcon = nullptr;
    QAction* menuitemWindowSize = nullptr;
    QAction* menuitemQuit = nullptr;
    QFileSystemModel* shellModel = nullptr;
    std::array<QIcon, 4> imglistListView;   // 0 cross, 1 arrow, 2 tick, 3 stopwatch
    QIcon pictureForward;
    QIcon pictureFinish;
    QIcon pictureTrayIdle;
    std::array<QIcon, 2> pictureTrayBusy;   // the two frames of the busy animation

    // The one wizard object; absent until the first showing.
    std::unique_ptr<TQXWizard> Wizard;
    const QString& ProgramDir() const { return m_environment.programDir; }
    const TProgramEnvironment& Environment() const { return m_environment; }

    bool FFirstShow = true;
    bool FInTray = false;
    qint32 FAutoSaveEndCount = 0;

    void UpdateCaption();
    void ProposeBackupFile();
    QString ListArchiveDatabases(const QString& archivePath);
    void HideToTray();
    void RestoreFromTray();
    void SetTrayBusy();
    void SetTrayIdle();
    // Shows the tray icon once a notification area exists; until then it keeps looking.
    void ShowTrayIcon();
    void UpdateAutoSaveInfo();
    // The planned automatic backup is due now.
    bool IsAutoSaveTime();
    // The installation's data in six lines; for the tooltip without the tab column.
    void BuildInfoText(bool forHint, QString& report);

    // The folder selected in the restore tree ("" when none).
    QString RestoreTreeFolder() const;
    void SetRestoreTreeFolder(const QString& folder);

    // Ends the program without asking: the settings are written and the wizard goes.
    void Terminate();

    // Whether an operation runs (TOperationScope): every handler that would start work,
    // close or quit asks this.
    bool OperationRunning() const { return m_operationDepth > 0; }

    // The mark of an automatic backup that went wrong or was missed (uMainAlert.cpp):
    // the tray's warning picture, one notification, one box at the next showing of the
    // window; kept in "QXMentes.ini" until the box is answered.
    void RaiseBackupAlert(TDateTime time, const QString& what, const QString& reason);
    void CheckMissedAutoSave();                 // at the first showing
    void NoteMissedAutoSave(TDateTime slot);    // a planned hour passed without a backup
    void NoteAutoSaveSwitched(bool on);         // the automatic backup switched on or off
    void RecordScheduleWatched();               // at the close
    void QueueBackupAlertBox();
    void ShowBackupAlertBox();
    bool ShowTrayAlert();                       // the warning picture in place of the idle one
    // Sends a missed backup's alert (mail, command) off the window thread.
    void SendMissedAlert(TDateTime slot, const QString& reason);
    const TBackupAlert& BackupAlert() const { return m_alert; }

    // The single-instance guard's answer when another instance runs.
    static void LMDOneInstanceCustom();

public slots:
    void FormCreate();
    void FormShow();
    void FormActivate();
    bool FormCloseQuery();
    void FormClose();
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void tabStartShow();
    void btnCreateBackupClick();
    void btnRestoreDBClick();
    void btnSetAutoSaveClick();
    void btnServiceClick();
    void btnInfoClick();
    void btnQuitClick();
    void btnBackClick();
    void btnNextClick();
    void btnCancelClick();
    void editBackupFileChange();
    void editBackupFileDlgChange();
    void listboxRestoreFileClick();
    void listboxRestoreFileDblClick();
    void shelltreeRestoreSelChange();
    void listRestoreSelChange();
    void listRestoreSelEnter();
    void listRestoreSelKeyPress(int key);
    void gridAutoSaveDBTableViewCellClick(const QModelIndex& index);
    void cboxAutoSaveChange();
    void cboxAutoStartupChange();
    void timerAutoSaveTimer();
    void timerRecalcTimer();
    void timerAutoSaveEndTimer();
    void ZipProgress(double filePercent, double archivePercent);
    void ApplicationEventsMinimize();
    void ApplicationEventsShowHint(QWidget* control, const QPoint& globalPos);
    void TrayIconDblClick();
    void TrayIconClick();
    void timerTrayAnimationTimer();
    void timerTrayWatchTimer();
    void menuitemWindowSizeClick();
    void menuitemQuitClick();

signals:
    // The window has closed for good: the program ends.
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateComponents();
    void CreateAutoSaveGrid();
    void WireEvents();

    TProgramEnvironment m_environment;
    std::unique_ptr<TFormStorage> m_formStorage;
    std::unique_ptr<QMenu> m_trayMenuOwner;   // popupTrayIcon
    bool m_closing = false;
    int m_trayFrame = 0;
    // The click that began a double click has already brought the window back.
    bool m_trayClickRestored = false;
    TBackupAlert m_alert;
    TDateTime m_autoSaveWatchedSince = 0;       // since when the switch is on in this run
    bool m_alertBoxOpen = false;
    bool m_alertBoxQueued = false;
    std::vector<std::future<void>> m_alertsInFlight;   // each waits at most the alert's time limit
    int m_operationDepth = 0;
    bool m_enabledBeforeOperation = true;
    friend class TOperationScope;
};

// The one owner of "an operation is running": for its lifetime the window takes no
// input, the tray menu's quit item is disabled and the tray icon shows the busy frames.
// Scopes nest; the outermost restores what it found.
class TOperationScope {
public:
    explicit TOperationScope(TfrmMain& form);
    ~TOperationScope();
    TOperationScope(const TOperationScope&) = delete;
    TOperationScope& operator=(const TOperationScope&) = delete;

private:
    TfrmMain& m_form;
};
