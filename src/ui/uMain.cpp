#include "ui/uMain.h"

#include "platform/Clock.h"
#include "platform/VersionInfo.h"
#include "platform/Zip.h"
#include "support/BackupNames.h"
#include "support/Locale.h"
#include "support/Msg.h"
#include "support/OperationLog.h"
#include "support/Paths.h"
#include "support/Shortcuts.h"
#include "ui/AutoSaveModel.h"
#include "ui/FolderTree.h"
#include "ui/FormStorage.h"
#include "ui/MsgBoxes.h"
#include "ui/PathItemDelegate.h"
#include "ui/PathLabel.h"
#include "ui_uMain.h"
#include "wizard/QXWizard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace {

// gaugeProgress runs from 0 to 100 percent in hundredths (its maximum in uMain.ui).
constexpr int kGaugeStepsPerPercent = 100;

// Runs a handler; an error that escapes it is shown the way the platform shows
// unhandled errors, so no exception ever crosses the event loop.
template <class F>
void Guarded(F&& handler)
{
    try {
        handler();
    } catch (const Exception& error) {
        MsgError(error.Message());
    } catch (const std::exception& error) {
        MsgError(QString::fromLocal8Bit(error.what()));
    }
}

const QString kTitle = QStringLiteral("Tarlom adatbázis-karbantartó");
const QString kTreeFolderCaption = QStringLiteral("Kiválasztott könyvtár: ");

} // namespace

// The pictures live in the static UI library; they are linked in only when asked for.
static void InitResources() { Q_INIT_RESOURCE(uMain); }

TfrmMain::TfrmMain(TProgramEnvironment environment, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfrmMain>()), m_environment(std::move(environment))
{
    InitResources();
    ui->setupUi(this);
    ui->Splitter->setSizes({kRestoreTreeDefaultWidth, ui->Splitter->width() - ui->Splitter->handleWidth() - kRestoreTreeDefaultWidth});
    CreateComponents();
    WireEvents();
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // The menu goes before the icon that shows it.
    if (TrayIcon != nullptr)
        TrayIcon->setContextMenu(nullptr);
    qApp->removeEventFilter(this);
    if (m_formStorage && !m_formStorage->Saved() && !FFirstShow)
        Guarded([&] { m_formStorage->SaveFormPlacement(); });
    Wizard.reset();
}

