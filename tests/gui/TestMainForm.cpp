// The main window's form: every control under its name, class, place and text, the
// page order, the list columns, the fonts, the pictures, the keyboard order on each
// page, and the folder-browse field.
//
// With QX_FORM_SCREENSHOTS=<folder> and a real display (xvfb-run, QT_QPA_PLATFORM=xcb)
// the test also shows every page with sample contents and saves a screenshot of the
// screen per page there.

#include "ui/BrowseEdit.h"
#include "ui/FormStorage.h"
#include "ui/ListView.h"
#include "ui_uMain.h"

#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QToolButton>
#include <QtTest>

namespace {

// The stack's pages in index order; pagesInOrder compares against this list, and TakeScreenshots
// uses its entries and indexes (1, 2 and 4) to name and fill pages.
const QStringList kPages = {QStringLiteral("tabStart"),           QStringLiteral("tabBackupSelect"),
                            QStringLiteral("tabBackupStart"),     QStringLiteral("tabBackupProgress"),
                            QStringLiteral("tabRestoreSelect"),   QStringLiteral("tabRestoreStart"),
                            QStringLiteral("tabRestoreProgress"), QStringLiteral("tabAutoSettings"),
                            QStringLiteral("tabAutoProgress")};

// These buttons are appended after each page's own controls in the expected Tab sequence, and they
// must lie outside pageMain.
const QStringList kNavigation = {QStringLiteral("btnBack"), QStringLiteral("btnNext"), QStringLiteral("btnCancel")};

// The name a person would give the focused control: the browse field rather than its
// inner button.
QString FocusName()
{
    QWidget* focus = QApplication::focusWidget();
    // Returns an empty string when nothing has focus, so a comparison shows the gap instead of
    // crashing.
    if (!focus)
        return QString();
    if (auto* edit = qobject_cast<TBrowseEdit*>(focus->parentWidget()))
        return edit->objectName();
    return focus->objectName();
}

}  // namespace

class TestMainForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void controls_data();
    void controls();
    void pagesInOrder();
    void navigationOutsidePages();
    void listColumns_data();
    void listColumns();
    void behaviour();
    void disabledListKeepsColours();
    void fonts_data();
    void fonts();
    void pictures();
    void tabOrder_data();
    void tabOrder();
    void browseEdit();
    void cleanupTestCase();

private:
    void TakeScreenshots(const QString& folder);
    // Searches all descendants of m_form by object name and returns nullptr if none is found or it
    // is not a T; it never returns m_form itself.
    template <typename T = QWidget>
    T* Find(const QString& name)
    {
        return m_form.findChild<T*>(name);
    }

    // Holds plain pointers into m_form, which owns the widgets once setupUi has run.
    Ui::TfrmMain m_ui;
    // setupUi names this widget, and that name is the "frmMain" parent in the control rows.
    QWidget m_form;
};

void TestMainForm::initTestCase()
{
    // qxui is a static library: its pictures are linked in only when asked for.
    Q_INIT_RESOURCE(uMain);
    // Must run after the resource is registered, or the form's icons would load empty.
    m_ui.setupUi(&m_form);
    m_form.show();
    // The geometry, grab and focus checks below need a window that is actually shown.
    QVERIFY(QTest::qWaitForWindowExposed(&m_form));
}

