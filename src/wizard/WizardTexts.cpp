// The instruction texts of the wizard's steps. "\r" is the line break of the system's
// texts; DisplayText turns it into what the widgets show.

#include "wizard/QXWizard.h"

#include <QTreeWidget>

namespace {

// WizardStepText indexes this array directly by TWizardStep, so its twelve entries follow the
// enum's order. In each text, the first "%s" takes the machine kind and the second takes the
// step's prompt.
const char* const kStepTexts[] = {
    "Üdvözli Önt az Tarlom adatbázis-karbantartó szoftvere!\r\rKérem válassza ki, hogy mit szeretne tenni\raz alábbi lehetőségek közül!",
    "BIZTONSÁGI MENTÉS KÉSZÍTÉSE\r[%s]\r\r%s",
    "BIZTONSÁGI MENTÉS KÉSZÍTÉSE\r[%s]\r\rEllenőrizze, hogy a megfelelő gép és könyvtár van-e megadva a mentés helyének! Ha nem, akkor a vissza gombra kattintva megváltoztathatja a mentés útvonalát! (Csak ha szervergépről történik a mentés!) Ha kliens gépről indított biztonsági mentést, akkor nem változtathatja meg a program által felajánlott útvonalat!",
    "BIZTONSÁGI MENTÉS KÉSZÍTÉSE\r[%s]\r\rA biztonsági mentés folyamatban van!\r\rKérem várjon, amíg a folyamat befejeződik!",
    "BIZTONSÁGI MENTÉS KÉSZÍTÉSE\r[%s]\r\rA biztonsági mentés befejeződött!",
    "BIZTONSÁGI MENTÉS VISSZAÁLLÍTÁSA\r[%s]\r\r%s",
    "BIZTONSÁGI MENTÉS VISSZAÁLLÍTÁSA\r[%s]\r\rGyőzödjön meg a visszaállítandó adatbázis időpontjáról!\r\rFIGYELEM! A jelenlegi adatbázisról biztonsági másolat fog készülni!",
    "BIZTONSÁGI MENTÉS VISSZAÁLLÍTÁSA\r[%s]\r\rA biztonsági mentés visszaállítása folyamatban van!\r\rKérem várjon, amíg a folyamat befejeződik!",
    "BIZTONSÁGI MENTÉS VISSZAÁLLÍTÁSA\r[%s]\r\rA biztonsági mentés visszaállítása befejeződött!",
    "AUTOMATIKUS MENTÉS BEÁLLÍTÁSA\r\rItt állíthatja be az automatikus biztonsági mentés működését.\r\rKiválaszthatja azt a könyvtárat, ahova az automatikus mentések kerüljenek!",
    "AUTOMATIKUS MENTÉS\r\rAz automatikus biztonsági mentés folyamatban van!\r\rKérem várjon, amíg a folyamat befejeződik!",
    "AUTOMATIKUS MENTÉS\r\rAz automatikus mentés befejeződött!",
};

// Only the backup target and restore source steps have a prompt, and a client's backup target gets
// an empty one.
QString Prompt(TWizardStep step, bool serverMachine)
{
    if (step == wsBackupTarget)
        return serverMachine ? QStringLiteral("Kérem válassza ki az adatbázis mentésének könyvtárát!") : QString();
    if (step == wsRestoreSource) {
        return serverMachine
                   ? QStringLiteral("Kérem válassza ki a visszaállítandó adatbázist!\r"
                                    "1. Bal oldali panelben válassza ki a biztonsági mentés könyvtárát\r"
                                    "2. Jobb oldali panelben válassza ki a biztonsági mentést!")
                   : QStringLiteral("Kérem válassza ki mely időpontban készült biztonsági mentést szeretné visszaállítani!\r"
                                    "(alapértelemzésben az utolsó mentés van kijelölve)");
    }
    return QString();
}

} // namespace

QString WizardStepText(TWizardStep step, bool serverMachine)
{
    QString text = QString::fromUtf8(kStepTexts[step]);
    const QString kind = serverMachine ? QStringLiteral("szerver gépről") : QStringLiteral("kliens gépről");
    // Fill the "%s" places in order: the machine kind, then the prompt.
    const QString fills[] = {kind, Prompt(step, serverMachine)};
    // from moves past each inserted text, so a fill is never searched again. For the restore
    // source step, "[%s]" takes the machine kind and the later "%s" takes the prompt. For a step
    // like the start step, which has no "%s", the loop stops at once.
    qsizetype from = 0;
    for (const QString& fill : fills) {
        const qsizetype at = text.indexOf(QStringLiteral("%s"), from);
        if (at < 0)
            break;
        text.replace(at, 2, fill);
        from = at + fill.size();
    }
    return text;
}

QString DisplayText(QString text)
{
    // CRLF is replaced first so that "\r\n" becomes one newline. The single-character pass would
    // otherwise make it two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Only top-level items' column 0 is compared, exactly or ignoring case. index is the first match,
// or -1 with false when nothing matches.
bool FindListItem(const QTreeWidget* view, const QString& caption, bool exact, int& index)
{
    index = -1;
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        const QString text = view->topLevelItem(i)->text(0);
        const bool same = exact ? text == caption : text.compare(caption, Qt::CaseInsensitive) == 0;
        if (same) {
            index = i;
            return true;
        }
    }
    return false;
}
