#pragma once
// The modes of the command line that need no window and no display:
//
//   QXMentes --backup [FOLDER] [--yes]
//   QXMentes --maintenance [--yes]
//   QXMentes --restore ARCHIVE|BACKUPFILE [--yes] [--password PASSWORD]
//   QXMentes --verify ARCHIVE [--trial-restore] [--password PASSWORD]
//   QXMentes --help | --version
//
// Anything else is the window program (USERID VERSION [CreateBackup]).

// Whether the command line names one of those modes (its first argument is an option).
bool IsConsoleMode(int argc, char* argv[]);
// Runs it; returns the process's exit code.
int RunConsoleMode(int argc, char* argv[]);
