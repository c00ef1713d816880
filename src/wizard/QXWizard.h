#pragma once
// The wizard: the state machine of twelve steps that lays out the main window, and the
// long operations it starts. It reaches the window's controls directly through the form.

#include "wizard/core/QXEngine.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <memory>

class QLabel;
class QTreeWidget;
class TfrmMain;
class TIBDatabase;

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

// The wizard's own database connection, made before the engine that uses it.
struct TWizardConnection {
    TWizardConnection();
    ~TWizardConnection();
    std::unique_ptr<TIBDatabase> connection;
};

class TQXWizard : private TWizardConnection, public TQXEngine {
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

    // The long operations: each runs in the core library on a worker, through the
    // window's view; these lay out the pages around it and take over what it found.
    void DoBackup(bool automatic);
    void DoRestore();
    // The maintenance: a backup of the current databases followed at once by their
    // restore, with the checks before it; runs the whole cycle before it returns.
    void StartMaintenance();
    // At the start: a run of this machine that was cut off is finished, and said.
    void FinishCutOffRunAtStart();
    // Tests: the restore asks for its page size as it is.
    bool RestoreExactPageSize = false;

    // When no database was found (the server was unreachable, a file missing), the
    // login and the databases are looked for again before an operation starts.
    void LookAgainForDatabases();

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
    void LayoutStep();
    void FillBackupSummary();
    void FillRestoreSummary();
    bool ButtonsShown() const;
    void SetWizardText();
    void SetNextCaption(const QString& caption, bool finishPicture);

};
