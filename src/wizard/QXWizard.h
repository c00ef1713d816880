#pragma once
// The wizard: the state machine of twelve steps that lays out the main window, and the
// long operations it starts. It reaches the window's controls directly through the form.

#include "support/OperationLog.h"
#include "wizard/core/BackupAftercare.h"
#include "wizard/core/QXEngine.h"

#include <QString>
#include <cstdint>
#include <exception>

class QLabel;
class QTreeWidget;
class TfrmMain;

enum TProgressState { psRunning = 1, psDone = 2, psFailed = 3 };

// The instruction and prompt texts of the steps.
QString WizardStepText(TWizardStep step, bool serverMachine);

// The first row of the list whose caption equals the text (exactly, or ignoring case).
bool FindListItem(const QTreeWidget* view, const QString& caption, bool exact, int& index);

// Texts of the system use "\r" for a line break; widgets want "\n".
QString DisplayText(QString text);

// The text of an error that ends an operation or one of its steps.
QString ErrorText(const std::exception& error);
QString ErrorTextOf(const std::exception_ptr& error);

class TQXWizard : public TQXEngine {
public:
    // Discovers the environment and shows the start page.
    explicit TQXWizard(TfrmMain& form);
    ~TQXWizard() override;

    TfrmMain& Form;

    // Navigation.
    void ShowStep();
    void Next();
    void Back();
    void Cancel();
    void StartBackup();
    void StartRestore();
    void StartAutoSaveSettings();
    void StartAutoSave();
    void SetAutoSave(bool value);

    // Panels and window size.
    void UpdatePanels();
    void ShowAutoSavePanel(bool value);
    void ShowProgressPanel(bool value);
    void FitWindow();

    // Progress rows.
    void SetProgressItem(QTreeWidget* view, const QString& text, TProgressState state);

    // The long operations.
    void DoBackup(bool automatic);
    void DoRestore();
    // The maintenance: a backup of the current databases followed at once by their
    // restore, with the checks before it; runs the whole cycle before it returns.
    void StartMaintenance();
    // The databases that the maintenance shut down before its backup, until its
    // restore half takes charge of them; what is left here at its end comes back online.
    QStringList FMaintenanceShutDown;

    // When no database was found (the server was unreachable, a file missing), the
    // login and the databases are looked for again before an operation starts.
    void LookAgainForDatabases();
    // Before a backup: a backup name whose files no other run has written (another
    // machine may back up in the same minute); the next minute's stamp while they are
    // taken.
    void TakeFreeBackupName(bool automatic);

    // After the long operations: the checks, retention and second copy of a backup, the
    // operation log's line, the alert of an automatic backup that went wrong.
    TBackupFacts BackupFactsAtStart(bool automatic) const;
    void FinishBackupRun(const TBackupFacts& facts, bool automatic);
    TOperationRecord OperationRecordAtStart(const QString& kind) const;
    void FinishRestoreRun(const TOperationRecord& record);
    // The maintenance's line, gathered from its two halves.
    TOperationRecord FMaintenanceRecord;

    // The chosen backup on the restore pages: on the server machine the selected row of
    // the restore browser, on a client machine the selected line of the log list.
    QString ChosenBackupName() const;   // server machine: file name of the selected row
    QString ChosenBackupPath() const;   // server machine: folder + "/" + name
    QStringList ChosenLogFiles() const; // client machine: the files of the selected run

    // The automatic backup schedule. The first computation, made while the wizard is
    // constructed, loads the schedule file (or creates it, all false) beforehand.
    void CalcNextAutoSave();
    void FindAutoSaveSlot(TDateTime ANow, std::uint16_t& ADay, std::uint16_t& AHour, bool& AWeekLater);
    void LoadAutoSaveSchedule();
    QString AutoSaveSettingsPath() const;   // ProgramDir + "AutoSave.settings"

private:
    void LayoutStep(bool& handedOver);
    void FillBackupSummary();
    void FillRestoreSummary();
    bool ButtonsShown() const;
    void SetWizardText();
    void SetNextCaption(const QString& caption, bool finishPicture);

};
