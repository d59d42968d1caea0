// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "hotspot.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMap>
#include <QVariantMap>

namespace {

// The same name serves as the bus service for every call and as the interface that running() reads
// ActiveConnections from.
const QString networkManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString managerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString activeConnectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString settingsConnectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString deviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
// This is both the Type an active Wi-Fi connection reports and the key of the Wi-Fi group in its
// settings.
const QString wireless = QStringLiteral("802-11-wireless");
const QString wirelessSecurity = QStringLiteral("802-11-wireless-security");
// NM_ACTIVE_CONNECTION_STATE_ACTIVATED
constexpr uint activated = 2;
// NetworkManager answers at once; one that hangs must not hold the window for long.
constexpr int answerTimeoutMs = 3000;

using Settings = QMap<QString, QVariantMap>;

// This is a blocking call on the system bus. When it times out or fails, the reply is an error
// message, which firstArgument turns into an empty value.
QDBusMessage call(const QString &path, const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(networkManager, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::systemBus().call(message, QDBus::Block, answerTimeoutMs);
}

// Anything other than a normal reply with arguments yields a null QVariant, so the callers fall
// through to empty maps and lists instead of failing.
QVariant firstArgument(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    return reply.arguments().constFirst();
}

// GetAll answers a dictionary that arrives still marshalled as a QDBusArgument. When the call
// fails, the map is empty, so every lookup gives an empty string or 0.
QVariantMap propertiesOf(const QString &path, const QString &interface)
{
    const QVariant all = firstArgument(
        call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"), {interface}));
    return all.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(all) : QVariantMap();
}

Settings settingsFrom(const QDBusMessage &reply)
{
    const QVariant settings = firstArgument(reply);
    return settings.canConvert<QDBusArgument>() ? qdbus_cast<Settings>(settings) : Settings();
}

// This decodes an array of object paths; anything else becomes an empty list.
QList<QDBusObjectPath> pathsIn(const QVariant &property)
{
    return property.canConvert<QDBusArgument>() ? qdbus_cast<QList<QDBusObjectPath>>(property)
                                                : QList<QDBusObjectPath>();
}

// Only the first device is asked. Its IP interface is preferred, and the plain interface name is
// used when no IP interface is reported.
QString interfaceOf(const QList<QDBusObjectPath> &devices)
{
    if (devices.isEmpty())
        return QString();
    const QVariantMap device = propertiesOf(devices.constFirst().path(), deviceInterface);
    const QString ipInterface = device.value(QStringLiteral("IpInterface")).toString();
    return ipInterface.isEmpty() ? device.value(QStringLiteral("Interface")).toString() : ipInterface;
}

// The hotspot of one active connection, when it is an activated Wi-Fi access point.
std::optional<Hotspot> hotspotOf(const QString &activeConnectionPath)
{
    // A failed properties call gives an empty Type, which never equals the Wi-Fi type, so the
    // connection is skipped.
    const QVariantMap active = propertiesOf(activeConnectionPath, activeConnectionInterface);
    if (active.value(QStringLiteral("Type")).toString() != wireless
        || active.value(QStringLiteral("State")).toUInt() != activated)
        return std::nullopt;
    const QString connection = active.value(QStringLiteral("Connection")).value<QDBusObjectPath>().path();
    const Settings settings =
        settingsFrom(call(connection, settingsConnectionInterface, QStringLiteral("GetSettings"), {}));
    // Only mode "ap" marks the device as the one serving the network, rather than a client of
    // another network.
    if (settings.value(wireless).value(QStringLiteral("mode")).toString() != QLatin1String("ap"))
        return std::nullopt;
    Hotspot hotspot;
    hotspot.interface = interfaceOf(pathsIn(active.value(QStringLiteral("Devices"))));
    // The SSID is stored as bytes and is read here as UTF-8.
    hotspot.ssid = QString::fromUtf8(settings.value(wireless).value(QStringLiteral("ssid")).toByteArray());
    hotspot.secured = settings.contains(wirelessSecurity);
    // Whether the network is secured depends only on the security group being present. So a
    // network whose key cannot be read still counts as secured, and it keeps an empty key.
    if (hotspot.secured) {
        // Only the secrets call tells the key, and only to a caller that may read it.
        const Settings secrets = settingsFrom(
            call(connection, settingsConnectionInterface, QStringLiteral("GetSecrets"), {wirelessSecurity}));
        // When the secrets call is refused, the map is empty and the key stays empty.
        hotspot.key = secrets.value(wirelessSecurity).value(QStringLiteral("psk")).toString();
    }
    return hotspot;
}

// The characters that the Wi-Fi code's fields escape with a backslash.
QString escaped(const QString &field)
{
    // Each of the five characters gets a backslash in front of it; for example, "Stand;1" becomes
    // "Stand\;1".
    QString escaped;
    escaped.reserve(field.size());
    for (const QChar c : field) {
        if (QStringView(u"\\;,\":").contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

} // namespace

std::optional<Hotspot> Hotspot::running()
{
    // Properties.Get wraps its value in a variant, which is unwrapped before the paths are read.
    const QVariant activeConnections =
        firstArgument(call(managerPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
            {networkManager, QStringLiteral("ActiveConnections")}));
    const QList<QDBusObjectPath> paths = pathsIn(activeConnections.value<QDBusVariant>().variant());
    // The first activated access point in NetworkManager's order wins.
    for (const QDBusObjectPath &path : paths) {
        if (std::optional<Hotspot> hotspot = hotspotOf(path.path()))
            return hotspot;
    }
    return std::nullopt;
}

// An open network gets the nopass form with no P field. A secured network whose key is unknown
// gets no code at all, because a code without its key could not join it. For example, SSID "Stand"
// with key "a:b" gives WIFI:T:WPA;S:Stand;P:a\:b;;
QString Hotspot::joinCode() const
{
    if (!secured)
        return QStringLiteral("WIFI:T:nopass;S:%1;;").arg(escaped(ssid));
    if (key.isEmpty())
        return QString();
    return QStringLiteral("WIFI:T:WPA;S:%1;P:%2;;").arg(escaped(ssid), escaped(key));
}
