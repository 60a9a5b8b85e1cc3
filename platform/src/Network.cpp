/*
 * Decides whether the machine counts as online. VELTARO_NETWORK settles it when it spells online
 * or offline in any letter case; with other text or no variable, the interface list is searched
 * for one that is up, running, not loopback and has an IPv4 or IPv6 address.
 */
#include "platform/Network.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

namespace vt::network {

std::optional<bool> parseOverride(std::string_view value) {
    std::string lower(value);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    if (lower == "online") return true;
    if (lower == "offline") return false;
    return std::nullopt;
}

bool connected() {
    if (const char* value = std::getenv("VELTARO_NETWORK")) {
        if (auto forced = parseOverride(value)) return *forced;
    }
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        // getifaddrs can list an interface with no address, so this test must come before the
        // family is read.
        if (entry->ifa_addr == nullptr) continue;
        int family = entry->ifa_addr->sa_family;
        bool up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
        found = up && (entry->ifa_flags & IFF_LOOPBACK) == 0 &&
                (family == AF_INET || family == AF_INET6);
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace vt::network
