#pragma once
// The window's message boxes: the sound of the kind, then a modal box with Hungarian
// buttons. For tests of the whole program the environment variable QX_TEST_MSGBOX_LOG
// names a file that receives every box (kind, tab, text on one line) instead of showing
// it; QX_TEST_MSGBOX_ANSWER ("yes" or "no") answers the questions then.
void InstallWindowMsgSink();

#include "support/Msg.h"

// For runs with nobody at the screen (a backup started by the product's scheduler on
// the command line, an automatic backup of the schedule): every message also goes to
// standard error, stays on the screen for 30 seconds and then closes by itself (a
// question closed so counts as No), so that no box holds the program, or the next
// automatic backup, for good. QX_TEST_UNATTENDED_MESSAGE_MS shortens the wait in tests.
TMsgSink UnattendedMsgSink(TMsgSink shown);

// The unattended sink over the current one, for the lifetime of the object.
class TUnattendedMessages {
public:
    TUnattendedMessages();
    ~TUnattendedMessages();
    TUnattendedMessages(const TUnattendedMessages&) = delete;
    TUnattendedMessages& operator=(const TUnattendedMessages&) = delete;

private:
    TMsgSink m_previous;
};
