#pragma once
// The client library as a whole. The embedded engine and its plugins (the user
// manager among them) must be shut down while the process is still whole: left to the
// library's own exit handlers, a plugin unloaded at exit shuts the engine down after
// parts of it are gone, and the process aborts on its way out.

// Shuts the client library down: every attachment and service handle still open is
// closed. Safe to call more than once, and when the library was never used.
void ShutdownIBClient();

// Calls ShutdownIBClient when it goes: one at the top of main and of every test
// program that uses the embedded engine.
class TIBClientShutdown {
public:
    TIBClientShutdown() = default;
    ~TIBClientShutdown() { ShutdownIBClient(); }
    TIBClientShutdown(const TIBClientShutdown&) = delete;
    TIBClientShutdown& operator=(const TIBClientShutdown&) = delete;
};
