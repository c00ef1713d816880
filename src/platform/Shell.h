#pragma once
// Starting another program without waiting for it, with the result codes of the
// Windows shell's start call, so that callers can tell the operator why a start failed.

#include <QString>
#include <QStringList>

// Results below 33 are failures; a started program gives kShellStarted.
constexpr int kShellOutOfResources = 0;  // anything else that failed
constexpr int kShellFileNotFound = 2;    // the file (or the interpreter it names) is missing
constexpr int kShellPathNotFound = 3;    // a folder of its path is missing or not a folder
constexpr int kShellBadFormat = 11;      // the file cannot be run: no exec bit, not a program
constexpr int kShellStarted = 42;

// Runs program (a path, not searched in PATH) with the arguments, detached: in a
// session of its own, not our child, standard input from /dev/null, in the current
// folder. The result comes from the real exec call in the started process.
int ShellExecuteDetached(const QString& program, const QStringList& arguments);