void TfrmMain::CreateComponents()
{
    timerAutoSave = new QTimer(this);
    timerAutoSave->setInterval(1000);
    timerRecalc = new QTimer(this);
    timerRecalc->setInterval(60000);
    timerAutoSaveEnd = new QTimer(this);
    timerAutoSaveEnd->setInterval(1000);

    for (std::size_t i = 0; i < imglistListView.size(); ++i)
        imglistListView[i] = QIcon(QStringLiteral(":/list/%1.png").arg(i));
    pictureForward = QIcon(QStringLiteral(":/buttons/forward.png"));
    pictureFinish = QIcon(QStringLiteral(":/buttons/finish.png"));
    CreateAutoSaveGrid();

    // The tray menu has no parent window: a child of the window would be disabled with
    // it during every operation, and the menu must open then too (its quit item is
    // disabled on its own).
    m_trayMenuOwner = std::make_unique<QMenu>();
    popupTrayIcon = m_trayMenuOwner.get();
    menuitemWindowSize = popupTrayIcon->addAction(QStringLiteral("Normál méret"));
    popupTrayIcon->addSeparator();
    menuitemQuit = popupTrayIcon->addAction(QStringLiteral("Kilépés"));
    pictureTrayIdle = QIcon(QStringLiteral(":/tray/idle.png"));
    pictureTrayBusy = {QIcon(QStringLiteral(":/tray/busy.png")), QIcon(QStringLiteral(":/tray/busy2.png"))};
    TrayIcon = new QSystemTrayIcon(pictureTrayIdle, this);
    TrayIcon->setToolTip(kTitle);
    TrayIcon->setContextMenu(popupTrayIcon);
    timerTrayAnimation = new QTimer(this);
    timerTrayAnimation->setInterval(250);
    timerTrayWatch = new QTimer(this);
    timerTrayWatch->setInterval(2000);

    // A client machine's backup files are paths on the server: each shows its name.
    ui->listboxBackupFiles->setItemDelegate(new TPathItemDelegate(ui->listboxBackupFiles));  // owned by the list

    // The restore tree shows the folders of the file system only.
    shellModel = new QFileSystemModel(this);
    shellModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    shellModel->setRootPath(QStringLiteral("/"));
    ui->shelltreeRestoreSel->setModel(shellModel);
    for (int column = 1; column < shellModel->columnCount(); ++column)
        ui->shelltreeRestoreSel->hideColumn(column);
    ui->shelltreeRestoreSel->setHeaderHidden(true);
    ui->shelltreeRestoreSel->setIndentation(19);

    setWindowTitle(kTitle);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

void TfrmMain::CreateAutoSaveGrid()
{
    memtableAutoSave = new TAutoSaveTable(imglistListView[2], this);
    QTableView* grid = ui->gridAutoSave;
    grid->setModel(memtableAutoSave);
    grid->setItemDelegate(new TAutoSaveCellDelegate(grid));  // owned by the grid
    // A cell changes only by a click or Space/Enter on it; no editing, sorting, moving
    // or sizing of columns.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setSortingEnabled(false);
    grid->setTabKeyNavigation(false);
    grid->setWordWrap(false);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    QHeaderView* header = grid->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setMinimumSectionSize(16);
    // The day names take what they need, 60 pixels at least; the hours share the rest.
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSectionResizeMode(TAutoSaveTable::kDayColumn, QHeaderView::Fixed);
    QFont dayFont = grid->font();
    dayFont.setBold(true);
    const QFontMetrics dayMetrics(dayFont);
    int dayWidth = 60;
    for (const QString& name : TAutoSaveSchedule::DayNames())
        dayWidth = std::max(dayWidth, dayMetrics.horizontalAdvance(name) + 16);
    header->resizeSection(TAutoSaveTable::kDayColumn, dayWidth);
}

void TfrmMain::WireEvents()
{
    // The window sees key presses before its controls.
    qApp->installEventFilter(this);

    connect(ui->pageMain, &QStackedWidget::currentChanged, this, [this] {
        // The restore browser opens with its selected folder in sight.
        if (ui->pageMain->currentWidget() == ui->tabRestoreSelect && ui->shelltreeRestoreSel->currentIndex().isValid())
            ui->shelltreeRestoreSel->scrollTo(ui->shelltreeRestoreSel->currentIndex());
        if (ui->pageMain->currentWidget() != ui->tabStart)
            return;
        // An operation that broke off before its finished page still ends its animation.
        if (timerTrayAnimation->isActive())
            SetTrayIdle();
        tabStartShow();
    });
    connect(ui->btnCreateBackup, &QPushButton::clicked, this, &TfrmMain::btnCreateBackupClick);
    connect(ui->btnRestoreDB, &QPushButton::clicked, this, &TfrmMain::btnRestoreDBClick);
    connect(ui->btnSetAutoSave, &QPushButton::clicked, this, &TfrmMain::btnSetAutoSaveClick);
    connect(ui->btnService, &QPushButton::clicked, this, &TfrmMain::btnServiceClick);
    connect(ui->btnInfo, &QPushButton::clicked, this, &TfrmMain::btnInfoClick);
    connect(ui->btnQuit, &QPushButton::clicked, this, &TfrmMain::btnQuitClick);
    connect(ui->btnBack, &QPushButton::clicked, this, &TfrmMain::btnBackClick);
    connect(ui->btnNext, &QPushButton::clicked, this, &TfrmMain::btnNextClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmMain::btnCancelClick);
    connect(ui->editBackupFile, &TBrowseEdit::textChanged, this, &TfrmMain::editBackupFileChange);
    connect(ui->editBackupFile, &TBrowseEdit::folderChosen, this, &TfrmMain::editBackupFileDlgChange);
    connect(ui->listboxBackupFiles, &QListWidget::itemClicked, this, &TfrmMain::listboxRestoreFileClick);
    connect(ui->listboxRestoreFile, &QListWidget::itemSelectionChanged, this, &TfrmMain::listboxRestoreFileClick);
    connect(ui->listboxRestoreFile, &QListWidget::itemDoubleClicked, this, &TfrmMain::listboxRestoreFileDblClick);
    connect(ui->shelltreeRestoreSel->selectionModel(), &QItemSelectionModel::currentChanged, this, &TfrmMain::shelltreeRestoreSelChange);
    // The selected folder's whole path, below the browser: the tree shows only its name.
    connect(ui->shelltreeRestoreSel->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { ui->labRestoreTreeFolder->setText(kTreeFolderCaption + RestoreTreeFolder()); });
    connect(ui->listRestoreSel, &QTreeWidget::itemSelectionChanged, this, &TfrmMain::listRestoreSelChange);
    connect(ui->listRestoreSel, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (ui->btnNext->isEnabled() && Wizard)
            Guarded([&] { Wizard->Next(); });
    });
    ui->listRestoreSel->installEventFilter(this);
    ui->listboxRestoreFile->installEventFilter(this);
    connect(ui->gridAutoSave, &QTableView::clicked, this, &TfrmMain::gridAutoSaveDBTableViewCellClick);
    connect(ui->cboxAutoSave, &QCheckBox::toggled, this, &TfrmMain::cboxAutoSaveChange);
    connect(ui->cboxAutoStartup, &QCheckBox::toggled, this, &TfrmMain::cboxAutoStartupChange);
    connect(timerAutoSave, &QTimer::timeout, this, &TfrmMain::timerAutoSaveTimer);
    connect(timerRecalc, &QTimer::timeout, this, &TfrmMain::timerRecalcTimer);
    connect(timerAutoSaveEnd, &QTimer::timeout, this, &TfrmMain::timerAutoSaveEndTimer);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A double click begins with a click: when that click has already brought the
        // window back, the double click must not hide it again.
        if (reason == QSystemTrayIcon::Trigger)
            TrayIconClick();
        else if (reason == QSystemTrayIcon::DoubleClick && !std::exchange(m_trayClickRestored, false))
            TrayIconDblClick();
    });
    connect(timerTrayAnimation, &QTimer::timeout, this, &TfrmMain::timerTrayAnimationTimer);
    connect(timerTrayWatch, &QTimer::timeout, this, &TfrmMain::timerTrayWatchTimer);
    connect(menuitemWindowSize, &QAction::triggered, this, &TfrmMain::menuitemWindowSizeClick);
    connect(menuitemQuit, &QAction::triggered, this, &TfrmMain::menuitemQuitClick);
}

