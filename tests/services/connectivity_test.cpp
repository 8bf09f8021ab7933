/*
 * Checks how the till decides it is online. Each interface is classified from its Qt type, system
 * name and readable name into a ConnectionKind, and being online depends on which kinds are
 * present.
 */
#include "services/connectivity.h"
#include "support/fake_connectivity.h"

#include <gtest/gtest.h>

using namespace zivora;
using namespace zivora::testing;

namespace {

// Only wifi, ethernet and mobile count as online. One of them is enough even beside a VPN, and an
// empty list is offline.
TEST(ConnectivityTest, OnlyWifiEthernetAndMobileCount) {
    FakeConnectivity net;
    struct Case {
        std::vector<ConnectionKind> kinds;
        bool online;
    };
    const Case cases[] = {
        {{}, false},
        {{ConnectionKind::vpn}, false},
        {{ConnectionKind::bluetooth}, false},
        {{ConnectionKind::vpn, ConnectionKind::bluetooth, ConnectionKind::other}, false},
        {{ConnectionKind::wifi}, true},
        {{ConnectionKind::ethernet}, true},
        {{ConnectionKind::vpn, ConnectionKind::mobile}, true},
    };
    for (const Case& k : cases) {
        net.kinds = k.kinds;
        // The list size in the message tells which case failed.
        EXPECT_EQ(net.isOnline(), k.online) << k.kinds.size();
    }
}

TEST(ConnectivityTest, InterfacesAreClassifiedByTypeAndName) {
    using T = QNetworkInterface;
    struct Case {
        T::InterfaceType type;
        const char* name;
        const char* human;
        ConnectionKind kind;
    };
    // The type alone does not decide. Ethernet-typed interfaces whose names point to containers,
    // virtual machines, Bluetooth or a VPN adapter get those kinds instead. Unknown-typed ones are
    // placed by name, and anything unrecognised falls to other.
    const Case cases[] = {
        {T::Wifi, "wlan0", "wlan0", ConnectionKind::wifi},
        {T::Ethernet, "enp3s0", "enp3s0", ConnectionKind::ethernet},
        {T::Ethernet, "ethernet_32768", "Ethernet", ConnectionKind::ethernet},
        {T::Ethernet, "docker0", "docker0", ConnectionKind::other},
        {T::Ethernet, "veth12ab", "veth12ab", ConnectionKind::other},
        {T::Ethernet, "ethernet_32770", "vEthernet (WSL)", ConnectionKind::other},
        {T::Ethernet, "ethernet_32771", "VirtualBox Host-Only Network", ConnectionKind::other},
        {T::Ethernet, "ethernet_32772", "Bluetooth Network Connection", ConnectionKind::bluetooth},
        {T::Ethernet, "bnep0", "bnep0", ConnectionKind::bluetooth},
        {T::Unknown, "tun0", "tun0", ConnectionKind::vpn},
        {T::Unknown, "wg0", "wg0", ConnectionKind::vpn},
        {T::Ethernet, "ethernet_32773", "OpenVPN TAP-Windows6", ConnectionKind::vpn},
        {T::Unknown, "wwan0", "wwan0", ConnectionKind::mobile},
        {T::Ppp, "ppp0", "ppp0", ConnectionKind::mobile},
        {T::Ieee80216, "wman0", "wman0", ConnectionKind::mobile},
        {T::CanBus, "can0", "can0", ConnectionKind::other},
        {T::Unknown, "foo0", "foo0", ConnectionKind::other},
    };
    for (const Case& k : cases)
        EXPECT_EQ(SystemConnectivity::classify(k.type, QString::fromLatin1(k.name),
                                               QString::fromLatin1(k.human)),
                  k.kind)
            << k.human;
}

}  // namespace
