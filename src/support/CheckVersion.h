#pragma once
// The upgrade check at start-up. The product's update folder ("Upgrade/" in its network
// folder) holds newer copies of its programs: a newer updater is copied beside this
// program, and when a newer copy of this program waits there the operator is offered
// to start the updater, which installs it while this program ends.
//
// Files are found by their exact name first, then by a name that differs only in
// case, as the product's own file system would find them.

#include <QString>

class TCheckVersion {
public:
    // programFile: the running program file (its folder is the program folder, its
    // file name is looked for in the update folder).
    explicit TCheckVersion(QString programFile);

    // Netdir of [Initial] in <program folder>Tarlom.ini, "/" appended when missing;
    // "" when the key is empty or absent.
    QString ReadNetDir() const;
    // ReadNetDir() + "Upgrade/"; relative to the current folder when Netdir is empty.
    QString UpdateFolder() const;

    // The waiting updater exists and any part of its version is greater than the same
    // part of the local updater's (true when there is no local updater).
    bool NewUpdaterWaiting();
    // Replaces the local updater with the waiting one: written beside it and renamed
    // into place, executable. False when it fails; the local updater is then unchanged.
    bool CopyUpdater();
    // A copy of this program waits and its version is newer by the first part that
    // differs. Records both version texts.
    bool NewProgramWaiting();
    // The search flag; when it reads false it is set to "1" so the next start offers
    // the upgrade. A flag that cannot be written, or a missing Tarlom.ini (never created
    // here), leaves the answer false.
    bool SearchAllowed();
    // Writes the flag as "1" or "0". Throws EInOutError when it cannot be written.
    void SetSearchFlag(bool value);

    const QString& CurrentVersion() const { return m_currentVersion; }
    const QString& WaitingVersion() const { return m_waitingVersion; }

    // The start-up steps. RefreshUpdater copies a newer updater (a failed copy is
    // ignored). OfferUpgrade asks when a newer program waits, the flag allows it and
    // the local updater exists; on Yes it starts the updater with the word QXMENTES,
    // reports a failed start, and returns false (the program ends); otherwise true.
    void RefreshUpdater();
    bool OfferUpgrade();

private:
    QString ConfigFile() const;
    QString LocalUpdater() const;    // "" when there is none
    QString WaitingUpdater() const;  // "" when there is none

    QString m_programFile;
    QString m_programDir;   // with a trailing "/"
    QString m_programName;
    QString m_currentVersion;
    QString m_waitingVersion;
};