void TfrmMain::FormCreate()
{
    ApplyHungarianFormats();
    m_formStorage = std::make_unique<TFormStorage>(*this, ProgramDir() + QStringLiteral("QXMentes.ini"));
    const QString backups = ProgramDir() + QStringLiteral("mentések");
    const QString start = QFileInfo(backups).isDir() ? backups : ProgramDir();
    ui->editBackupFile->setPath(start);
    SetRestoreTreeFolder(start);
    FFirstShow = true;
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FFirstShow) {
        Guarded([&] { m_formStorage->RestoreFormPlacement(); });
        FormShow();
        // Centred on the desktop's work area, in the size that the first page gave it;
        // placed before the window is mapped, so the window manager takes the position.
        if (const QScreen* desktop = screen() != nullptr ? screen() : QGuiApplication::primaryScreen()) {
            const QRect area = desktop->availableGeometry();
            move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
        }
    }
    QueueBackupAlertBox();
}

void TfrmMain::FormShow()
{
    if (!FFirstShow)
        return;
    Guarded([&] { Wizard = std::make_unique<TQXWizard>(*this); });
    ShowTrayIcon();
    FFirstShow = false;
    // A run of this machine that was cut off is finished once the window is up.
    if (Wizard)
        QTimer::singleShot(0, this, [this] {
            if (Wizard)
                Guarded([&] { Wizard->FinishCutOffRunAtStart(); });
        });
    if (Wizard)
        Guarded([&] { CheckMissedAutoSave(); });
    if (Wizard && ui->cboxAutoSave->isChecked())
        Guarded([&] { UpdateAutoSaveInfo(); });
    FInTray = ui->cboxTrayIconStart->isChecked();
    menuitemWindowSize->setText(FInTray ? QStringLiteral("Normál méret") : QStringLiteral("Kis méret"));
    UpdateCaption();
    if (Wizard && m_environment.arguments.value(2) == QStringLiteral("CreateBackup")) {
        // The unattended backup runs once the window is up.
        QTimer::singleShot(0, this, [this] {
            Guarded([&] {
                RestoreFromTray();
                Wizard->FMaintenance = false;
                Wizard->FCommandLineBackup = true;
                const TUnattendedMessages unattended;
                Wizard->StartBackup();
            });
        });
    }
}

void TfrmMain::FormActivate()
{
    if (Wizard && Wizard->FCommandLineBackup && ui->cboxTrayIconStart->isChecked())
        HideToTray();
}

bool TfrmMain::FormCloseQuery()
{
    if (Wizard && Wizard->FNextAutoSave != 0 && ui->cboxAutoSave->isChecked())
        return MsgConfirm(QStringLiteral("Van beállítva automatikus mentési időpont!\rBiztosan ki szeretne lépni?"));
    return true;
}

void TfrmMain::FormClose()
{
    RecordScheduleWatched();
    Wizard.reset();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // While an operation runs the window is disabled, yet the system may still ask it
    // to close; the operation and the wizard it runs in must not go away under it.
    if (OperationRunning()) {
        event->ignore();
        return;
    }
    bool allowed = false;
    Guarded([&] { allowed = FormCloseQuery(); });
    if (!allowed) {
        event->ignore();
        return;
    }
    Guarded([&] { m_formStorage->SaveFormPlacement(); });
    FormClose();
    event->accept();
    emit Closed();
}

