// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

// An IPv4 address of the device and the network interface that holds it.
struct InterfaceAddress
{
    QString interface;
    QHostAddress address;
};

// Where a visitor's phone can reach the device: an IPv4 address on one of its networks. Loopback and link-local
// addresses (169.254/16, which a network without DHCP leaves) reach nothing that a phone is on.
namespace PhoneNetwork {

bool isReachable(const QHostAddress &address);

// The device's reachable addresses now, on interfaces that are up.
QList<InterfaceAddress> reachableAddresses();
// Whether a phone could reach the device at all.
bool reachable();

// The address a QR code names: one on the hotspot's interface when it has one (phones join the hotspot), else one on
// the interface of the default route (the network the device shares with most others), else the first one. Null when
// there is none.
InterfaceAddress choose(
    const QList<InterfaceAddress> &reachable, const QString &hotspotInterface, const QString &defaultRouteInterface);
// The same over the device's own addresses and routes.
InterfaceAddress choose(const QString &hotspotInterface);

// The interface of the IPv4 default route with the lowest metric, from the kernel's table as /proc/net/route shows it;
// empty when there is none.
QString defaultRouteInterface(const QByteArray &routeTable);

// Stands in for the device's reachable addresses and its default route. Only tests call this; they name loopback
// addresses, which every machine can listen on, on interfaces of their choice.
struct TestNetwork
{
    QList<InterfaceAddress> addresses;
    QString defaultRouteInterface;
};
void setForTesting(const std::optional<TestNetwork> &network);

} // namespace PhoneNetwork