void TestMainForm::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    // A row without text means the control must have no text property or an empty text.
    const auto row = [](const char* name, const char* className, const char* parent, QRect geometry,
                        const QString& text = QString()) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className)
                            << QString::fromLatin1(parent) << geometry << text;
    };

    // Geometries are in the parent's coordinates, as returned by QWidget::geometry().
    row("pageMain", "QStackedWidget", "frmMain", {10, 10, 580, 400});
    row("LMDPanelFill2", "QFrame", "frmMain", {20, 22, 558, 140});
    row("labWizardText", "QLabel", "LMDPanelFill2", {0, 0, 558, 140},
        QStringLiteral("Üdvözli Önt az Tarlom adatbázis-karbantartó szoftvere!\n\nKérem válassza ki, hogy mit "
                       "szeretne tenni\naz alábbi lehetőségek közül!"));

    row("btnCreateBackup", "QPushButton", "tabStart", {90, 158, 400, 40}, QStringLiteral("Biztonsági mentés készítése"));
    row("btnRestoreDB", "QPushButton", "tabStart", {90, 218, 400, 40}, QStringLiteral("Biztonsági mentés visszaállítása"));
    row("btnService", "QPushButton", "tabStart", {90, 279, 400, 40}, QStringLiteral("Tarlom adatbázis-karbantartása"));
    row("btnSetAutoSave", "QPushButton", "tabStart", {90, 340, 400, 40}, QStringLiteral("Automatikus mentés beállítása"));
    row("btnInfo", "QPushButton", "tabStart", {6, 354, 40, 40});
    row("btnQuit", "QPushButton", "tabStart", {534, 354, 40, 40});

    row("labBackupSelect", "QLabel", "tabBackupSelect", {6, 168, 558, 18}, QStringLiteral("Biztonsági mentés neve:"));
    // Shares its top-left corner with listboxBackupFiles; only one of the two is meant to be
    // visible at a time.
    row("editBackupFile", "TBrowseEdit", "tabBackupSelect", {6, 188, 558, 24});
    row("listboxBackupFiles", "QListWidget", "tabBackupSelect", {6, 188, 558, 120});

    row("Label2", "QLabel", "tabBackupStart", {6, 160, 558, 18}, QStringLiteral("Biztonsági mentés adatai:"));
    row("memoBackupData", "QPlainTextEdit", "tabBackupStart", {6, 180, 558, 212});

    row("labBackupProgress", "TPathLabel", "tabBackupProgress", {40, 168, 490, 18}, QStringLiteral("Biztonsági mentés helye: "));
    row("listviewBackupProgress", "QTreeWidget", "tabBackupProgress", {40, 190, 490, 160});

    row("labRestoreSelect", "QLabel", "tabRestoreSelect", {6, 152, 560, 18},
        QStringLiteral("Visszaállítandó mentés kiválasztása:"));
    row("listboxRestoreFile", "QListWidget", "tabRestoreSelect", {6, 170, 560, 212});
    // Occupies the same rectangle as listboxRestoreFile, the restore counterpart of the shared
    // place above.
    row("panelShellBrowser", "QFrame", "tabRestoreSelect", {6, 170, 560, 212});
    row("labRestoreTreeFolder", "TPathLabel", "tabRestoreSelect", {6, 384, 560, 16}, QStringLiteral("Kiválasztott könyvtár: "));
    row("Splitter", "QSplitter", "panelShellBrowser", {0, 0, 560, 212});
    // An empty QRect is invalid, so the geometry of the two splitter halves is not checked.
    row("shelltreeRestoreSel", "TFolderTree", "Splitter", {});
    row("listRestoreSel", "QTreeWidget", "Splitter", {});

    row("Label4", "QLabel", "tabRestoreStart", {6, 160, 558, 18},
        QStringLiteral("Visszaállításra kiválasztott biztonsági mentés adatai:"));
    row("memoRestoreData", "QPlainTextEdit", "tabRestoreStart", {6, 180, 558, 212});

    row("labRestoreProgressFolder", "TPathLabel", "tabRestoreProgress", {40, 155, 490, 16}, QStringLiteral("Biztonsági mentés:"));
    row("labRestoreProgress", "TPathLabel", "tabRestoreProgress", {40, 171, 490, 16}, QStringLiteral("Visszaállítás helye: "));
    row("listviewRestoreProgress", "QTreeWidget", "tabRestoreProgress", {40, 190, 490, 160});

    row("cboxAutoSave", "QCheckBox", "tabAutoSettings", {6, 157, 170, 20}, QStringLiteral("Automatikus mentés"));
    row("editAutoSaveDirectory", "TBrowseEdit", "tabAutoSettings", {180, 155, 384, 24});
    row("gridAutoSave", "QTableView", "tabAutoSettings", {6, 185, 558, 154});
    row("cboxAutoStartup", "QCheckBox", "tabAutoSettings", {6, 345, 558, 20},
        QStringLiteral("Automatikus indulás a windows indításakor"));
    row("cboxTrayIconStart", "QCheckBox", "tabAutoSettings", {6, 365, 558, 20},
        QStringLiteral("Indításkor az Tarlom adatbázis-karbantartó ikon tálcára helyezése"));

    row("listviewAutoSaveProgress", "QTreeWidget", "tabAutoProgress", {40, 190, 490, 160});

    row("btnBack", "QPushButton", "frmMain", {200, 420, 120, 30}, QStringLiteral("Vissza"));
    row("btnNext", "QPushButton", "frmMain", {330, 420, 120, 30}, QStringLiteral("Tovább"));
    row("btnCancel", "QPushButton", "frmMain", {470, 420, 120, 30}, QStringLiteral("Mégse"));

    // The panels' heights and x are fixed; the window places them vertically.
    row("panelProgress", "QFrame", "frmMain", {10, 460, 580, 50});
    row("labProgressCaption", "QLabel", "panelProgress", {6, 2, 200, 15}, QStringLiteral("Folyamatjelző"));
    // Shares its rectangle with gaugeProgress; the screenshots show either one or the other.
    row("labProgress", "TPathLabel", "panelProgress", {10, 24, 560, 19});
    row("gaugeProgress", "QProgressBar", "panelProgress", {10, 24, 560, 19}, QStringLiteral("0%"));
    row("panelAutoSave", "QFrame", "frmMain", {10, 520, 580, 100});
    row("Label8", "QLabel", "panelAutoSave", {10, 16, 248, 17}, QStringLiteral("Automatikus mentésig hátralévő idő:"));
    row("Label5", "QLabel", "panelAutoSave", {10, 44, 248, 17}, QStringLiteral("Automatikus mentés könyvtára:"));
    row("Label6", "QLabel", "panelAutoSave", {10, 62, 248, 17}, QStringLiteral("Utolsó automatikus mentés időpontja:"));
    row("Label7", "QLabel", "panelAutoSave", {10, 80, 248, 17}, QStringLiteral("Következő mentés időpontja:"));
    row("labAutoSaveCountdown", "QLabel", "panelAutoSave", {260, 10, 180, 26}, QStringLiteral("0 nap 00:00:00"));
    row("labAutoSaveDir", "TPathLabel", "panelAutoSave", {260, 44, 312, 17}, QStringLiteral("Automatikus mentés könyvtára:"));
    row("labLastAutoSaveTime", "QLabel", "panelAutoSave", {260, 62, 312, 17},
        QStringLiteral("Utolsó automatikus mentés időpontja:"));
    row("labNextAutoSaveTime", "QLabel", "panelAutoSave", {260, 80, 312, 17}, QStringLiteral("Következő mentés időpontja:"));
}

