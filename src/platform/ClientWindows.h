#pragma once
// The product's client programs register a window handle; the quit request is a text
// sent to that window. This system has no such windows: the default answers that no
// window exists and sends nothing. Tests replace it to drive the logic that asks
// clients to quit.

#include <QByteArray>
#include <memory>

class TClientWindows {
public:
    virtual ~TClientWindows() = default;
    virtual bool WindowExists(qint64 handle) = 0;
    // Sends the text synchronously; returns when the receiver has handled it.
    virtual void SendText(qint64 handle, const QByteArray& text) = 0;
};

TClientWindows& ClientWindows();
// Installs another implementation; returns the previous one.
std::unique_ptr<TClientWindows> SetClientWindows(std::unique_ptr<TClientWindows> windows);

// Sends the text to the window as a copy-data message; nothing for handle 0.
void SendTextMessage(qint64 handle, const QByteArray& text);
