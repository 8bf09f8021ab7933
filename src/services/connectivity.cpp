/*
 * Sorts the machine's network interfaces into connection kinds and decides from them whether the
 * device counts as online. currentConnections walks QNetworkInterface, drops interfaces that are
 * down, not running, loopback or typed Virtual, and passes each remaining one to classify.
 * isOnline then looks for a wifi, ethernet or mobile kind among the results. Nothing is contacted
 * over the network. classify checks names before the reported type, so a tunnel or container
 * bridge that reports itself as Ethernet still ends up as vpn or other.
 */
#include "services/connectivity.h"

#include <algorithm>

namespace zivora {

namespace {

// True when text begins with any of the prefixes, ignoring case. An empty list gives false.
bool startsWithAny(const QString& text, std::initializer_list<const char*> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const char* p) {
        return text.startsWith(QLatin1String(p), Qt::CaseInsensitive);
    });
}

// True when any part appears anywhere in text, ignoring case.
bool containsAny(const QString& text, std::initializer_list<const char*> parts) {
    return std::any_of(parts.begin(), parts.end(), [&](const char* p) {
        return text.contains(QLatin1String(p), Qt::CaseInsensitive);
    });
}

}  // namespace

// Only wifi, ethernet and mobile count as online. A machine whose only live interfaces are
// Bluetooth, VPN or other is offline.
bool Connectivity::isOnline() const {
    const auto kinds = currentConnections();
    return std::any_of(kinds.begin(), kinds.end(), [](ConnectionKind k) {
        return k == ConnectionKind::wifi || k == ConnectionKind::ethernet ||
               k == ConnectionKind::mobile;
    });
}

// The tests run in a fixed order and the first match wins: Bluetooth, tunnel, virtual and mobile
// names, then the interface type. For example, "tun0" typed Ethernet gives vpn, and "docker0"
// gives other.
ConnectionKind SystemConnectivity::classify(QNetworkInterface::InterfaceType type,
                                            const QString& name, const QString& humanReadableName) {
    // Joining the two names lets a keyword in either one match, such as a humanReadableName that
    // contains "WireGuard".
    const QString both = name + QLatin1Char(' ') + humanReadableName;
    if (containsAny(both, {"bluetooth"}) || startsWithAny(name, {"bnep", "bt-pan"}))
        return ConnectionKind::bluetooth;
    if (containsAny(both,
                    {"vpn", "wireguard", "tailscale", "openvpn", "tap-windows", "zerotier"}) ||
        startsWithAny(name, {"tun", "tap", "wg", "utun", "ipsec", "zt"}))
        return ConnectionKind::vpn;
    if (containsAny(both, {"virtual", "vethernet", "hyper-v", "vmware", "virtualbox", "docker"}) ||
        startsWithAny(name, {"veth", "docker", "br-", "virbr", "vboxnet", "vmnet", "lxc", "lxd",
                             "cni", "podman", "flannel"}))
        return ConnectionKind::other;
    if (startsWithAny(name, {"wwan", "rmnet", "wwp"})) return ConnectionKind::mobile;

    switch (type) {
        case QNetworkInterface::Wifi:
            return ConnectionKind::wifi;
        case QNetworkInterface::Ethernet:
            return ConnectionKind::ethernet;
        case QNetworkInterface::Ieee80216:  // WiMAX / mobile broadband
        case QNetworkInterface::Phonet:
        case QNetworkInterface::Ppp:  // modem links; named VPN links were caught above
            return ConnectionKind::mobile;
        default:
            return ConnectionKind::other;
    }
}

std::vector<ConnectionKind> SystemConnectivity::currentConnections() const {
    std::vector<ConnectionKind> kinds;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        // An interface must be both up and running. Anything flagged or typed as loopback, and
        // anything typed Virtual, is never passed to classify.
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack) ||
            iface.type() == QNetworkInterface::Loopback ||
            iface.type() == QNetworkInterface::Virtual)
            continue;
        kinds.push_back(classify(iface.type(), iface.name(), iface.humanReadableName()));
    }
    return kinds;
}

}  // namespace zivora