void TestMainForm::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    QWidget* widget = Find(name);
    QVERIFY2(widget, qPrintable(name));
    // inherits() also accepts subclasses; on failure the actual class name is printed.
    QVERIFY2(widget->inherits(className.toLatin1().constData()), widget->metaObject()->className());
    // This must be the direct parent, not merely some ancestor.
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    // Rows given {} skip the geometry check.
    if (geometry.isValid())
        QCOMPARE(widget->geometry(), geometry);
    // Widgets without a "text" property, such as QFrame or QTreeWidget, return an invalid
    // QVariant, and their rows must then carry no text; QProgressBar's text comes from its format,
    // which is how "0%" arises.
    const QVariant shown = widget->property("text");
    if (shown.isValid())
        QCOMPARE(shown.toString(), text);
    else
        QVERIFY(text.isEmpty());
}

void TestMainForm::pagesInOrder()
{
    QStringList pages;
    for (int i = 0; i < m_ui.pageMain->count(); ++i)
        pages << m_ui.pageMain->widget(i)->objectName();
    QCOMPARE(pages, kPages);
    // setupUi must leave the start page showing.
    QCOMPARE(m_ui.pageMain->currentWidget(), m_ui.tabStart);
    // The instruction panel lies above the page area.
    QVERIFY(m_form.children().indexOf(m_ui.LMDPanelFill2) > m_form.children().indexOf(m_ui.pageMain));
    // 630 pixels is tall enough for panelAutoSave, whose bottom lies at 520 + 100 = 620.
    QCOMPARE(m_form.size(), QSize(600, 630));
    QCOMPARE(m_form.windowTitle(), QStringLiteral("Tarlom adatbázis-karbantartó"));
}

void TestMainForm::navigationOutsidePages()
{
    for (const QString& name : kNavigation) {
        QWidget* button = Find(name);
        QVERIFY(button);
        // A control inside pageMain would be hidden together with its page.
        QVERIFY2(!m_ui.pageMain->isAncestorOf(button), qPrintable(name));
    }
    for (QWidget* panel : {static_cast<QWidget*>(m_ui.panelProgress), static_cast<QWidget*>(m_ui.panelAutoSave)}) {
        QVERIFY(!m_ui.pageMain->isAncestorOf(panel));
        // Both panels start hidden; only the screenshot run shows them.
        QVERIFY(panel->isHidden());
    }
}

void TestMainForm::listColumns_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<QList<int>>("alignments");

    const QList<int> left{Qt::AlignLeft, Qt::AlignLeft};
    QTest::newRow("backup") << QStringLiteral("listviewBackupProgress") << QStringList{"Folyamat", "Folyamat állapota"}
                            << QList<int>{320, 150} << left;
    QTest::newRow("restore") << QStringLiteral("listviewRestoreProgress") << QStringList{"Folyamat", "Állapot"} << QList<int>{320, 150}
                             << left;
    QTest::newRow("automatic") << QStringLiteral("listviewAutoSaveProgress") << QStringList{"Folyamat", "Folyamat állapota"}
                               << QList<int>{320, 150} << left;
    QTest::newRow("restore browser")
        << QStringLiteral("listRestoreSel")
        << QStringList{"#", "Dátum", "Óra", "Verzió", "Adatbázisok", "Biztonsági mentés neve"}
        << QList<int>{25, 75, 40, 60, 150, 200}
        << QList<int>{Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignLeft};
}

