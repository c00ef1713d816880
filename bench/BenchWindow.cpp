// The window's event loop while an operator works through it: a backup, a restore of
// the archive it made and a maintenance, each started and answered as an operator does
// (offscreen), on the installation that BenchBackup builds. For each it prints the time
// and how long the window's event loop went without turning at worst (a 10 ms timer on
// the window thread notes the longest time between two of its ticks): that is how long
// the window did not repaint, open the tray menu or answer the desktop.
//
//   BenchWindow [--work DIR]
//
// --work: the folder of BenchBackup's installation (default its own default for
// --size 200); BenchBackup must have built it there. The run leaves the databases as they were (restored from
// their own backup) and removes the archive and the safety copies that it made.

#include "ui/uMain.h"
#include "ui_uMain.h"
#include "support/Msg.h"
#include "wizard/QXWizard.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void Fail(const QString& what)
{
    std::fprintf(stderr, "BenchWindow: %s\n", qPrintable(what));
    std::exit(1);
}

// The gaps between the ticks of a 10 ms timer on the window thread: the longest, and how
// many went over 100 ms.
class TLoopGaps {
public:
    TLoopGaps()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start()
    {
        m_longest = m_over100 = m_ticks = m_last = 0;
        m_clock.start();
        m_timer.start();
    }
    void Stop()
    {
        Tick();
        m_timer.stop();
    }
    qint64 Longest() const { return m_longest; }
    qint64 Over100() const { return m_over100; }
    qint64 Ticks() const { return m_ticks; }

private:
    void Tick()
    {
        const qint64 now = m_clock.elapsed();
        const qint64 gap = now - m_last;
        m_longest = std::max(m_longest, gap);
        m_over100 += gap > 100 ? 1 : 0;
        ++m_ticks;
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_over100 = 0;
    qint64 m_ticks = 0;
};

// The steps of a progress list with the time each took: from the moment its row first
// shows to the moment its state word becomes final ("kész", "hiba!").
class TStepTimes {
public:
    explicit TStepTimes(QTreeWidget* list) : m_list(list)
    {
        m_clock.start();
        const auto look = [this] { Look(); };
        m_connections[0] = QObject::connect(list->model(), &QAbstractItemModel::dataChanged, list, look);
        m_connections[1] = QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, look);
    }
    ~TStepTimes()
    {
        for (const QMetaObject::Connection& connection : m_connections)
            QObject::disconnect(connection);
    }
    TStepTimes(const TStepTimes&) = delete;
    TStepTimes& operator=(const TStepTimes&) = delete;
    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = m_list->topLevelItem(i);
            const auto step = m_steps.find(item->text(0));
            const qint64 took = step == m_steps.end() || step->second.end < 0 ? -1 : step->second.end - step->second.begin;
            rows << QStringLiteral("%1: %2%3").arg(item->text(0), item->text(1),
                                                  took < 0 ? QString() : QStringLiteral(" (%1 s)").arg(static_cast<double>(took) / 1000.0, 0, 'f', 2));
        }
        return rows;
    }

    // From the first step whose caption ends in `from` (or contains it) began to the
    // last step whose caption ends in `to` ended, on the steps' common clock; -1 when
    // neither is there.
    std::pair<qint64, qint64> Span(const QString& from, const QString& to) const
    {
        qint64 begin = -1;
        qint64 end = -1;
        for (const auto& [caption, step] : m_steps) {
            if (caption.contains(from) && (begin < 0 || step.begin < begin))
                begin = step.begin;
            if (caption.endsWith(to) && step.end > end)
                end = step.end;
        }
        return {begin, end};
    }

private:
    struct TStep {
        qint64 begin = -1;
        qint64 end = -1;
    };
    void Look()
    {
        const qint64 now = m_clock.elapsed();
        for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = m_list->topLevelItem(i);
            TStep& step = m_steps[item->text(0)];
            if (step.begin < 0)
                step.begin = now;
            if (step.end < 0 && (item->text(1) == QStringLiteral("kész") || item->text(1) == QStringLiteral("hiba!")))
                step.end = now;
        }
    }

    QTreeWidget* m_list;
    std::array<QMetaObject::Connection, 2> m_connections;
    QElapsedTimer m_clock;
    std::map<QString, TStep> m_steps;
};

QStringList Files(const QString& folder, const QString& mask)
{
    return QDir(folder).entryList({mask}, QDir::Files, QDir::Name);
}

} // namespace

