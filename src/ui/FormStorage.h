#pragma once
// Keeps four of the window's properties in "QXMentes.ini", section "TfrmMain", under
// "<component>_<property>": the automatic backup switch and folder, the tray start box
// and the width of the restore folder tree. Restored just before the first showing,
// written when a close is allowed (or when the window goes away without having written).

#include <QString>

class TfrmMain;

// The restore folder tree's width until the operator moves the splitter: room for a few
// levels of folders with their names, the backup list beside it.
constexpr int kRestoreTreeDefaultWidth = 240;

class TFormStorage {
public:
    TFormStorage(TfrmMain& form, QString iniFileName);
    void RestoreFormPlacement();
    void SaveFormPlacement();
    bool Saved() const { return m_saved; }

private:
    TfrmMain& m_form;
    QString m_iniFileName;
    bool m_saved = false;
};
