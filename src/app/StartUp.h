#pragma once
// The program entry's sequence: the gates before any window, the main window, the
// message loop. Returns the exit code: 0, also when a gate ended the start; 1 when an
// error that nothing could handle ended it.
int RunProgram(int argc, char* argv[]);
