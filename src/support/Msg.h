#pragma once
// Message boxes. Each plays the sound of its kind, then shows a modal box. The boxes
// go through a sink so that the window can show them and tests can answer them.
// Message texts use "\r" alone as the line break, as the product's texts do.

#include <QString>
#include <functional>
#include <optional>

enum class TMsgKind { Info, Warning, Error, Confirm, Plain, PlainConfirm, PlainError };

struct TMsgSink {
    // Returns true for Yes (Confirm kinds); ignored for the others.
    std::function<bool(TMsgKind kind, const QString& text)> show;
};

// Installs the sink; returns the previous one.
TMsgSink SetMsgSink(TMsgSink sink);

void MsgInfo(const QString& text);
void MsgWarning(const QString& text);
void MsgError(const QString& text);
bool MsgConfirm(const QString& text);
// Plain boxes without a sound, for the start-up before the main window exists.
void MsgPlainInfo(const QString& text);
void MsgPlainError(const QString& text);
bool MsgPlainConfirm(const QString& text);
// A box of any kind; true for Yes (the question kinds).
bool MsgShow(TMsgKind kind, const QString& text);

// A password asked for (an encrypted archive): the text given, or nothing when the
// operator gave up. Without a window nothing is asked and nothing given.
using TPasswordSink = std::function<std::optional<QString>(const QString& prompt)>;
TPasswordSink SetPasswordSink(TPasswordSink sink);
std::optional<QString> MsgPassword(const QString& prompt);
