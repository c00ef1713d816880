#pragma once
// The one clock of the program. Everything that asks for "now" goes through Now(), so
// tests can fix the time.

#include "support/DateTime.h"
#include <functional>

TDateTime Now();

// Replaces the clock; an empty function restores the system clock.
void SetClockForTesting(std::function<TDateTime()> clock);
