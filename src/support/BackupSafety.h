#pragma once
// What the operator chose, in "QXMentes.ini", for checking and keeping the archives:
//
//   [BackupSafety]
//   TrialRestore=False           each backup of an archive restored into a scratch database
//   KeepAutomaticArchives=0      the newest N automatic archives kept; 0 keeps all
//   SecondCopyFolder=            a folder that receives a copy of each checked archive,
//                                keeping as many automatic copies as KeepAutomaticArchives
//   SecondCopyPassword=          when set, the copy's entries are encrypted (AES-256) with it
//   StallMinutes=30              a database service that sends nothing for this long is
//                                given up, and its operation fails (0: never)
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
    int stallMinutes = 30;
};

// Never throws: a file that cannot be read gives the defaults.
TBackupSafety ReadBackupSafety(const QString& qxMentesIni);

// Gives the database services the stall limit of the settings (the default of every
// service object, see TIBCustomService::StallSeconds). Called at the start of each
// operation, so that a changed setting holds from the next run on.
void ApplyServiceStallLimit(const TBackupSafety& safety);
