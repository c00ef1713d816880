#include "support/BackupSafety.h"

#include "platform/Exceptions.h"
#include "platform/IniFile.h"

#include <algorithm>

TBackupSafety ReadBackupSafety(const QString& qxMentesIni)
{
    TBackupSafety safety;
    try {
        const TIniFile ini(qxMentesIni, TTextEncoding::Utf8);
        safety.trialRestore = ini.ReadBool(kBackupSafetySection, QStringLiteral("TrialRestore"), false);
        safety.keepAutomaticArchives = std::max(0, ini.ReadInteger(kBackupSafetySection, QStringLiteral("KeepAutomaticArchives"), 0));
        safety.secondCopyFolder = ini.ReadString(kBackupSafetySection, QStringLiteral("SecondCopyFolder"), QString()).trimmed();
        safety.secondCopyPassword = ini.ReadString(kBackupSafetySection, QStringLiteral("SecondCopyPassword"), QString());
    } catch (const Exception&) {
        return {};
    }
    return safety;
}
