#pragma once
// Shortcuts to the program: XDG desktop entries. The start-up place is the XDG
// autostart folder ($XDG_CONFIG_HOME/autostart, default ~/.config/autostart); the
// desktop and the start menu are the XDG desktop and applications folders.

#include <QString>

enum TShortcutPlace { spDesktop = 0, spStartup = 1, spStartMenu = 2 };

inline const QString kStartupShortcutName = QStringLiteral("Tarlom adatbázis-karbantartó");

QString ShortcutFileName(TShortcutPlace place, const QString& name, const QString& subFolder);
// Creates or overwrites the entry; returns false when it could not be written.
bool CreateShortcut(const QString& target, TShortcutPlace place, const QString& name, const QString& subFolder);
void DeleteShortcut(const QString& target, TShortcutPlace place, const QString& name, const QString& subFolder);
bool ShortcutExists(const QString& target, TShortcutPlace place, const QString& name, const QString& subFolder);
