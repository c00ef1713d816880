/*
 * Builds the lock file's path in the runtime folder, falling back to the temporary folder.
 */
#include "app/InstanceLock.h"

#include <QDir>
#include <QStandardPaths>

QString InstanceLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/QXMentes.lock");
}
