#include "support/CheckVersion.h"

#include "platform/DurableFile.h"

#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/Shell.h"
#include "platform/VersionInfo.h"
#include "support/Msg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <sys/stat.h>
#include <utility>

namespace {

const QString kInitial = QStringLiteral("Initial");
const QString kNetDirKey = QStringLiteral("Netdir");
const QString kSearchKey = QStringLiteral("Search_For_New_Version");
const QString kConfigName = QStringLiteral("Tarlom.ini");
const QString kLocalUpdaterName = QStringLiteral("TarlomV.exe");
const QString kWaitingUpdaterName = QStringLiteral("Tarlomv.exe");
const QString kUpdaterWord = QStringLiteral("QXMENTES");

using TVersion = std::array<qint64, 4>;

// "a.b.c.d": a missing or empty part is 0, and so is a part that is not a number;
// parts after the fourth are ignored.
TVersion ParseVersion(const QString& text)
{
    TVersion version = {0, 0, 0, 0};
    const QStringList parts = text.split(QLatin1Char('.'));
    for (std::size_t i = 0; i < version.size() && i < static_cast<std::size_t>(parts.size()); ++i) {
        bool ok = false;
        const qint64 value = parts[static_cast<qsizetype>(i)].toLongLong(&ok, 10);
        version[i] = ok ? value : 0;
    }
    return version;
}

// A program version is newer when the first part that differs is greater.
bool ProgramIsNewer(const QString& waiting, const QString& current)
{
    return ParseVersion(waiting) > ParseVersion(current);
}

// The updater counts as newer when any one part is greater, whatever the others are.
bool UpdaterIsNewer(const QString& waiting, const QString& local)
{
    const TVersion w = ParseVersion(waiting);
    const TVersion l = ParseVersion(local);
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i] > l[i])
            return true;
    }
    return false;
}

// The file of that name in folder: the exact name, else one that differs only in case
// (the first in name order when there are several); "" when there is none.
QString FindFile(const QString& folder, const QString& name)
{
    const QString exact = folder + name;
    if (QFileInfo(exact).isFile())
        return exact;
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + entry;
    }
    return {};
}

QString StartFailureText(int result)
{
    const QString head = QStringLiteral("Hiba az TarlomV.exe indítása közben!\r");
    switch (result) {
    case kShellOutOfResources:
        return head + QStringLiteral("The system is out of memory or resources.");
    case kShellFileNotFound:
        return head + QStringLiteral("The specified file was not found.");
    case kShellPathNotFound:
        return head + QStringLiteral("The specified path was not found.");
    case kShellBadFormat:
        return head + QStringLiteral("The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).");
    default:
        return {};
    }
}

}  // namespace

TCheckVersion::TCheckVersion(QString programFile) : m_programFile(std::move(programFile))
{
    const QFileInfo info(m_programFile);
    m_programDir = info.absolutePath();
    if (!m_programDir.endsWith(QLatin1Char('/')))
        m_programDir += QLatin1Char('/');
    m_programName = info.fileName();
}

QString TCheckVersion::ConfigFile() const
{
    return m_programDir + kConfigName;
}

QString TCheckVersion::ReadNetDir() const
{
    QString folder = TIniFile(ConfigFile()).ReadString(kInitial, kNetDirKey, QString());
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString TCheckVersion::UpdateFolder() const
{
    return ReadNetDir() + QStringLiteral("Upgrade/");
}

QString TCheckVersion::LocalUpdater() const
{
    return FindFile(m_programDir, kLocalUpdaterName);
}

QString TCheckVersion::WaitingUpdater() const
{
    return FindFile(UpdateFolder(), kWaitingUpdaterName);
}

bool TCheckVersion::NewUpdaterWaiting()
{
    const QString waiting = WaitingUpdater();
    if (waiting.isEmpty())
        return false;
    const QString local = LocalUpdater();
    if (local.isEmpty())
        return true;
    return UpdaterIsNewer(FileVersionText(waiting), FileVersionText(local));
}

bool TCheckVersion::CopyUpdater()
{
    const QString source = WaitingUpdater();
    if (source.isEmpty())
        return false;
    QString target = LocalUpdater();
    if (target.isEmpty())
        target = m_programDir + kLocalUpdaterName;

    // Written whole beside the target, on disk and executable before it takes the
    // name, so the updater is never half a file.
    try {
        CopyFileDurably(source, target, true, TFilePermissions{QString(), 0755u});
    } catch (const Exception&) {
        return false;
    }
    return true;
}

bool TCheckVersion::NewProgramWaiting()
{
    const QString waiting = FindFile(UpdateFolder(), m_programName);
    if (waiting.isEmpty())
        return false;
    m_currentVersion = FileVersionText(m_programFile);
    m_waitingVersion = FileVersionText(waiting);
    return ProgramIsNewer(m_waitingVersion, m_currentVersion);
}

bool TCheckVersion::SearchAllowed()
{
    // Without the product's configuration file there is nothing to arm: writing the
    // flag would create a Tarlom.ini, and the program would then take this folder for
    // a product installation.
    if (!QFileInfo::exists(ConfigFile()))
        return false;
    const bool allowed = TIniFile(ConfigFile()).ReadInteger(kInitial, kSearchKey, 0) != 0;
    if (!allowed) {
        try {
            SetSearchFlag(true);
        } catch (const EInOutError&) {
            // The next start tries again; this one goes on.
        }
    }
    return allowed;
}

void TCheckVersion::SetSearchFlag(bool value)
{
    TIniFile(ConfigFile()).WriteString(kInitial, kSearchKey, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TCheckVersion::RefreshUpdater()
{
    if (NewUpdaterWaiting())
        CopyUpdater();  // a failed copy leaves the old updater; the start goes on
}

bool TCheckVersion::OfferUpgrade()
{
    if (!NewProgramWaiting() || !SearchAllowed())
        return true;
    const QString updater = LocalUpdater();
    if (updater.isEmpty())
        return true;
    const QString question = QStringLiteral("Telepíti az újabb szoftver verziót?\rJelenlegi verziószám: ") +
                             m_currentVersion + QStringLiteral("\r") + QStringLiteral("Az új verziószám: ") +
                             m_waitingVersion;
    if (!MsgPlainConfirm(question))
        return true;
    const QString failure = StartFailureText(ShellExecuteDetached(updater, {kUpdaterWord}));
    if (!failure.isEmpty())
        MsgPlainError(failure);
    // Whatever the start gave, this program ends: the updater replaces it.
    return false;
}
