// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "phonenetwork.h"

#include <QFile>
#include <QNetworkInterface>

#include <algorithm>

namespace PhoneNetwork {

namespace {

// Set only through setForTesting; while it holds a value, reachableAddresses() and choose(hotspot)
// use its addresses and default route as given, unfiltered, instead of the machine's.
std::optional<TestNetwork> testNetwork;

// The kernel's route flag for a route in use.
constexpr uint routeUp = 0x1;

QString machineDefaultRouteInterface()
{
    // Read whole and handed to defaultRouteInterface, which does all the parsing.
    QFile table(QStringLiteral("/proc/net/route"));
    // A kernel without the table (or without IPv4) has no default route to tell.
    if (!table.open(QIODevice::ReadOnly))
        return QString();
    return defaultRouteInterface(table.readAll());
}

} // namespace

bool isReachable(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() && !address.isLinkLocal()
        && !address.isMulticast() && !address.isBroadcast() && address != QHostAddress(QHostAddress::AnyIPv4);
}

QList<InterfaceAddress> reachableAddresses()
{
    if (testNetwork)
        return testNetwork->addresses;
    QList<InterfaceAddress> reachable;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        // An interface must be both up and running; each of its addresses that passes isReachable
        // is listed, so one interface can give several entries.
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (isReachable(entry.ip()))
                reachable.append({interface.name(), entry.ip()});
        }
    }
    return reachable;
}

bool reachable()
{
    return !reachableAddresses().isEmpty();
}

InterfaceAddress choose(
    const QList<InterfaceAddress> &reachable, const QString &hotspotInterface, const QString &defaultRouteInterface)
{
    for (const QString &preferred : {hotspotInterface, defaultRouteInterface}) {
        const auto it = std::find_if(reachable.cbegin(), reachable.cend(),
            [&preferred](const InterfaceAddress &a) { return !preferred.isEmpty() && a.interface == preferred; });
        if (it != reachable.cend())
            return *it;
    }
    return reachable.isEmpty() ? InterfaceAddress() : reachable.constFirst();
}

InterfaceAddress choose(const QString &hotspotInterface)
{
    const QString defaultRoute = testNetwork ? testNetwork->defaultRouteInterface : machineDefaultRouteInterface();
    return choose(reachableAddresses(), hotspotInterface, defaultRoute);
}

QString defaultRouteInterface(const QByteArray &routeTable)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ..., in hexadecimal where they are numbers.
    QString interface;
    uint lowestMetric = 0;
    const QList<QByteArray> lines = routeTable.split('\n');
    // Starts at 1 to skip the header line; a trailing empty line has too few fields and is
    // skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        if (fields.size() < 8)
            continue;
        bool flagsRead = false;
        bool metricRead = false;
        const uint flags = fields.at(3).toUInt(&flagsRead, 16);
        // Flags are read as hexadecimal, the metric as decimal; a field that fails to parse drops
        // the row.
        const uint metric = fields.at(6).toUInt(&metricRead);
        const bool isDefault = fields.at(1) == "00000000" && fields.at(7) == "00000000";
        if (!isDefault || !flagsRead || !metricRead || !(flags & routeUp))
            continue;
        // Only a strictly lower metric wins, so of equal metrics the first listed is kept.
        // Example: default routes wlan0 metric 600 then eth0 metric 100 give eth0.
        if (interface.isEmpty() || metric < lowestMetric) {
            interface = QString::fromLocal8Bit(fields.at(0));
            lowestMetric = metric;
        }
    }
    return interface;
}

void setForTesting(const std::optional<TestNetwork> &network)
{
    testNetwork = network;
}

} // namespace PhoneNetwork
