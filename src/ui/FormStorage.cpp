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
    const int width = ini.ReadInteger(kSection, QStringLiteral("shelltreeRestoreSel_Width"), ui.shelltreeRestoreSel->width());
    if (width > 0) {
        QList<int> sizes = ui.Splitter->sizes();
        if (sizes.size() == 2) {
            const int total = sizes[0] + sizes[1];
            sizes[0] = qMin(width, total);
            sizes[1] = total - sizes[0];
            ui.Splitter->setSizes(sizes);
        }
    }
}

void TFormStorage::SaveFormPlacement()
{
    TIniFile ini(m_iniFileName, TTextEncoding::Utf8);
    const auto& ui = *m_form.ui;
    ini.BeginUpdate();
    ini.WriteBool(kSection, QStringLiteral("cboxAutoSave_Checked"), ui.cboxAutoSave->isChecked());
    ini.WriteString(kSection, QStringLiteral("editAutoSaveDirectory_Path"), ui.editAutoSaveDirectory->path());
    ini.WriteBool(kSection, QStringLiteral("cboxTrayIconStart_Checked"), ui.cboxTrayIconStart->isChecked());
    ini.WriteInteger(kSection, QStringLiteral("shelltreeRestoreSel_Width"), ui.shelltreeRestoreSel->width());
    ini.EndUpdate();
    m_saved = true;
}
