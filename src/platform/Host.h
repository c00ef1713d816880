#pragma once
// This machine's network identity.

#include <QString>
#include <QStringList>
#include <optional>

QString GetLocalHostName();
// The first two IPv4 addresses of the interfaces that are up and not loopback, in
// interface order; the resolver's answer for the host name only when there are none.
// std::nullopt on error.
std::optional<QStringList> GetLocalIPList();