void TestMainForm::listColumns()
{
    QFETCH(QString, name);
    QFETCH(QStringList, captions);
    QFETCH(QList<int>, widths);
    QFETCH(QList<int>, alignments);

    auto* list = Find<QTreeWidget>(name);
    QVERIFY(list);
    // The widths and alignments rows must have as many entries as captions, or at() would run past
    // their end.
    QCOMPARE(list->columnCount(), captions.size());
    for (int column = 0; column < captions.size(); ++column) {
        QCOMPARE(list->headerItem()->text(column), captions.at(column));
        QCOMPARE(list->header()->sectionSize(column), widths.at(column));
        const int alignment = list->headerItem()->data(column, Qt::TextAlignmentRole).toInt();
        if (alignment != 0)  // no alignment given: the header's default, left
            QCOMPARE(alignment & Qt::AlignHorizontal_Mask & ~Qt::AlignLeading, alignments.at(column) & ~Qt::AlignLeading);
        else
            QCOMPARE(alignments.at(column), int(Qt::AlignLeft));
    }
    QVERIFY(!list->rootIsDecorated());
    QVERIFY(!list->isSortingEnabled());
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!list->header()->sectionsMovable());
    // Without stretching, the last column keeps the exact width checked above.
    QVERIFY(!list->header()->stretchLastSection());
}

