#pragma once
// The single-instance guard's lock file: one per user, in the user's runtime folder
// (the temporary folder when there is none). Whoever holds it is the running instance.

#include <QString>

QString InstanceLockPath();
