/*
 * This machine's IPv4 addresses are gathered first from the up, non-loopback interfaces via
 * getifaddrs, and only when that yields none, from resolving the host name. Both sources feed
 * AppendAddress, which caps the list at two, skips 127.x.x.x, and drops duplicates and addresses
 * that cannot be converted to text. The C lists are released by unique_ptr deleters on every path.
 */
#include "platform/Host.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>

namespace {

constexpr qsizetype kMaxAddresses = 2;

// 127.0.0.0/8: Debian resolves its own host name to 127.0.1.1, which no other machine
// could reach, so such an address is never reported as this machine's.
bool IsLoopback(const in_addr& address)
{
    return (ntohl(address.s_addr) >> 24) == 127;
}

QString DottedText(const in_addr& address)
{
    std::array<char, INET_ADDRSTRLEN> text{};
    if (inet_ntop(AF_INET, &address, text.data(), static_cast<socklen_t>(text.size())) == nullptr)
        return {};
    return QString::fromLatin1(text.data());
}

void AppendAddress(QStringList& list, const in_addr& address)
{
    // Once two addresses are held, every later one is ignored, so the list keeps the first two
    // found, in order.
    if (list.size() >= kMaxAddresses || IsLoopback(address))
        return;
    const QString text = DottedText(address);
    if (!text.isEmpty() && !list.contains(text))
        list.append(text);
}

struct TIfAddrsFree {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};
struct TAddrInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// IPv4 addresses of the interfaces that are up and not loopback, in interface order.
// False when the interfaces cannot be read.
bool InterfaceAddresses(QStringList& list)
{
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0)
        return false;
    // From here the list is owned, so freeifaddrs runs on every return.
    const std::unique_ptr<ifaddrs, TIfAddrsFree> interfaces(raw);
    for (const ifaddrs* entry = interfaces.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        sockaddr_in address{};
        // The family was checked as AF_INET, so the address is a sockaddr_in, and copying it
        // avoids reading through a cast pointer.
        std::memcpy(&address, entry->ifa_addr, sizeof address);
        AppendAddress(list, address.sin_addr);
    }
    return true;
}

// The resolver's IPv4 answer for the host name. False when the name does not resolve.
bool ResolvedAddresses(const QString& hostName, QStringList& list)
{
    if (hostName.isEmpty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    if (getaddrinfo(hostName.toLocal8Bit().constData(), nullptr, &hints, &raw) != 0)
        return false;
    const std::unique_ptr<addrinfo, TAddrInfoFree> answers(raw);
    for (const addrinfo* entry = answers.get(); entry != nullptr; entry = entry->ai_next) {
        // ai_addrlen is checked so that the memcpy below never reads past the answer's address.
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr || entry->ai_addrlen < sizeof(sockaddr_in))
            continue;
        sockaddr_in address{};
        std::memcpy(&address, entry->ai_addr, sizeof address);
        AppendAddress(list, address.sin_addr);
    }
    return true;
}

}  // namespace

QString GetLocalHostName()
{
    std::array<char, 256> name{};
    // One byte is held back and the array starts zeroed, so the name stays terminated even when
    // gethostname truncates it.
    if (gethostname(name.data(), name.size() - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name.data());
}

std::optional<QStringList> GetLocalIPList()
{
    QStringList list;
    const bool interfacesRead = InterfaceAddresses(list);
    // Interface addresses take precedence, and the resolver is asked only when none were found.
    if (!list.isEmpty())
        return list;
    const bool resolved = ResolvedAddresses(GetLocalHostName(), list);
    // nullopt appears only when both sources failed; an empty list means they worked but gave no
    // usable address.
    if (!interfacesRead && !resolved)
        return std::nullopt;
    return list;
}