// The settings that decide how the controls behave rather than how they look.
void TestMainForm::behaviour()
{
    for (const char* name : {"listviewBackupProgress", "listviewRestoreProgress", "listviewAutoSaveProgress"}) {
        auto* list = Find<QTreeWidget>(QString::fromLatin1(name));
        // The progress lists start disabled; disabledListKeepsColours checks that they still draw
        // in colour.
        QVERIFY2(!list->isEnabled(), name);
        QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    }
    QCOMPARE(m_ui.listRestoreSel->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(m_ui.listRestoreSel->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(m_ui.listRestoreSel->isEnabled());
    QVERIFY(!m_ui.listboxBackupFiles->isEnabled());
    QCOMPARE(m_ui.shelltreeRestoreSel->indentation(), 19);
    QCOMPARE(m_ui.shelltreeRestoreSel->contextMenuPolicy(), Qt::NoContextMenu);

    for (QPlainTextEdit* memo : {m_ui.memoBackupData, m_ui.memoRestoreData}) {
        QVERIFY(memo->isReadOnly());
        // A keyboard user must be able to leave the memo with Tab.
        QVERIFY(memo->tabChangesFocus());
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
    QCOMPARE(m_ui.gridAutoSave->selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(m_ui.gridAutoSave->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Turning off Tab navigation inside the grid lets Tab move on to cboxAutoStartup, as tabOrder
    // expects.
    QVERIFY(!m_ui.gridAutoSave->tabKeyNavigation());

    // 0 to 100 percent in hundredths; the text shows the whole percent.
    QCOMPARE(m_ui.gaugeProgress->minimum(), 0);
    // With this range, a value of 5000 is shown as "50%".
    QCOMPARE(m_ui.gaugeProgress->maximum(), 10000);
    QCOMPARE(m_ui.gaugeProgress->format(), QStringLiteral("%p%"));
    QVERIFY(m_ui.gaugeProgress->isTextVisible());

    QCOMPARE(m_ui.labWizardText->alignment(), Qt::AlignCenter);
    QVERIFY(m_ui.labWizardText->wordWrap());
    QCOMPARE(m_ui.btnInfo->toolTip(), QStringLiteral("Információ"));
    QCOMPARE(m_ui.btnQuit->toolTip(), QStringLiteral("Kilépés"));
}

// A progress list is disabled while its operation runs; its state pictures must still
// show in colour, or a failed step would not stand out.
void TestMainForm::disabledListKeepsColours()
{
    QTreeWidget* list = m_ui.listviewBackupProgress;
    QVERIFY(!list->isEnabled());
    auto* item = new QTreeWidgetItem(list, {QStringLiteral("scan.gdb mentése"), QStringLiteral("hiba!")});
    // 0.png is the picture used for a failed step, the same one TakeScreenshots uses as "failed".
    item->setIcon(0, QIcon(QStringLiteral(":/list/0.png")));
    // The list is only painted while its page is the current one.
    m_ui.pageMain->setCurrentWidget(m_ui.tabBackupProgress);

    // visualItemRect is in viewport coordinates, so only the row itself is grabbed.
    const QImage image = list->viewport()->grab(list->visualItemRect(item)).toImage();
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y)
        for (int x = 0; x < image.width() && !red; ++x) {
            const QColor c = image.pixelColor(x, y);
            // A single strongly red pixel anywhere in the row is enough; a greyed-out picture
            // would not produce one.
            red = c.red() > 150 && c.green() < 80 && c.blue() < 80;
        }
    QVERIFY(red);
    // Deleting the item removes it from the list, which leaves the list empty for later tests.
    delete item;
    m_ui.pageMain->setCurrentIndex(0);
}

void TestMainForm::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");

    const auto row = [](const char* name, int pixelSize, bool bold) {
        QTest::newRow(name) << QString::fromLatin1(name) << pixelSize << bold;
    };
    row("frmMain", 13, true);
    row("labWizardText", 13, true);
    row("btnCreateBackup", 16, true);
    row("btnSetAutoSave", 16, true);
    row("btnBack", 13, true);
    row("btnCancel", 13, true);
    row("labBackupSelect", 13, true);
    row("listboxBackupFiles", 12, true);
    row("memoBackupData", 12, false);
    row("memoRestoreData", 12, false);
    row("listRestoreSel", 13, true);
    row("listboxRestoreFile", 13, false);
    row("labRestoreProgress", 11, false);
    row("labRestoreTreeFolder", 11, false);
    row("cboxAutoSave", 13, true);
    row("editAutoSaveDirectory", 11, false);
    row("labProgressCaption", 12, true);
    row("labProgress", 13, false);
    row("Label6", 13, true);
    row("labLastAutoSaveTime", 13, false);
}

void TestMainForm::fonts()
{
    QFETCH(QString, name);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);

    // Find only searches descendants, so the form itself is handled separately.
    QWidget* widget = name == QLatin1String("frmMain") ? &m_form : Find(name);
    QVERIFY(widget);
    // Fonts set by a style sheet take effect when the widget is polished, so they are read only
    // after this.
    widget->ensurePolished();
    // The browse field's font is the one of its line.
    if (auto* edit = qobject_cast<TBrowseEdit*>(widget)) {
        edit->lineEdit()->ensurePolished();
        widget = edit->lineEdit();
    }
    const QFont font = widget->font();
    QCOMPARE(font.family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(font.pixelSize(), pixelSize);
    QCOMPARE(font.bold(), bold);
}

void TestMainForm::pictures()
{
    // The image list of the progress lists, in index order.
    for (int i = 0; i < 4; ++i) {
        // 0.png is drawn for failures, 1.png while running and 2.png when done, as TakeScreenshots
        // uses them.
        const QImage image(QStringLiteral(":/list/%1.png").arg(i));
        QVERIFY2(!image.isNull(), qPrintable(QString::number(i)));
        QCOMPARE(image.size(), QSize(16, 16));
    }
    for (const char* path : {":/buttons/forward.png", ":/buttons/finish.png", ":/tray/idle.png", ":/tray/busy.png", ":/tray/busy2.png"})
        QVERIFY2(!QImage(QString::fromLatin1(path)).isNull(), path);

    const QList<QPushButton*> buttons = m_form.findChildren<QPushButton*>();
    // The count is the six start-page buttons plus the three navigation buttons; any new
    // QPushButton changes it.
    QCOMPARE(buttons.size(), 9);
    for (QPushButton* button : buttons) {
        QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
        // Checks that the icon really yields a picture at the size the button draws it.
        QVERIFY2(!button->icon().pixmap(button->iconSize()).isNull(), qPrintable(button->objectName()));
    }
    QVERIFY(!m_form.windowIcon().isNull());
}

void TestMainForm::tabOrder_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("order");

    QTest::newRow("start") << QStringLiteral("tabStart")
                           << QStringList{"btnCreateBackup", "btnRestoreDB", "btnService", "btnSetAutoSave", "btnInfo", "btnQuit"};
    // Each page's own controls are listed first; Back, Next and Cancel are appended in tabOrder.
    QTest::newRow("backup target") << QStringLiteral("tabBackupSelect") << QStringList{"editBackupFile"};  // the list is disabled
    QTest::newRow("backup summary") << QStringLiteral("tabBackupStart") << QStringList{"memoBackupData"};
    // An empty list means Tab moves only through the navigation buttons.
    QTest::newRow("backup progress") << QStringLiteral("tabBackupProgress") << QStringList{};
    QTest::newRow("restore source") << QStringLiteral("tabRestoreSelect")
                                    << QStringList{"shelltreeRestoreSel", "listRestoreSel", "listboxRestoreFile"};
    QTest::newRow("restore summary") << QStringLiteral("tabRestoreStart") << QStringList{"memoRestoreData"};
    QTest::newRow("restore progress") << QStringLiteral("tabRestoreProgress") << QStringList{};
    QTest::newRow("automatic settings")
        << QStringLiteral("tabAutoSettings")
        << QStringList{"cboxAutoSave", "editAutoSaveDirectory", "gridAutoSave", "cboxAutoStartup", "cboxTrayIconStart"};
    QTest::newRow("automatic progress") << QStringLiteral("tabAutoProgress") << QStringList{};
}

// Tab walks a page's own controls first, then the navigation buttons, then wraps.
void TestMainForm::tabOrder()
{
    QFETCH(QString, page);
    QFETCH(QStringList, order);

    m_ui.pageMain->setCurrentWidget(Find(page));
    // Focus changes and key clicks take effect only in the active window.
    QApplication::setActiveWindow(&m_form);
    QVERIFY(QTest::qWaitForWindowActive(&m_form));
    const QStringList expected = order + kNavigation;
    // Focus arrives through events, so the check retries until it has landed.
    Find(expected.first())->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(FocusName(), expected.first());

    QStringList visited{FocusName()};
    // One Tab press per expected entry comes back to the start: the backup summary's four entries
    // (memo plus three buttons) take four presses and give five names, the last being
    // memoBackupData again.
    for (int i = 0; i < expected.size(); ++i) {
        // The key goes to whatever widget holds focus, since that is the one Tab moves away from.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << FocusName();
    }
    QCOMPARE(visited, expected + QStringList{expected.first()});
    m_ui.pageMain->setCurrentIndex(0);
}

void TestMainForm::browseEdit()
{
    TBrowseEdit* edit = m_ui.editBackupFile;
    m_ui.pageMain->setCurrentWidget(m_ui.tabBackupSelect);
    QSignalSpy changed(edit, &TBrowseEdit::textChanged);
    QSignalSpy chosen(edit, &TBrowseEdit::folderChosen);

    // Text set from code reports a change, once per real change.
    edit->setText(QStringLiteral("/srv/mentések/QX0812011530.zip"));
    // Setting the same text again must not emit a second textChanged.
    edit->setText(QStringLiteral("/srv/mentések/QX0812011530.zip"));
    QCOMPARE(changed.size(), 1);
    QVERIFY(edit->lineEdit()->isReadOnly());

    // The folder is shown as the text.
    edit->setPath(QStringLiteral("/srv/mentések"));
    QCOMPARE(edit->path(), QStringLiteral("/srv/mentések"));
    QCOMPARE(edit->text(), QStringLiteral("/srv/mentések"));
    // setPath counts as a real change, so the count goes from 1 to 2.
    QCOMPARE(changed.size(), 2);

    // The dialog starts in the current folder, belongs to the window, and the choice
    // is shown before folderChosen() is reported.
    QString startFolder;
    QWidget* dialogParent = nullptr;
    QString answer = QStringLiteral("/home/operator/új mentések");
    // Replaces the folder dialog with a function that records its parent and start folder and
    // returns answer; the previous dialog comes back at the end of this test.
    const auto previous = TBrowseEdit::SetFolderDialog([&](QWidget* parent, const QString&, const QString& start) {
        dialogParent = parent;
        startFolder = start;
        return answer;
    });
    QString textWhenChosen;
    // Using this as the context lets edit->disconnect(this) remove the connection at the end.
    connect(edit, &TBrowseEdit::folderChosen, this, [&] { textWhenChosen = edit->text(); });

    // Keyboard: the browse button takes the focus and answers Space and Enter.
    edit->setFocus(Qt::TabFocusReason);
    // Focusing the edit hands the focus on to its browse button.
    QTRY_VERIFY(edit->browseButton()->hasFocus());
    QTest::keyClick(edit->browseButton(), Qt::Key_Space);
    QCOMPARE(startFolder, QStringLiteral("/srv/mentések"));
    // The dialog's parent is the top-level window, not the edit.
    QCOMPARE(dialogParent, &m_form);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(textWhenChosen, answer);
    QCOMPARE(edit->path(), answer);

    answer = QStringLiteral("/tmp");
    QTest::keyClick(edit->browseButton(), Qt::Key_Return);
    // The second dialog starts at the previous answer, because choosing a folder also set the
    // path.
    QCOMPARE(startFolder, QStringLiteral("/home/operator/új mentések"));
    QCOMPARE(chosen.size(), 2);
    QCOMPARE(edit->path(), QStringLiteral("/tmp"));

    // Cancelling the dialog changes nothing.
    answer.clear();
    const qsizetype changes = changed.size();
    QTest::mouseClick(edit->browseButton(), Qt::LeftButton);
    QCOMPARE(chosen.size(), 2);
    QCOMPARE(changed.size(), changes);
    QCOMPARE(edit->path(), QStringLiteral("/tmp"));

    // A path longer than the line shows its file name, the middle of the path given up;
    // the whole path is the text, the tooltip, and what the line holds while focused.
    const QString longPath = QStringLiteral("/srv/Ügyfelek/Demó Számlázó Kft/Budapest központi iroda/Tarlom telepítés/"
                                            "Könyvelés és számlázás 2024-től/program/mentések/QX0812011530_5.10.12.3.zip");
    edit->setText(longPath);
    QCOMPARE(edit->text(), longPath);
    QCOMPARE(edit->lineEdit()->toolTip(), longPath);
    const QString shown = edit->lineEdit()->text();
    // U+2026 is the horizontal ellipsis that replaces the middle of the path, while the end of the
    // path stays visible.
    QVERIFY2(shown.contains(QChar(0x2026)) && shown.endsWith(QStringLiteral("/mentések/QX0812011530_5.10.12.3.zip")), qPrintable(shown));
    QVERIFY(edit->lineEdit()->fontMetrics().horizontalAdvance(shown) < edit->lineEdit()->width());
    edit->lineEdit()->setFocus(Qt::MouseFocusReason);
    // While the line has focus it holds the whole path, and it goes back to the shortened text
    // once focus moves to the button.
    QTRY_COMPARE(edit->lineEdit()->text(), longPath);
    edit->browseButton()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(edit->lineEdit()->text(), shown);

    TBrowseEdit::SetFolderDialog(previous);
    edit->disconnect(this);
    m_ui.pageMain->setCurrentIndex(0);
}

// With QX_FORM_SCREENSHOTS=<folder> (under a display) the run ends by showing every
// page with sample contents and saving a screenshot of each for a person to look at.
void TestMainForm::cleanupTestCase()
{
    const QString folder = qEnvironmentVariable("QX_FORM_SCREENSHOTS");
    // The folder is created if missing; without the variable, nothing happens.
    if (!folder.isEmpty())
        TakeScreenshots(folder);
}

void TestMainForm::TakeScreenshots(const QString& folder)
{
    QVERIFY(QDir().mkpath(folder));

    const QIcon running(QStringLiteral(":/list/1.png"));
    const QIcon done(QStringLiteral(":/list/2.png"));
    const QIcon failed(QStringLiteral(":/list/0.png"));
    const auto addRow = [](QTreeWidget* list, const QIcon& icon, const QString& step, const QString& state) {
        auto* item = new QTreeWidgetItem(list, {step, state});
        item->setIcon(0, icon);
    };
    // All three progress lists get the same rows, one for each state.
    for (QTreeWidget* list : {static_cast<QTreeWidget*>(m_ui.listviewBackupProgress), static_cast<QTreeWidget*>(m_ui.listviewRestoreProgress),
                              static_cast<QTreeWidget*>(m_ui.listviewAutoSaveProgress)}) {
        addRow(list, done, QStringLiteral("tarlom.gdb mentése"), QStringLiteral("kész"));
        addRow(list, failed, QStringLiteral("scan.gdb mentése"), QStringLiteral("hiba!"));
        addRow(list, running, QStringLiteral("QX0812011530_5.10.12.3.zip fájlba tömörítés"), QStringLiteral("folyamatban..."));
    }
    // Only the automatic progress list is enabled here, so its screenshot shows the enabled look
    // next to the two disabled lists.
    m_ui.listviewAutoSaveProgress->setEnabled(true);
    // The six values fill the six columns checked in listColumns.
    new QTreeWidgetItem(m_ui.listRestoreSel, {"1", "2008-12-01", "15:30", "5.10.12", "tarlom, scan", "QX0812011530_51012.zip"});
    new QTreeWidgetItem(m_ui.listRestoreSel, {"2", "2008-11-30", "14:00", "5.10.12", "tarlom", "QX0811301400_51012-tarlom.gbk"});
    m_ui.listRestoreSel->topLevelItem(0)->setSelected(true);
    m_ui.listboxBackupFiles->addItems({"srv:/var/db/QX0812011530-tarlom.gbk", "srv:/var/db/QX0812011530-scan.gbk"});
    m_ui.listboxRestoreFile->addItems({"2008.12.01 15:30 (tarlom, scan)", "2008.11.30 14:00 (tarlom)"});
    m_ui.editBackupFile->setPath(QStringLiteral("/home/operator/mentések/"));
    m_ui.editBackupFile->setText(QStringLiteral("/home/operator/mentések/QX0812011530_5.10.12.3.zip"));
    m_ui.editAutoSaveDirectory->setPath(QStringLiteral("/home/operator/mentések"));
    const QString summary = QStringLiteral("Mentés helye:\nSajátgép (/home/operator/mentések/)\n\nMentés fájlneve:\n"
                                           "/home/operator/mentések/QX0812011530_5.10.12.3.zip\n\nMentendő adatbázisok:\n"
                                           "tarlom.gdb\nscan.gdb\nqxkeszpenz.gdb\nberlet.gdb\nqx_haszon.gdb");
    m_ui.memoBackupData->setPlainText(summary);
    m_ui.memoRestoreData->setPlainText(summary);
    m_ui.labRestoreProgressFolder->setText(QStringLiteral("Biztonsági mentés: /home/operator/mentések/QX0812011530_5.10.12.3.zip"));
    m_ui.labRestoreProgress->setText(QStringLiteral("Visszaállítás helye: /var/lib/tarlom/"));

    // The schedule grid as the window sets it up: a day column and 24 hour columns.
    QStandardItemModel schedule(7, 25);
    schedule.setHorizontalHeaderItem(0, new QStandardItem(QStringLiteral("Nap \\ Óra")));
    const QStringList days{"Hétfő", "Kedd", "Szerda", "Csütörtök", "Péntek", "Szombat", "Vasárnap"};
    for (int hour = 0; hour < 24; ++hour)
        schedule.setHorizontalHeaderItem(hour + 1, new QStandardItem(QString::asprintf("%02d", hour)));
    for (int day = 0; day < 7; ++day) {
        schedule.setItem(day, 0, new QStandardItem(days.at(day)));
        // Rows 0 to 4 (Monday to Friday) get the done picture at 12 and 18 o'clock.
        for (int hour : {12, 18})
            if (day < 5)
                schedule.setItem(day, hour + 1, new QStandardItem(done, QString()));
    }
    // The model lives on this function's stack, so the view is given nullptr at the end before the
    // model goes out of scope.
    m_ui.gridAutoSave->setModel(&schedule);
    m_ui.gridAutoSave->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Hour columns share the remaining width, while the day column stays at 75 pixels.
    m_ui.gridAutoSave->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_ui.gridAutoSave->setColumnWidth(0, 75);

    m_ui.panelProgress->show();
    m_ui.labProgress->setText(QStringLiteral("Mentés: gbak: writing data for table SZAMLA"));
    m_ui.panelAutoSave->show();
    // The two halves fill the splitter's 560 pixels together with its handle.
    m_ui.Splitter->setSizes({kRestoreTreeDefaultWidth, 560 - m_ui.Splitter->handleWidth() - kRestoreTreeDefaultWidth});

    const auto shoot = [&](const QString& name) {
        // Gives the window time to repaint before the screen is captured.
        QTest::qWait(200);
        const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
        const QRect frame = m_form.frameGeometry();
        // This is the crop geometry in WxH+X+Y form; a 602x660 frame at (100, 50) gives
        // "602x660+100+50".
        const QString crop = QStringLiteral("%1x%2+%3+%4").arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y());
        // Runs the external import command on the whole screen and requires exit code 0.
        QCOMPARE(QProcess::execute(QStringLiteral("import"),
                                   {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"), crop, path}),
                 0);
    };
    for (int i = 0; i < m_ui.pageMain->count(); ++i) {
        m_ui.pageMain->setCurrentIndex(i);
        // On odd pages the gauge covers labProgress, so half the shots show the gauge and half
        // show the label.
        m_ui.gaugeProgress->setVisible(i % 2 == 1);
        m_ui.gaugeProgress->setValue(35);
        // The longest instruction texts, on their own pages.
        if (i == 2)
            m_ui.labWizardText->setText(QStringLiteral(
                "BIZTONSÁGI MENTÉS KÉSZÍTÉSE\n[szerver gépről]\n\nEllenőrizze, hogy a megfelelő gép és könyvtár van-e "
                "megadva a mentés helyének! Ha nem, akkor a vissza gombra kattintva megváltoztathatja a mentés útvonalát! "
                "(Csak ha szervergépről történik a mentés!) Ha kliens gépről indított biztonsági mentést, akkor nem "
                "változtathatja meg a program által felajánlott útvonalat!"));
        if (i == 4)
            m_ui.labWizardText->setText(QStringLiteral(
                "BIZTONSÁGI MENTÉS VISSZAÁLLÍTÁSA\n[szerver gépről]\n\nKérem válassza ki a visszaállítandó adatbázist!\n"
                "1. Bal oldali panelben válassza ki a biztonsági mentés könyvtárát\n2. Jobb oldali panelben válassza ki a "
                "biztonsági mentést!"));
        // Names come out as "1-tabBackupSelect", with the page index first.
        const QString name = QStringLiteral("%1-%2").arg(i).arg(kPages.at(i));
        // The pages whose server and client machine controls share one place.
        if (i == 1 || i == 4) {
            QWidget* server = i == 1 ? static_cast<QWidget*>(m_ui.editBackupFile) : m_ui.panelShellBrowser;
            QWidget* client = i == 1 ? static_cast<QWidget*>(m_ui.listboxBackupFiles) : m_ui.listboxRestoreFile;
            // One of the two controls is hidden at a time so each appears alone, and both are
            // visible again afterwards.
            client->hide();
            shoot(name + QStringLiteral("-server"));
            client->show();
            server->hide();
            shoot(name + QStringLiteral("-client"));
            server->show();
        } else {
            shoot(name);
        }
    }
    m_ui.gridAutoSave->setModel(nullptr);
}

QTEST_MAIN(TestMainForm)
#include "TestMainForm.moc"
