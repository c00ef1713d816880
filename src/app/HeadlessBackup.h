#pragma once
// "QXMentes --backup [FOLDER]": one backup without any window or display. Returns the
// exit code, 0 or 1.

// Whether the command line asks for it.
bool IsHeadlessBackup(int argc, char* argv[]);
int RunHeadlessBackup(int argc, char* argv[]);
