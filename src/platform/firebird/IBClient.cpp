/*
 * Ends the Firebird client library for the whole process through fb_shutdown.
 */
#include "platform/firebird/IBClient.h"

#include <ibase.h>

void ShutdownIBClient()
{
    fb_shutdown(0, fb_shutrsn_app_stopped);
}
