/*
 * Moves four of the main window's settings between its controls and a UTF-8 ini file, all in one
 * section. Each read falls back to the control's current value, so a missing key leaves that
 * control as it was. Saving sets a flag that Saved() reports.
 */
#include "ui/FormStorage.h"

#include "platform/IniFile.h"
#include "ui/uMain.h"
#include "ui_uMain.h"

#include <QSplitter>

namespace {
const QString kSection = QStringLiteral("TfrmMain");
}

TFormStorage::TFormStorage(TfrmMain& form, QString iniFileName) : m_form(form), m_iniFileName(std::move(iniFileName)) {}

void TFormStorage::RestoreFormPlacement()
{
    const TIniFile ini(m_iniFileName, TTextEncoding::Utf8);
    auto& ui = *m_form.ui;
    ui.cboxAutoSave->setChecked(ini.ReadBool(kSection, QStringLiteral("cboxAutoSave_Checked"), ui.cboxAutoSave->isChecked()));
    ui.editAutoSaveDirectory->setPath(ini.ReadString(kSection, QStringLiteral("editAutoSaveDirectory_Path"), ui.editAutoSaveDirectory->path()));
    ui.cboxTrayIconStart->setChecked(ini.ReadBool(kSection, QStringLiteral("cboxTrayIconStart_Checked"), ui.cboxTrayIconStart->isChecked()));
    // Sizes that fill the splitter exactly are taken as they are, not scaled.
    const int total = ui.Splitter->width() - ui.Splitter->handleWidth();
    const int width = ini.ReadInteger(kSection, QStringLiteral("shelltreeRestoreSel_Width"), kRestoreTreeDefaultWidth);
    // A stored width is used only if it leaves room for the other pane. For example, with a total
    // of 800 a width of 240 gives {240, 560}, while 0 or 900 leaves the splitter as it is.
    if (width > 0 && width < total)
        ui.Splitter->setSizes({width, total - width});
}

void TFormStorage::SaveFormPlacement()
{
    TIniFile ini(m_iniFileName, TTextEncoding::Utf8);
    const auto& ui = *m_form.ui;
    ini.BeginUpdate();
    ini.WriteBool(kSection, QStringLiteral("cboxAutoSave_Checked"), ui.cboxAutoSave->isChecked());
    ini.WriteString(kSection, QStringLiteral("editAutoSaveDirectory_Path"), ui.editAutoSaveDirectory->path());
    ini.WriteBool(kSection, QStringLiteral("cboxTrayIconStart_Checked"), ui.cboxTrayIconStart->isChecked());
    // The splitter knows the tree's width even when the tree was never shown.
    const int width = ui.Splitter->sizes().value(0);
    // value(0) gives 0 when the splitter has no panes, and a collapsed tree also gives 0. Either
    // way the default of 240 is stored, so the tree comes back visible.
    ini.WriteInteger(kSection, QStringLiteral("shelltreeRestoreSel_Width"), width > 0 ? width : kRestoreTreeDefaultWidth);
    ini.EndUpdate();
    m_saved = true;
}
