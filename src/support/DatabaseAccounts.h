#pragma once
// The product's own database accounts. Besides the administrator, the product's
// programs log in as the application account (QXUser), a read-only public account
// (QXPublic) and a partner account (qxPartner). At every start on the machine that
// holds the main database, this makes sure the three exist on the server and that the
// two restricted ones hold their rights on the main database's tables.

#include <QString>

// Reads IBDBPath of [Initial] in programDir + "Tarlom.ini" (programDir ends in "/").
// Does nothing when the path names no file of this machine. Failures are shown to the
// operator and the start goes on (backups and restores stay possible): the result is
// always true. Throws only when the fallback login cannot even be prepared.
bool EnsureDatabaseAccounts(const QString& programDir);

// The application account's password. The program holds it only enciphered and
// deciphers it each time it is needed.
QString ProvisioningPassword();

// The first lines of the message shown when the database cannot be reached, up to and
// including "A hiba oka:\r"; the reason follows it.
QString ConnectionFailureText();
