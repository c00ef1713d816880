// How the backup catalogue scales with years of backups: display lines and the files of
// one run from a long backup log, the log's save with its merge, and the listing of a
// folder full of backups. Prints one line per figure.

#include "support/BackupLog.h"
#include "support/BackupNames.h"
#include "support/Locale.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Ten years of daily client backups of five databases.
QStringList MakeLog(int days)
{
    static const char* const kDatabases[] = {"tarlom", "scan", "qxkeszpenz", "berlet", "qx_haszon"};
    QStringList log;
    for (int day = 0; day < days; ++day) {
        const int year = 14 + day / 360, month = 1 + (day / 30) % 12, dayOfMonth = 1 + day % 28;
        const QString stamp = QString::asprintf("QX%02d%02d%02d1430v5_10_12", year, month, dayOfMonth);
        for (const char* database : kDatabases)
            log << QStringLiteral("D:\\DATA\\%1-%2.gbk").arg(stamp, QString::fromLatin1(database));
    }
    return log;
}

void Report(const char* what, qint64 count, qint64 nanoseconds)
{
    std::printf("%-44s %8lld items %10.2f ms\n", what, static_cast<long long>(count), static_cast<double>(nanoseconds) / 1e6);
}

} // namespace

int main()
{
    ApplyHungarianFormats();
    const QStringList log = MakeLog(3600);

    QElapsedTimer timer;
    timer.start();
    QStringList lines;
    BackupLogLines(log, lines);
    Report("BackupLogLines (display lines of the log)", log.size(), timer.nsecsElapsed());

    timer.restart();
    QStringList files;
    BackupLogFiles(lines.last(), log, files);
    Report("BackupLogFiles (files of the newest run)", log.size(), timer.nsecsElapsed());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Backup.log"));
    QStringList ours = log.mid(0, log.size() - 5);
    SaveBackupLog(path, {}, ours);
    QStringList appended = ours;
    appended << log.mid(log.size() - 5);
    timer.restart();
    SaveBackupLog(path, ours, appended);
    Report("SaveBackupLog (merge and write, 5 new entries)", appended.size(), timer.nsecsElapsed());

    // A backup folder with 2000 archives and a few other files.
    const QString folder = dir.filePath(QStringLiteral("mentesek"));
    QDir().mkpath(folder);
    for (int i = 0; i < 2000; ++i) {
        QFile file(folder + QStringLiteral("/QX%1v5_10_12.zip").arg(1401011430 + i * 100));
        file.open(QIODevice::WriteOnly);
    }
    timer.restart();
    QStringList names;
    ListBackups(folder, names);
    Report("ListBackups (a folder of archives)", names.size(), timer.nsecsElapsed());
    return 0;
}