int main(int argc, char* argv[])
{
    QString work = QDir::tempPath() + QStringLiteral("/qx-bench-200");
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QStringLiteral("--work") && i + 1 < argc)
            work = QString::fromLocal8Bit(argv[++i]);
        else
            Fail(QStringLiteral("usage: BenchWindow [--work DIR]"));
    }
    work = QDir(work).absolutePath();
    const QString root = work + QStringLiteral("/demo/");
    const QString program = root + QStringLiteral("program/");
    const QString data = root + QStringLiteral("data/");
    if (!QFileInfo::exists(root + QStringLiteral("bench-lines")))
        Fail(QStringLiteral("no installation in %1: run BenchBackup --work %2 first").arg(root, work));

    // The installation's own embedded engine, as its run.sh sets it up.
    qputenv("FIREBIRD", QFile::encodeName(root + QStringLiteral("firebird")));
    qputenv("FIREBIRD_LOCK", QFile::encodeName(root + QStringLiteral("firebird-run/lock")));
    qputenv("FIREBIRD_TMP", QFile::encodeName(root + QStringLiteral("firebird-run/tmp")));
    qunsetenv("ISC_USER");
    qunsetenv("ISC_PASSWORD");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(work + QStringLiteral("/runtime")));
    QDir().mkpath(root + QStringLiteral("firebird-run/lock"));
    QDir().mkpath(root + QStringLiteral("firebird-run/tmp"));
    QDir().mkpath(work + QStringLiteral("/runtime"));

    QApplication application(argc, argv);
    // Every question is answered Yes; every box is noted.
    QStringList shown;
    SetMsgSink({[&shown](TMsgKind, const QString& text) {
        shown << QString(text).replace(u'\r', u' ');
        return true;
    }});

    const QStringList copiesBefore = Files(data, QStringLiteral("OLD_QX*"));
    auto form = std::make_unique<TfrmMain>(TProgramEnvironment{program, {QStringLiteral("42"), QStringLiteral("5.10.12.3")}});
    form->show();
    auto& ui = *form->ui;
    if (!form->Wizard || !form->Wizard->FServerMachine)
        Fail(QStringLiteral("the window did not start on the server machine"));

    std::printf("Installation: %s; main database %.0f MB\n", qPrintable(root),
                static_cast<double>(QFileInfo(data + QStringLiteral("tarlom.gdb")).size()) / 1e6);
    std::printf("%-12s | %9s | %s\n", "operation", "time", "event loop: longest, >100 ms");
    TLoopGaps gaps;
    bool allWell = true;
    const auto measure = [&](const char* name, const std::function<void()>& operate, std::vector<QTreeWidget*> lists) {
        shown.clear();
        std::vector<std::unique_ptr<TStepTimes>> steps;
        for (QTreeWidget* list : lists) {
            list->clear();   // the operation empties it too: only its own rows are timed
            steps.push_back(std::make_unique<TStepTimes>(list));
        }
        QElapsedTimer timer;
        timer.start();
        gaps.Start();
        operate();
        gaps.Stop();
        QStringList rows;
        for (const auto& list : steps)
            rows += list->Rows();
        const bool failed = std::any_of(rows.begin(), rows.end(), [](const QString& row) { return !row.contains(QStringLiteral(": kész")); });
        allWell = allWell && !failed && !rows.isEmpty();
        std::printf("%-12s | %7.2f s | %6lld ms, %3lld of %6lld ticks\n", name, static_cast<double>(timer.nsecsElapsed()) / 1e9,
                    static_cast<long long>(gaps.Longest()), static_cast<long long>(gaps.Over100()), static_cast<long long>(gaps.Ticks()));
        for (const QString& row : rows)
            std::printf("             step: %s\n", qPrintable(row));
        // How long the databases are offline: from their shutdown (a maintenance shuts
        // them down just before its first backup row) to the end of the last restore,
        // after which the set comes online at once.
        qint64 offlineFrom = -1;
        qint64 offlineTo = -1;
        for (const auto& list : steps) {
            const auto [begin, end] = list->Span(QStringLiteral(" mentése"), QStringLiteral(" visszaállítása"));
            const auto [shut, restored] = list->Span(QStringLiteral("Adatbázisok leállítása"), QStringLiteral(" visszaállítása"));
            for (const qint64 from : {begin, shut})
                if (from >= 0 && (offlineFrom < 0 || from < offlineFrom))
                    offlineFrom = from;
            offlineTo = std::max({offlineTo, end, restored});
        }
        if (std::string(name) != "backup" && offlineFrom >= 0 && offlineTo > offlineFrom)
            std::printf("             databases offline: %.2f s\n", static_cast<double>(offlineTo - offlineFrom) / 1000.0);
        for (const QString& text : std::as_const(shown))
            std::printf("             box: %s\n", qPrintable(text));
        std::fflush(stdout);
    };

    QString archive;   // the archive that the backup page proposes
    measure("backup", [&] {
        QTest::mouseClick(ui.btnCreateBackup, Qt::LeftButton);
        archive = ui.editBackupFile->text();
        QTest::mouseClick(ui.btnNext, Qt::LeftButton);
        QTest::mouseClick(ui.btnNext, Qt::LeftButton);
    }, {ui.listviewBackupProgress});
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);   // back to the start page

    if (archive.isEmpty() || !QFileInfo::exists(archive))
        Fail(QStringLiteral("the window's backup made no archive %1").arg(archive));
    const QFileInfo made(archive);

    measure("restore", [&] {
        form->SetRestoreTreeFolder(made.absolutePath());
        QTest::mouseClick(ui.btnRestoreDB, Qt::LeftButton);
        QTreeWidget* list = ui.listRestoreSel;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->text(5) == made.fileName())
                list->setCurrentItem(list->topLevelItem(i));
        }
        QTest::mouseClick(ui.btnNext, Qt::LeftButton);
        QTest::mouseClick(ui.btnNext, Qt::LeftButton);
    }, {ui.listviewRestoreProgress});
    QTest::mouseClick(ui.btnNext, Qt::LeftButton);   // back to the start page

    measure("maintenance", [&] { QTest::mouseClick(ui.btnService, Qt::LeftButton); },
            {ui.listviewBackupProgress, ui.listviewRestoreProgress});

    form.reset();
    // What this run made: its archive and the restore's safety copies.
    QFile::remove(archive);
    for (const QString& name : Files(data, QStringLiteral("OLD_QX*"))) {
        if (!copiesBefore.contains(name))
            QFile::remove(data + name);
    }
    if (!allWell) {
        std::printf("Some step did not end well: see its rows and boxes above.\n");
        return 1;
    }
    return 0;
}
