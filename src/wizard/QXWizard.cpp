// The wizard's construction, navigation and the panels that size the window.

#include "wizard/QXWizard.h"

#include "platform/firebird/IBDatabase.h"
#include "support/Msg.h"
#include "ui/MsgBoxes.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/core/Aside.h"

#include <QDir>

TWizardConnection::TWizardConnection() : connection(std::make_unique<TIBDatabase>())
{
    connection->Params = {QStringLiteral("user_name=qxuser"), QStringLiteral("password=quorbanti"), QStringLiteral("lc_ctype=WIN1250")};
    connection->SQLDialect = 1;
    connection->LoginPrompt = false;
}

TWizardConnection::~TWizardConnection() = default;

TQXWizard::TQXWizard(TfrmMain& form)
    : TQXEngine(form.Environment(), *connection), Form(form)
{
    DiscoverEnvironment();
    LoadAutoSaveSchedule();
    CalcNextAutoSave();
    // The automatic backups go into "mentések" beside the program unless a folder was
    // chosen before.
    if (Form.ui->editAutoSaveDirectory->path().isEmpty()) {
        const QString folder = ProgramDir() + QStringLiteral("mentések");
        QDir().mkpath(folder);
        Form.ui->editAutoSaveDirectory->setPath(folder);
    }
    FAutoSave = Form.ui->cboxAutoSave->isChecked();
    FStep = wsStart;
    ShowStep();
}

TQXWizard::~TQXWizard()
{
    try {
        if (IBDatabase().Connected())
            IBDatabase().Close();
    } catch (const std::exception&) {
        // A connection that cannot be closed cleanly is gone all the same.
    }
}

void TQXWizard::Next()
{
    switch (FStep) {
    case wsBackupTarget:
        FStep = wsBackupConfirm;
        ShowStep();
        break;
    case wsBackupConfirm:
        FStep = wsBackupRunning;
        ShowStep();
        DoBackup(false);
        break;
    case wsRestoreSource:
        FStep = wsRestoreConfirm;
        ShowStep();
        break;
    case wsRestoreConfirm:
        FStep = wsRestoreRunning;
        ShowStep();
        DoRestore();
        break;
    case wsBackupRunning:
    case wsBackupDone:
    case wsRestoreRunning:
    case wsRestoreDone:
    case wsAutoSaveSettings:
    case wsAutoSaveDone:
        FStep = wsStart;
        ShowStep();
        break;
    case wsStart:
    case wsAutoSaveRunning:
        break;
    }
}

void TQXWizard::Back()
{
    switch (FStep) {
    case wsBackupTarget:
    case wsRestoreSource:
    case wsAutoSaveSettings:
        FStep = wsStart;
        break;
    case wsBackupConfirm:
        FStep = wsBackupTarget;
        break;
    case wsRestoreConfirm:
        FStep = wsRestoreSource;
        break;
    default:
        return;
    }
    ShowStep();
}

void TQXWizard::Cancel()
{
    if (!MsgConfirm(QStringLiteral("Megszakítja a folyamatot?")))
        return;
    switch (FStep) {
    case wsBackupTarget:
    case wsBackupConfirm:
    case wsRestoreSource:
    case wsRestoreConfirm:
    case wsAutoSaveSettings:
        FStep = wsStart;
        ShowStep();
        break;
    default:
        break;
    }
}

void TQXWizard::LookAgainForDatabases()
{
    if (!FDatabases.isEmpty())
        return;
    // The window takes no input while the server is asked (it may not answer for a few
    // seconds); it is painted all the same. The worker has an engine of its own.
    const TOperationScope scope(Form);
    const TRunSettings settings = Snapshot();
    TRunSettings found;
    RunAside([&] {
        TIBDatabase database;
        TQXEngine engine(settings.environment, database);
        engine.Adopt(settings);
        engine.ChooseLogin();
        engine.FindDatabases();
        found = engine.Snapshot();
    });
    FAdminLogin = found.adminLogin;
    FDatabases = found.databases;
    IBDatabase().Params = found.connectionParams;
}

void TQXWizard::StartBackup()
{
    LookAgainForDatabases();
    FBackupName.clear();
    MakeBackupName();
    FStep = wsBackupTarget;
    ShowStep();
    // The product's scheduler: the pages pass by themselves, and the backup runs.
    if (FCommandLineBackup) {
        Next();
        Next();
    }
}

void TQXWizard::StartRestore()
{
    // The confirmation before the current data is replaced is asked only when there is
    // current data: it must have been looked for.
    LookAgainForDatabases();
    FStep = wsRestoreSource;
    ShowStep();
}

void TQXWizard::StartAutoSaveSettings()
{
    FStep = wsAutoSaveSettings;
    ShowStep();
}

void TQXWizard::StartAutoSave()
{
    // Nobody need be at the screen: a box of this run must not hold the program, and
    // the next automatic backups with it, for good (a failure leaves its alert mark).
    const TUnattendedMessages unattended;
    LookAgainForDatabases();
    MakeBackupName();
    FStep = wsAutoSaveRunning;
    ShowStep();
    DoBackup(true);
}

void TQXWizard::SetAutoSave(bool value)
{
    FAutoSave = value;
    // The panel shows its values from the moment it appears, not a second later.
    if (value)
        Form.UpdateAutoSaveInfo();
    UpdatePanels();
}

bool TQXWizard::ButtonsShown() const
{
    const auto& ui = *Form.ui;
    return !ui.btnBack->isHidden() || !ui.btnNext->isHidden() || !ui.btnCancel->isHidden();
}

void TQXWizard::UpdatePanels()
{
    ShowAutoSavePanel(FAutoSave);
    ShowProgressPanel(FStep == wsBackupRunning || FStep == wsRestoreRunning || FStep == wsAutoSaveRunning);
    FitWindow();
}

void TQXWizard::ShowAutoSavePanel(bool value)
{
    auto& ui = *Form.ui;
    if (value == ui.panelAutoSave->isHidden())
        ui.panelAutoSave->setVisible(value);
    const int base = ButtonsShown() ? 460 : 420;
    ui.panelAutoSave->move(ui.panelAutoSave->x(), base + (ui.panelProgress->isHidden() ? 0 : 60));
}

void TQXWizard::ShowProgressPanel(bool value)
{
    auto& ui = *Form.ui;
    if (value != ui.panelProgress->isHidden())
        return;
    if (value) {
        ui.labProgress->clear();
        ui.gaugeProgress->hide();
    }
    const int base = ButtonsShown() ? 460 : 420;
    if (!ui.panelAutoSave->isHidden())
        ui.panelAutoSave->move(ui.panelAutoSave->x(), base + (value ? 60 : 0));
    ui.panelProgress->move(ui.panelProgress->x(), base);
    ui.panelProgress->setVisible(value);
}

void TQXWizard::FitWindow()
{
    const auto& ui = *Form.ui;
    int height = 20 + ui.pageMain->height();
    if (ButtonsShown())
        height += 40;
    if (!ui.panelProgress->isHidden())
        height += 60;
    if (!ui.panelAutoSave->isHidden())
        height += 110;
    Form.setFixedSize(ui.pageMain->width() + 20, height);
}
