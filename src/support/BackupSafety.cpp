#include "support/BackupSafety.h"

#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/firebird/IBServices.h"

#include <algorithm>

namespace {

constexpr int kMaxStallMinutes = 7 * 24 * 60;

}  // namespace

TBackupSafety ReadBackupSafety(const QString& qxMentesIni)
{
    TBackupSafety safety;
    try {
        const TIniFile ini(qxMentesIni, TTextEncoding::Utf8);
        safety.trialRestore = ini.ReadBool(kBackupSafetySection, QStringLiteral("TrialRestore"), false);
        safety.keepAutomaticArchives = std::max(0, ini.ReadInteger(kBackupSafetySection, QStringLiteral("KeepAutomaticArchives"), 0));
        safety.secondCopyFolder = ini.ReadString(kBackupSafetySection, QStringLiteral("SecondCopyFolder"), QString()).trimmed();
        safety.secondCopyPassword = ini.ReadString(kBackupSafetySection, QStringLiteral("SecondCopyPassword"), QString());
        // At most a week: beyond that no limit is meant, and the seconds must fit.
        safety.stallMinutes = std::clamp(ini.ReadInteger(kBackupSafetySection, QStringLiteral("StallMinutes"), safety.stallMinutes), 0,
                                         kMaxStallMinutes);
    } catch (const Exception&) {
        return {};
    }
    return safety;
}

void ApplyServiceStallLimit(const TBackupSafety& safety)
{
    // Tests set the limit in seconds, as they cannot wait for minutes.
    bool set = false;
    const int seconds = qEnvironmentVariableIntValue("QX_TEST_STALL_SECONDS", &set);
    SetDefaultServiceStallSeconds(set && seconds > 0 ? seconds : safety.stallMinutes * 60);
}
