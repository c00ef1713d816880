#pragma once
// What the operator chose, in "QXMentes.ini", for checking and keeping the archives:
//
//   [BackupSafety]
//   TrialRestore=False           each backup of an archive restored into a scratch database
//   KeepAutomaticArchives=0      the newest N automatic archives kept; 0 keeps all
//   SecondCopyFolder=            a folder that receives a copy of each checked archive,
//                                keeping as many automatic copies as KeepAutomaticArchives
//   SecondCopyPassword=          when set, the copy's entries are encrypted (AES-256) with it
//
// A missing file, section or key gives the default, which is the program's behaviour
// without these settings.

#include <QString>

inline const QString kBackupSafetySection = QStringLiteral("BackupSafety");

struct TBackupSafety {
    bool trialRestore = false;
    int keepAutomaticArchives = 0;
    QString secondCopyFolder;
    QString secondCopyPassword;
};

// Never throws: a file that cannot be read gives the defaults.
TBackupSafety ReadBackupSafety(const QString& qxMentesIni);
