#pragma once

#include <QNetworkInterface>
#include <QString>

#include <vector>

namespace zivora {

// Kinds of network connection the platform reports.
enum class ConnectionKind { wifi, ethernet, mobile, bluetooth, vpn, other };

// The network-connectivity query. Online means an interface of a counting kind
// (Wi-Fi, Ethernet, mobile data) is up; the service itself is never contacted.
class Connectivity {
public:
    virtual ~Connectivity() = default;

    // The kinds of the connections currently up (empty when none).
    virtual std::vector<ConnectionKind> currentConnections() const = 0;

    bool isOnline() const;
};

// Scans QNetworkInterface: interfaces that are up and running, loopback left out.
class SystemConnectivity final : public Connectivity {
public:
    std::vector<ConnectionKind> currentConnections() const override;

    // Kind of one interface from its type and names. Virtual adapters (containers,
    // hypervisors) count as "other", tunnels as "vpn", Bluetooth PAN as "bluetooth",
    // whatever type they claim.
    static ConnectionKind classify(QNetworkInterface::InterfaceType type, const QString& name,
                                   const QString& humanReadableName);
};

}  // namespace zivora