void TfrmMain::Terminate()
{
    // A request to end during an operation is carried out when the operation is over.
    if (OperationRunning()) {
        QTimer::singleShot(250, this, &TfrmMain::Terminate);
        return;
    }
    if (m_formStorage && !FFirstShow)
        Guarded([&] { m_formStorage->SaveFormPlacement(); });
    FormClose();
    hide();
    emit Closed();
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The window grows downwards as the progress and status panels come: on a small
    // screen (1024 x 768) it moves up so that its bottom stays within the work area.
    const QScreen* desktop = screen();
    if (!isVisible() || isMinimized() || desktop == nullptr)
        return;
    const QRect area = desktop->availableGeometry();
    const int frameBottom = pos().y() + (frameGeometry().height() - geometry().height()) + event->size().height() - 1;
    if (frameBottom > area.bottom())
        move(pos().x(), std::max(area.top(), pos().y() - (frameBottom - area.bottom())));
}

void TfrmMain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    else if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        // Hidden once the minimising is over: hiding in the middle of it would be undone.
        QTimer::singleShot(0, this, [this] {
            if (windowState() & Qt::WindowMinimized)
                ApplicationEventsMinimize();
        });
    // The operator comes back to the window: a waiting alert is told.
    if ((event->type() == QEvent::ActivationChange && isActiveWindow()) ||
        (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized)))
        QueueBackupAlertBox();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->window() == this && isEnabled()) {
            if (key->key() == Qt::Key_Escape && (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
                FormKeyDown(key->key(), key->modifiers());
                return true;
            }
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (enter && watched == ui->listRestoreSel) {
                listRestoreSelKeyPress(13);
                return true;
            }
            if (enter && watched == ui->listboxRestoreFile) {
                listboxRestoreFileDblClick();
                return true;
            }
            // The schedule grid works without a mouse: Space or Enter toggles the
            // current cell as a click does; the arrows move.
            if ((enter || key->key() == Qt::Key_Space) && watched == ui->gridAutoSave) {
                gridAutoSaveDBTableViewCellClick(ui->gridAutoSave->currentIndex());
                return true;
            }
            // Enter presses the focused button, as Space does: the operator walks the
            // wizard with Tab and Enter.
            if (auto* button = qobject_cast<QPushButton*>(widget); enter && key->modifiers() == Qt::NoModifier && button != nullptr &&
                                                                  button->isEnabled() && button->isVisible()) {
                button->click();
                return true;
            }
        }
    } else if (event->type() == QEvent::ToolTip && watched == ui->btnInfo) {
        ApplicationEventsShowHint(ui->btnInfo, static_cast<QHelpEvent*>(event)->globalPos());
        return true;
    } else if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) && watched == ui->panelShellBrowser) {
        // The folder's path belongs to the browser, shown on the server machine only.
        ui->labRestoreTreeFolder->setVisible(event->type() == QEvent::ShowToParent);
    } else if (event->type() == QEvent::FocusIn && watched == ui->listRestoreSel) {
        listRestoreSelEnter();
    } else if (event->type() == QEvent::FocusIn && watched == ui->gridAutoSave && !ui->gridAutoSave->currentIndex().isValid()) {
        // Entering the grid by keyboard puts the cursor on its first hour cell, so Space
        // has a cell to act on at once.
        ui->gridAutoSave->setCurrentIndex(memtableAutoSave->index(0, TAutoSaveTable::kDayColumn + 1));
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::FormKeyDown(int key, Qt::KeyboardModifiers)
{
    if (key != Qt::Key_Escape || !Wizard)
        return;
    Guarded([&] {
        switch (Wizard->FStep) {
        case wsStart:
            close();
            break;
        case wsBackupTarget:
        case wsBackupConfirm:
        case wsRestoreSource:
        case wsRestoreConfirm:
        case wsAutoSaveSettings:
            Wizard->Back();
            break;
        case wsBackupDone:
        case wsRestoreDone:
        case wsAutoSaveDone:
            Wizard->Next();
            break;
        default:
            break;
        }
    });
}

void TfrmMain::UpdateCaption()
{
    QString caption = kTitle + QStringLiteral(" v") + FileVersionText(QCoreApplication::applicationFilePath());
    if (Wizard) {
        const QString version = Wizard->GetProductVersion();
        caption += version.isEmpty() ? QStringLiteral(" (N/A)") : QStringLiteral(" (") + version + QLatin1Char(')');
    }
    setWindowTitle(caption);
}

void TfrmMain::tabStartShow() { UpdateCaption(); }

void TfrmMain::btnCreateBackupClick()
{
    if (!Wizard)
        return;
    Guarded([&] {
        Wizard->FMaintenance = false;
        Wizard->StartBackup();
    });
}

void TfrmMain::btnRestoreDBClick()
{
    if (!Wizard)
        return;
    Guarded([&] {
        Wizard->FMaintenance = false;
        Wizard->StartRestore();
    });
}

void TfrmMain::btnSetAutoSaveClick()
{
    if (Wizard)
        Guarded([&] { Wizard->StartAutoSaveSettings(); });
}

void TfrmMain::btnServiceClick()
{
    if (!QFileInfo::exists(ProgramDir() + QStringLiteral("Tarlom.ini"))) {
        MsgWarning(QStringLiteral("Nincs meg az Tarlom.ini fájl!\rAz adatbázis-karbantartás funkció nem működik!"));
        return;
    }
    if (!Wizard)
        return;
    if (!MsgConfirm(QStringLiteral("A karbantartás funkció gyorsíthat az adatbázis sebességén,\rvalamint alkalmas a beragadt "
                                   "felhasználók kiszedére is!\r\rA karbantartás futtatásához mindenkinek ki kell lépnie az "
                                   "Tarlom számlázó rendszerből!\r\rValóban el szeretné indítani a karbantartást?")))
        return;
    Guarded([&] { Wizard->StartMaintenance(); });
}

void TfrmMain::BuildInfoText(bool forHint, QString& report)
{
    const QString separator = forHint ? QString() : QStringLiteral("\t\t");
    const QDir programDir(ProgramDir());
    // The product's program file is looked for without regard to letter case, as the
    // product's own system finds it.
    const bool hasProgram = !programDir.entryList({QStringLiteral("Tarlom.exe")}, QDir::Files).isEmpty();
    QString version;
    bool server = false;
    QString databasePath;
    if (Wizard) {
        version = Wizard->GetProductVersion();
        server = Wizard->FServerMachine;
        databasePath = Wizard->GetDatabasePath();
    }
    QStringList lines = {
        QStringLiteral("Indítás helye: ") + separator + ProgramDir(),
        QStringLiteral("Tarlom.ini: ") + separator +
            (QFileInfo::exists(ProgramDir() + QStringLiteral("Tarlom.ini")) ? QStringLiteral("van") : QStringLiteral("nincs")),
        QStringLiteral("Tarlom verzió: ") + separator + (hasProgram ? version : QStringLiteral("nincs Tarlom.exe")),
        QStringLiteral("Futtatás helye: ") + separator + (server ? QStringLiteral("Server") : QStringLiteral("Kliens")) + QStringLiteral(" gép"),
        QStringLiteral("Adatbázis: ") + separator + databasePath,
        QStringLiteral("Rendszer: ") + separator + GetOSName(),
    };
    // What the operation log knows of the backups of this machine.
    const QString log = OperationLogPath(ProgramDir());
    const std::optional<TOperationRecord> succeeded = LastBackupRecord(log, true);
    const std::optional<TOperationRecord> failed = LastBackupRecord(log, false);
    QString failure;
    if (failed) {
        failure = failed->error.size() > 120 ? failed->error.left(119) + QChar(0x2026) : failed->error;
        failure = DateTimeToStr(failed->time) + QStringLiteral(", ") + failed->kind + (failure.isEmpty() ? QString() : QStringLiteral(": ") + failure);
    }
    lines << QStringLiteral("Utolsó sikeres mentés: ") + separator +
                 (succeeded ? DateTimeToStr(succeeded->time) + QStringLiteral(", ") + succeeded->kind +
                                  (succeeded->archive.isEmpty() ? QString() : QStringLiteral(": ") + succeeded->archive)
                            : QStringLiteral("nincs"))
          << QStringLiteral("Utolsó sikertelen mentés: ") + separator + (failed ? failure : QStringLiteral("nincs"));
    report = lines.join(QStringLiteral("\r\n"));
}

void TfrmMain::btnInfoClick()
{
    Guarded([&] {
        QString report;
        BuildInfoText(false, report);
        MsgPlainInfo(report);
    });
}

void TfrmMain::ApplicationEventsShowHint(QWidget* control, const QPoint& globalPos)
{
    // Only the information button's tooltip is replaced, by the report, for ten seconds.
    if (control != ui->btnInfo)
        return;
    QString report;
    Guarded([&] { BuildInfoText(true, report); });
    QToolTip::showText(globalPos, DisplayText(report), control, QRect(), 10000);
}

void TfrmMain::btnQuitClick() { close(); }

void TfrmMain::btnBackClick()
{
    if (Wizard)
        Guarded([&] { Wizard->Back(); });
}

void TfrmMain::btnNextClick()
{
    if (Wizard)
        Guarded([&] { Wizard->Next(); });
}

void TfrmMain::btnCancelClick()
{
    if (Wizard)
        Guarded([&] { Wizard->Cancel(); });
}

void TfrmMain::ProposeBackupFile()
{
    Wizard->MakeBackupName();
    QString folder = ui->editBackupFile->path();
    if (folder.isEmpty())
        folder = ProgramDir() + QStringLiteral("mentések/");
    folder = IncludeTrailingPathDelimiter(folder);
    ui->editBackupFile->setText(folder + Wizard->FBackupName + QStringLiteral(".zip"));
    ui->btnNext->setEnabled(!ExtractFileNameOS(ui->editBackupFile->text()).isEmpty() && !Wizard->GetProductVersion().isEmpty());
}

void TfrmMain::editBackupFileChange()
{
    if (!Wizard)
        return;
    ui->btnNext->setEnabled(!ExtractFolder(ui->editBackupFile->text()).isEmpty() && !Wizard->GetProductVersion().isEmpty());
}

void TfrmMain::editBackupFileDlgChange()
{
    if (Wizard)
        Guarded([&] { ProposeBackupFile(); });
}

QString TfrmMain::RestoreTreeFolder() const
{
    const QModelIndex index = ui->shelltreeRestoreSel->currentIndex();
    return index.isValid() ? shellModel->filePath(index) : QString();
}

void TfrmMain::SetRestoreTreeFolder(const QString& folder)
{
    const QModelIndex index = shellModel->index(QDir(folder).absolutePath());
    if (!index.isValid())
        return;
    ui->shelltreeRestoreSel->setCurrentIndex(index);
    ui->shelltreeRestoreSel->scrollTo(index);
}

QString TfrmMain::ListArchiveDatabases(const QString& archivePath)
{
    QStringList entries;
    try {
        entries = ZipListEntries(archivePath, QStringLiteral("*.gbk"));
    } catch (const EZipError&) {
        // An archive that cannot be listed shows no databases; the row still appears.
    }
    return DatabaseNamesFromEntries(entries);
}

void TfrmMain::shelltreeRestoreSelChange()
{
    if (!Wizard || Wizard->FStep != wsRestoreSource)
        return;
    Guarded([&] {
        const QString folder = RestoreTreeFolder();
        QStringList names;
        if (!folder.isEmpty())
            ListBackups(folder, names);
        std::reverse(names.begin(), names.end());
        ui->listRestoreSel->clear();
        ui->btnNext->setEnabled(false);
        int row = 0;
        for (const QString& name : names) {
            QString databases;
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            const QString extension = dot < 0 ? QString() : name.mid(dot);
            if (extension.contains(QStringLiteral("zip")) || extension.contains(QStringLiteral("ZIP"))) {
                QStringList parts;
                for (const QString& line : ListArchiveDatabases(IncludeTrailingPathDelimiter(folder) + name).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                    parts << line.left(line.size() - 4);
                databases = parts.join(QStringLiteral(", "));
            } else {
                const QString database = DatabaseNameFromBackupFile(name);
                databases = database.left(database.size() - 4);
            }
            const TDateTime stamp = BackupDateFromName(name);
            auto* item = new QTreeWidgetItem(ui->listRestoreSel);  // owned by the list
            item->setText(0, QString::number(++row));
            item->setText(1, FormatDateTime(QStringLiteral("yyyy-mm-dd"), stamp));
            item->setText(2, FormatDateTime(QStringLiteral("hh:nn"), stamp));
            item->setText(3, BackupVersionFromName(name));
            item->setText(4, databases);
            item->setText(5, name);
            for (int column : {1, 2, 3})
                item->setTextAlignment(column, Qt::AlignCenter);
        }
        ui->listRestoreSel->clearSelection();
    });
}

void TfrmMain::listRestoreSelChange()
{
    if (Wizard && Wizard->FStep == wsRestoreSource && Wizard->FServerMachine)
        ui->btnNext->setEnabled(!ui->listRestoreSel->selectedItems().isEmpty());
}

void TfrmMain::listRestoreSelEnter()
{
    auto* list = ui->listRestoreSel;
    if (list->topLevelItemCount() > 0 && list->selectedItems().isEmpty()) {
        list->setCurrentItem(list->topLevelItem(0));
        list->topLevelItem(0)->setSelected(true);
    }
}

void TfrmMain::listRestoreSelKeyPress(int key)
{
    if (key == 13 && Wizard && !ui->listRestoreSel->selectedItems().isEmpty() && ui->btnNext->isEnabled())
        Guarded([&] { Wizard->Next(); });
}

void TfrmMain::listboxRestoreFileClick()
{
    if (Wizard)
        ui->btnNext->setEnabled(!ui->listboxRestoreFile->selectedItems().isEmpty());
}

void TfrmMain::listboxRestoreFileDblClick()
{
    if (Wizard && !ui->listboxRestoreFile->selectedItems().isEmpty() && Wizard->FStep == wsRestoreSource)
        Guarded([&] { Wizard->Next(); });
}

void TfrmMain::cboxAutoSaveChange()
{
    if (!Wizard)
        return;
    Guarded([&] {
        const bool on = ui->cboxAutoSave->isChecked();
        NoteAutoSaveSwitched(on);
        Wizard->SetAutoSave(on);
        for (QTimer* timer : {timerAutoSave, timerRecalc}) {
            if (on)
                timer->start();
            else
                timer->stop();
        }
    });
}

void TfrmMain::gridAutoSaveDBTableViewCellClick(const QModelIndex& index)
{
    // The day column and a missing current cell change nothing and write nothing.
    if (!Wizard || !memtableAutoSave->Toggle(index))
        return;
    // A failed write leaves the cell toggled in memory, and the next time follows it;
    // the next change writes the whole table again.
    QString writeError;
    try {
        memtableAutoSave->SaveToFile(Wizard->AutoSaveSettingsPath());
    } catch (const Exception& error) {
        writeError = error.Message();
    }
    Guarded([&] {
        Wizard->CalcNextAutoSave();
        UpdateAutoSaveInfo();
    });
    if (!writeError.isEmpty())
        MsgError(writeError);
}

void TfrmMain::cboxAutoStartupChange()
{
    const QString target = QCoreApplication::applicationFilePath();
    if (ui->cboxAutoStartup->isChecked())
        CreateShortcut(target, spStartup, kStartupShortcutName, QString());
    else
        DeleteShortcut(target, spStartup, kStartupShortcutName, QString());
}

void TfrmMain::UpdateAutoSaveInfo()
{
    if (!Wizard)
        return;
    const TDateTime next = Wizard->FNextAutoSave;
    // Once the planned time has come (the backup runs, or its hour passes on another
    // page) nothing is left to count: the countdown stops at zero and never shows the
    // time since.
    const TDateTime now = Now();
    ui->labAutoSaveCountdown->setText(next != 0 && now >= next ? QStringLiteral("00:00:00") : AutoSaveCountdownText(next, now));
    ui->labLastAutoSaveTime->setText(Wizard->FLastAutoSave != 0 ? DateTimeToStr(Wizard->FLastAutoSave) : QStringLiteral("NINCS"));
    ui->labNextAutoSaveTime->setText(next != 0 ? DateTimeToStr(next) : QStringLiteral("NINCS BEÁLLÍTVA"));
    ui->labAutoSaveDir->setText(ui->editAutoSaveDirectory->path());
}

bool TfrmMain::IsAutoSaveTime() { return Wizard && ::IsAutoSaveTime(Wizard->FNextAutoSave, Now()); }

void TfrmMain::timerAutoSaveTimer()
{
    timerAutoSave->stop();
    if (!ui->cboxAutoSave->isChecked() || !Wizard)
        return;
    Guarded([&] {
        UpdateAutoSaveInfo();
        // Whatever page or box is open, the backup runs at its time: a box nobody
        // answers (an alert, a result, a question) must not hold it back. Only an
        // operation that runs does: a later tick starts the backup once it is over, if
        // its hour still runs.
        if (OperationRunning())
            return;
        // A planned hour that passed without a backup (an operation ran through it, or
        // no database was found) would otherwise stay planned for good: the next slot is
        // planned instead.
        const TDateTime now = Now();
        if (Wizard->FNextAutoSave != 0 && now > Wizard->FNextAutoSave && !IsAutoSaveTime()) {
            NoteMissedAutoSave(Wizard->FNextAutoSave);
            Wizard->CalcNextAutoSave();
            UpdateAutoSaveInfo();
        }
        // Without databases found the slot is not skipped: the backup looks for them
        // again, and fails for all to see when it still finds none.
        if (IsAutoSaveTime()) {
            // The start is recorded before the backup runs, whatever its outcome. A record
            // that cannot be written is reported, and the backup runs all the same: the
            // time is kept in memory, which is what the next slot search reads.
            try {
                Wizard->SetLastAutoSave(now);
            } catch (const Exception& error) {
                // Nobody need be there to answer it before the backup runs.
                const TUnattendedMessages unattended;
                MsgError(error.Message());
            }
            Wizard->StartAutoSave();
        }
    });
    if (Wizard && Wizard->FNextAutoSave != 0)
        timerAutoSave->start();
}

void TfrmMain::timerRecalcTimer()
{
    if (!ui->cboxAutoSave->isChecked() || !Wizard)
        return;
    Guarded([&] { Wizard->CalcNextAutoSave(); });
    if (Wizard->FNextAutoSave == 0)
        timerRecalc->stop();
}

void TfrmMain::timerAutoSaveEndTimer()
{
    --FAutoSaveEndCount;
    if (FAutoSaveEndCount != 0) {
        ui->btnNext->setText(QStringLiteral("Befejezés (%1)").arg(FAutoSaveEndCount));
        return;
    }
    timerAutoSaveEnd->stop();
    timerRecalc->stop();
    if (Wizard)
        Guarded([&] { Wizard->Next(); });
}

void TfrmMain::ZipProgress(double, double archivePercent)
{
    // Called on the window thread while the archive work runs elsewhere; the window's
    // own event loop paints the bar. The bar counts hundredths of a percent, so that it
    // moves on a multi-gigabyte archive too; its text shows the whole percent.
    ui->gaugeProgress->setValue(qRound(archivePercent * kGaugeStepsPerPercent));
}

void TfrmMain::HideToTray()
{
    ShowTrayIcon();
    if (QSystemTrayIcon::isSystemTrayAvailable() && TrayIcon->isVisible()) {
        hide();
    } else if (!(windowState() & Qt::WindowMinimized)) {
        // Without a notification area a hidden window could never be shown again:
        // minimise it instead.
        showMinimized();
    }
    FInTray = true;
    menuitemWindowSize->setText(QStringLiteral("Normál méret"));
}

void TfrmMain::RestoreFromTray()
{
    showNormal();
    raise();
    activateWindow();
    FInTray = false;
    menuitemWindowSize->setText(QStringLiteral("Kis méret"));
}

void TfrmMain::ShowTrayIcon()
{
    if (TrayIcon->isVisible())
        return;
    // The program often starts before the desktop's panel: the icon goes in as soon as
    // a notification area appears.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        timerTrayWatch->stop();
        TrayIcon->show();
    } else if (!timerTrayWatch->isActive()) {
        timerTrayWatch->start();
    }
}

void TfrmMain::timerTrayWatchTimer() { ShowTrayIcon(); }

void TfrmMain::SetTrayBusy()
{
    TrayIcon->setToolTip(kTitle + QStringLiteral("\nFolyamatban... Kérem várjon!"));
    m_trayFrame = 0;
    TrayIcon->setIcon(pictureTrayBusy[0]);
    timerTrayAnimation->start();
}

void TfrmMain::SetTrayIdle()
{
    timerTrayAnimation->stop();
    if (ShowTrayAlert())
        return;
    TrayIcon->setToolTip(kTitle);
    TrayIcon->setIcon(pictureTrayIdle);
}

void TfrmMain::timerTrayAnimationTimer()
{
    m_trayFrame = 1 - m_trayFrame;
    TrayIcon->setIcon(pictureTrayBusy[static_cast<std::size_t>(m_trayFrame)]);
}

void TfrmMain::ApplicationEventsMinimize() { HideToTray(); }

void TfrmMain::TrayIconClick()
{
    // Most desktops of this system report a single click on the icon: it brings the
    // window back as a double click does.
    m_trayClickRestored = FInTray;
    if (FInTray)
        RestoreFromTray();
}

void TfrmMain::TrayIconDblClick()
{
    if (FInTray)
        RestoreFromTray();
    else
        HideToTray();
}

void TfrmMain::menuitemWindowSizeClick() { TrayIconDblClick(); }

void TfrmMain::menuitemQuitClick() { close(); }

void TfrmMain::LMDOneInstanceCustom()
{
    MsgInfo(QStringLiteral("Már egyszer el van indítva az Tarlom adatbázis-karbantartó"));
}

TOperationScope::TOperationScope(TfrmMain& form) : m_form(form)
{
    if (m_form.m_operationDepth++ > 0)
        return;
    m_form.m_enabledBeforeOperation = m_form.isEnabled();
    m_form.setEnabled(false);
    m_form.menuitemQuit->setEnabled(false);
    m_form.SetTrayBusy();
}

TOperationScope::~TOperationScope()
{
    if (--m_form.m_operationDepth > 0)
        return;
    m_form.setEnabled(m_form.m_enabledBeforeOperation);
    m_form.menuitemQuit->setEnabled(true);
    m_form.SetTrayIdle();
}
