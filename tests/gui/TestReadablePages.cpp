// The window's pages read whole on an installation whose program folder is 120
// characters long, on the real window, offscreen: the path labels of the backup's
// running and finished pages show the archive's name (a real backup through the
// private server), a path label keeps the last name of any path, the restore browser
// keeps its selected folder in sight and names it whole, and the information report's
// box lines its values up in one column.

#include "platform/Clock.h"
#include "support/FbTestEnv.h"
#include "support/Msg.h"
#include "support/TestKit.h"
#include "support/WindowKit.h"
#include "ui/MsgBoxes.h"
#include "ui/PathLabel.h"
#include "ui/uMain.h"
#include "ui_uMain.h"
#include "wizard/QXWizard.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QtTest>

using namespace FbTestEnv;
using namespace TestKit;

namespace {

const QString kArchiveName = QStringLiteral("QX2405171430v5_10_12.zip");
constexpr int kFolderLength = 120;

// An installation whose program folder ("…/program/") is kFolderLength characters long,
// on this machine's databases (bare paths: the server machine).
struct LongInstallation {
    QTemporaryDir root;
    QString program, network, data;

    explicit LongInstallation(const QString& templates)
    {
        // Ten levels down from the root: deeper than the tree is wide.
        const QString base = root.path() + QStringLiteral("/Ügyfelek/Demó Számlázó Kft/Budapest/Belváros/Tarlom/");
        const QString tail = QStringLiteral("/program/");
        const QString filler = QStringLiteral("Tarlom telepítés 2024-től ").repeated(8).left(kFolderLength - base.size() - tail.size());
        program = base + filler + tail;
        network = base + QStringLiteral("network/");
        data = base + QStringLiteral("data/");
        for (const QString& folder : {program + QStringLiteral("mentések"), network, data})
            QDir().mkpath(folder);
        WriteFile(network + QStringLiteral("tarlom.reg"), "REGEDIT4\r\n");
        WriteFile(program + QStringLiteral("Tarlom.ini"),
                  QStringLiteral("[Initial]\r\nIBDBPath=%1tarlom.gdb\r\nnetdir=%2\r\n").arg(data, network).toUtf8());
        for (const QString& name : kProductDatabases.mid(0, 2))
            QFile::copy(templates + name, data + name);
    }
};

// The last name of a path: the file's, or the last folder's with its separator.
QString LastName(const QString& path)
{
    qsizetype end = path.size() - 1;
    while (end > 0 && (path.at(end) == QLatin1Char('/') || path.at(end) == QLatin1Char('\\')))
        --end;
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/'), end), path.lastIndexOf(QLatin1Char('\\'), end));
    return path.mid(cut + 1);
}

int Width(const QLabel& label, const QString& text) { return label.fontMetrics().horizontalAdvance(text); }

// Every path label the operator sees now: the page's and the panels' below it. Each shows
// the last name of its path within its width, and holds the whole text in its tooltip.
QStringList UnreadablePathLabels(TfrmMain& form)
{
    QStringList faults;
    for (TPathLabel* label : form.findChildren<TPathLabel*>()) {
        if (!label->isVisible() || !label->text().contains(QLatin1Char('/')))
            continue;
        label->repaint();
        const QString shown = label->shownText();
        const int room = label->contentsRect().width();
        if (!shown.endsWith(LastName(label->text())) || Width(*label, shown) > room || label->toolTip() != label->text())
            faults << label->objectName() + QStringLiteral(": ") + shown;
    }
    return faults;
}

// The plain text of a table cell, without the line-break hints of the box.
QString CellText(const QTextTableCell& cell)
{
    QTextCursor cursor = cell.firstCursorPosition();
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return cursor.selectedText().remove(QChar(0x200B));
}

}  // namespace

class TestReadablePages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void backupPagesShowTheArchiveName();
    void pathLabelKeepsTheLastName_data();
    void pathLabelKeepsTheLastName();
    void restoreBrowserShowsTheSelectedFolder();
    void reportValuesShareOneLeftEdge();
    void windowGrowsWithinTheScreen();

private:
    QTemporaryDir m_dir;
    QString m_templates;
};

void TestReadablePages::initTestCase()
{
    QX_REQUIRE_FB_SERVER();
    QuietOffscreenMessages();
    SetClockForTesting([] { return EncodeDateTime(2024, 5, 17, 14, 30, 0); });
    m_templates = m_dir.filePath(QStringLiteral("templates")) + QLatin1Char('/');
    QVERIFY_THROWS_NO_EXCEPTION(CreateProductDatabases(m_templates, QString(), kProductDatabases.mid(0, 2)));
}

void TestReadablePages::cleanupTestCase() { SetClockForTesting({}); }

