#pragma once
// The window's message boxes: the sound of the kind, then a modal box with Hungarian
// buttons. For tests of the whole program the environment variable QX_TEST_MSGBOX_LOG
// names a file that receives every box (kind, tab, text on one line) instead of showing
// it; QX_TEST_MSGBOX_ANSWER ("yes" or "no") answers the questions then.
void InstallWindowMsgSink();
