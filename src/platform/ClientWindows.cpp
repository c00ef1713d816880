/*
 * One process-wide TClientWindows lives in a function-local static and starts as an implementation
 * that knows no window. SetClientWindows swaps it, and SendTextMessage routes through whichever
 * one is installed.
 */
#include "platform/ClientWindows.h"

#include <utility>

namespace {

class TNoClientWindows final : public TClientWindows {
public:
    bool WindowExists(qint64) override { return false; }
    void SendText(qint64, const QByteArray&) override {}
};

std::unique_ptr<TClientWindows>& Current()
{
    static std::unique_ptr<TClientWindows> windows = std::make_unique<TNoClientWindows>();
    return windows;
}

} // namespace

TClientWindows& ClientWindows()
{
    return *Current();
}

std::unique_ptr<TClientWindows> SetClientWindows(std::unique_ptr<TClientWindows> windows)
{
    // A null argument reinstalls the no-window implementation, so ClientWindows() never
    // dereferences null.
    if (!windows)
        windows = std::make_unique<TNoClientWindows>();
    return std::exchange(Current(), std::move(windows));
}

void SendTextMessage(qint64 handle, const QByteArray& text)
{
    if (handle == 0)
        return;
    ClientWindows().SendText(handle, text);
}