void TestReadablePages::backupPagesShowTheArchiveName()
{
    LongInstallation site(m_templates);
    QCOMPARE(site.program.size(), kFolderLength);
    MsgRecorder messages;
    auto form = WindowKit::OpenWindow(site.program);
    auto& ui = *form->ui;
    // The status panel too, with the automatic backups' folder beside the program.
    ui.cboxAutoSave->setChecked(true);
    QVERIFY(ui.labAutoSaveDir->isVisible());

    QStringList running;
    QString runningShown;
    WindowKit::OnceRow(ui.listviewBackupProgress, QStringLiteral("tarlom.gdb mentése|folyamatban..."), [&] {
        running = UnreadablePathLabels(*form);
        runningShown = ui.labBackupProgress->shownText();
    });
    QTest::mouseClick(ui.btnCreateBackup, Qt::LeftButton);
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);
    QCOMPARE(messages.shown, QStringList());
    QCOMPARE(int(form->Wizard->FStep), int(wsBackupDone));

    const QString caption = QStringLiteral("Biztonsági mentés helye: ");
    QCOMPARE(ui.labBackupProgress->text(), caption + site.program + QStringLiteral("mentések/") + kArchiveName);
    QVERIFY2(running.isEmpty(), qPrintable(running.join(QLatin1Char('\n'))));
    QVERIFY2(runningShown.startsWith(caption) && runningShown.endsWith(QLatin1Char('/') + kArchiveName), qPrintable(runningShown));
    const QStringList finished = UnreadablePathLabels(*form);
    QVERIFY2(finished.isEmpty(), qPrintable(finished.join(QLatin1Char('\n'))));
    const QString shown = ui.labBackupProgress->shownText();
    QVERIFY2(shown.startsWith(caption) && shown.endsWith(QLatin1Char('/') + kArchiveName), qPrintable(shown));
}

void TestReadablePages::pathLabelKeepsTheLastName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("start");  // what the shown text begins with
    QTest::addColumn<QString>("end");    // and ends with

    const QString folder = QStringLiteral("/srv/Ügyfelek/Demó Számlázó Kft/Budapest központi iroda/Tarlom telepítés/"
                                          "Könyvelés és számlázás/program/mentések");
    QTest::newRow("archive") << QStringLiteral("Biztonsági mentés: ") + folder + QLatin1Char('/') + kArchiveName << 490
                             << QStringLiteral("Biztonsági mentés: /srv/") << QStringLiteral("/mentések/") + kArchiveName;
    QTest::newRow("folder ending in a separator") << QStringLiteral("Visszaállítás helye: ") + folder + QLatin1Char('/') << 300
                                                  << QStringLiteral("Visszaállítás helye: ") << QStringLiteral("/mentések/");
    QTest::newRow("database folder of a Windows server")
        << QStringLiteral("Adatbázis könyvtára: srv:D:\\TARLOM\\Ügyfelek\\Demó Számlázó Kft\\Könyvelés és számlázás 2024\\"
                          "Budapest központi iroda\\ADATOK\\")
        << 490 << QStringLiteral("Adatbázis könyvtára: srv:D:\\") << QStringLiteral("\\ADATOK\\");
    QTest::newRow("short: whole") << QStringLiteral("Visszaállítás helye: /var/db/") << 300 << QStringLiteral("Visszaállítás helye: /var/db/")
                                  << QStringLiteral("/var/db/");
    QTest::newRow("name wider than the label") << QStringLiteral("Biztonsági mentés: ") + folder + QLatin1Char('/') + kArchiveName << 120
                                               << QString() << QStringLiteral("_12.zip");
}

void TestReadablePages::pathLabelKeepsTheLastName()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, start);
    QFETCH(QString, end);

    TPathLabel label;
    label.setStyleSheet(QStringLiteral("font: 11px \"Liberation Sans\";"));
    label.resize(width, 16);
    label.setText(text);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    const QString shown = label.shownText();
    QVERIFY2(shown.startsWith(start) && shown.endsWith(end), qPrintable(shown));
    QVERIFY2(Width(label, shown) <= label.contentsRect().width(), qPrintable(shown));
    QCOMPARE(shown == text, Width(label, text) <= label.contentsRect().width());
    QCOMPARE(label.text(), text);
    label.repaint();
    QCOMPARE(label.toolTip(), text);
}

void TestReadablePages::restoreBrowserShowsTheSelectedFolder()
{
    LongInstallation site(m_templates);
    MsgRecorder messages;
    auto form = WindowKit::OpenWindow(site.program);
    auto& ui = *form->ui;
    QTest::mouseClick(ui.btnRestoreDB, Qt::LeftButton);
    QCOMPARE(int(form->Wizard->FStep), int(wsRestoreSource));
    QTreeView* tree = ui.shelltreeRestoreSel;

    // The folder whose name the operator must read, and that of every folder the arrows
    // lead to: in sight within the tree, and whole (elided only in its middle) below it.
    const auto verifySelected = [&](const QString& folder) {
        QCOMPARE(form->RestoreTreeFolder(), folder);
        // A name wider than the tree shows its start.
        // The folders above it are read in the background and may push it away for a
        // moment.
        const auto inView = [&] {
            const QRect item = tree->visualRect(tree->currentIndex());
            const int nameWidth = tree->sizeHintForIndex(tree->currentIndex()).width();
            const bool fits = nameWidth <= tree->viewport()->width() - tree->indentation();
            return item.left() >= 0 && (!fits || item.left() + nameWidth <= tree->viewport()->width()) && item.top() >= 0 &&
                   item.bottom() <= tree->viewport()->height();
        };
        QTRY_VERIFY2(inView(), qPrintable(folder));
        QCOMPARE(ui.labRestoreTreeFolder->text(), QStringLiteral("Kiválasztott könyvtár: ") + folder);
        QVERIFY2(ui.labRestoreTreeFolder->shownText().endsWith(LastName(folder)), qPrintable(ui.labRestoreTreeFolder->shownText()));
    };
    // The folders of the file system are read in the background.
    QTRY_VERIFY(tree->currentIndex().isValid() && !tree->visualRect(tree->currentIndex()).isEmpty());
    QVERIFY(ui.labRestoreTreeFolder->isVisible());
    verifySelected(site.program + QStringLiteral("mentések"));

    // The arrows walk the tree: up to the parent folder, down into it again, a row up.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Left);
    verifySelected(site.program.chopped(1));
    QTest::keyClick(tree, Qt::Key_Right);  // open: into its first (and only) folder
    verifySelected(site.program + QStringLiteral("mentések"));
    QTest::keyClick(tree, Qt::Key_Up);
    verifySelected(site.program.chopped(1));
    QCOMPARE(messages.shown, QStringList());
}

