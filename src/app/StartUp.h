#pragma once
// The program entry's sequence: the gates before any window, the main window, the
// message loop. Always returns 0.
int RunProgram(int argc, char* argv[]);