void TestReadablePages::reportValuesShareOneLeftEdge()
{
    LongInstallation site(m_templates);
    auto form = WindowKit::OpenWindow(site.program);
    QString report;
    form->BuildInfoText(false, report);

    // The window's own box, as the operator sees it.
    const TMsgSink previous = SetMsgSink({});
    InstallWindowMsgSink();
    const auto restore = qScopeGuard([&] { SetMsgSink(previous); });
    QString html;
    QFont font;
    int width = 0;
    QTimer::singleShot(0, form.get(), [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            html = label->text();
            font = label->font();
            width = label->contentsRect().width();
        }
        box->accept();
    });
    QTest::mouseClick(form->ui->btnInfo, Qt::LeftButton);
    QVERIFY(!html.isEmpty());

    // Laid out as the box's label lays it out.
    QTextDocument document;
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setHtml(html);
    document.setTextWidth(width);
    QVERIFY2(document.idealWidth() <= width, qPrintable(QStringLiteral("%1 > %2").arg(document.idealWidth()).arg(width)));
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    auto* table = document.rootFrame()->childFrames().isEmpty() ? nullptr : qobject_cast<QTextTable*>(document.rootFrame()->childFrames().first());
    QVERIFY(table);

    const QStringList lines = report.split(QStringLiteral("\r\n"));
    QCOMPARE(table->rows(), lines.size());
    QCOMPARE(table->columns(), 2);
    qreal captionsRight = 0;
    QList<qreal> valueEdges;
    int wrappedLines = 0;
    for (int row = 0; row < table->rows(); ++row) {
        // The texts are the report's own.
        const QStringList parts = lines.at(row).split(QStringLiteral("\t\t"));
        QCOMPARE(CellText(table->cellAt(row, 0)), parts.value(0));
        QCOMPARE(CellText(table->cellAt(row, 1)), parts.value(1));
        const QTextBlock caption = table->cellAt(row, 0).firstCursorPosition().block();
        const QTextBlock value = table->cellAt(row, 1).firstCursorPosition().block();
        captionsRight = std::max(captionsRight, layout->blockBoundingRect(caption).left() + caption.layout()->lineAt(0).naturalTextWidth());
        // Every line of a value, the wrapped ones too, starts at the column's edge.
        const QRectF box = layout->blockBoundingRect(value);
        for (int i = 0; i < value.layout()->lineCount(); ++i) {
            const QTextLine line = value.layout()->lineAt(i);
            valueEdges << box.left() + line.x();
            QVERIFY(box.left() + line.x() + line.naturalTextWidth() <= width);
        }
        wrappedLines += value.layout()->lineCount() - 1;
    }
    QVERIFY2(wrappedLines > 0, "the program folder's 120 characters wrap");
    for (qreal edge : valueEdges)
        QCOMPARE(edge, valueEdges.first());
    QVERIFY(valueEdges.first() > captionsRight);
}

// The window grows downwards as its panels come; low on a small screen, it moves up.
void TestReadablePages::windowGrowsWithinTheScreen()
{
    LongInstallation site(m_templates);
    auto form = WindowKit::OpenWindow(site.program);
    const QRect area = form->screen()->availableGeometry();
    form->move(form->x(), area.bottom() - form->frameGeometry().height() - 10);
    QTRY_VERIFY(form->frameGeometry().bottom() <= area.bottom());
    const int height = form->height();
    form->ui->cboxAutoSave->setChecked(true);  // the status panel: 110 pixels more
    QCOMPARE(form->height(), height + 110);
    QTRY_VERIFY2(form->frameGeometry().bottom() <= area.bottom() && form->frameGeometry().top() >= area.top(),
                 qPrintable(QStringLiteral("frame %1..%2, work area %3..%4")
                                .arg(form->frameGeometry().top()).arg(form->frameGeometry().bottom()).arg(area.top()).arg(area.bottom())));
}

QTEST_MAIN(TestReadablePages)
#include "TestReadablePages.moc"
