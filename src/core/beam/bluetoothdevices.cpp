// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "bluetoothdevices.h"

#include "bluez.h"
#include "obex.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMap>
#include <QVariantMap>

#include <algorithm>

using namespace BlueZ;

namespace {

const QString rssiProperty = QStringLiteral("RSSI");
// A question to BlueZ or the bus is answered at once; a bus that hangs must not hold the window for long.
constexpr int answerTimeoutMs = 5000;
// A question asked without waiting holds up only what needs its answer, which can wait longer for a busy BlueZ.
constexpr int unhurriedAnswerTimeoutMs = 10000;

// Both the blocking and the asynchronous queries use this call to the object manager at the root
// path, so they read the same listing: every BlueZ object with its interfaces and their
// properties.
QDBusMessage managedObjectsCall()
{
    return QDBusMessage::createMethodCall(
        BlueZ::service, QStringLiteral("/"), objectManager, QStringLiteral("GetManagedObjects"));
}

ManagedObjects managedObjectsIn(const QDBusMessage &reply)
{
    // An error reply, a timeout or a reply without arguments becomes an empty map. Callers then
    // see no adapter and no device instead of failing: known() returns an empty list and state()
    // returns Absent.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qdbus_cast<ManagedObjects>(reply.arguments().constFirst());
}

ManagedObjects managedObjects()
{
    // Blocks the calling thread for up to answerTimeoutMs.
    return managedObjectsIn(QDBusConnection::systemBus().call(managedObjectsCall(), QDBus::Block, answerTimeoutMs));
}

enum class Power { Any, On };

QStringList adapters(const ManagedObjects &objects, Power power)
{
    QStringList adapters;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        // Only objects with the adapter interface count. Under Power::On, an adapter without a
        // Powered property reads as false and is left out. Paths come in the map's key order.
        if (!it->contains(adapterInterface))
            continue;
        if (power == Power::Any || it->value(adapterInterface).value(QStringLiteral("Powered")).toBool())
            adapters.append(it.key().path());
    }
    return adapters;
}

QStringList poweredAdapters(const ManagedObjects &objects)
{
    return adapters(objects, Power::On);
}

// BlueZ has the property only while the device is in range, and keeps 0 for "unknown".
std::optional<int> rssiFrom(const QVariantMap &properties)
{
    const int rssi = properties.value(rssiProperty).toInt();
    // A missing property also reads as 0, so both "absent" and "unknown" become nullopt.
    return rssi != 0 ? std::optional<int>(rssi) : std::nullopt;
}

BluetoothDevice deviceFrom(const QVariantMap &properties)
{
    BluetoothDevice device;
    device.address = properties.value(QStringLiteral("Address")).toString();
    device.name = properties.value(QStringLiteral("Alias")).toString();
    // The shown name falls back from Alias to Name to the address, so a device that has told
    // neither name is listed under its address.
    if (device.name.isEmpty())
        device.name = properties.value(QStringLiteral("Name")).toString();
    // A device found a moment ago may not have told its name yet.
    if (device.name.isEmpty())
        device.name = device.address;
    device.paired = properties.value(QStringLiteral("Paired")).toBool();
    device.rssi = rssiFrom(properties);
    return device;
}

// Paired ones first.
QList<BluetoothDevice> devicesIn(const ManagedObjects &objects)
{
    QList<BluetoothDevice> devices;
    for (const Interfaces &interfaces : objects) {
        if (interfaces.contains(deviceInterface))
            devices.append(deviceFrom(interfaces.value(deviceInterface)));
    }
    // The comparator is true only for a paired a and an unpaired b, which is a strict weak
    // ordering. The stable sort keeps the map's path order within the paired and within the
    // unpaired devices.
    std::stable_sort(devices.begin(), devices.end(),
        [](const BluetoothDevice &a, const BluetoothDevice &b) { return a.paired && !b.paired; });
    return devices;
}

// BlueZ names a device's object after its address: /org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF.
QString addressOfDevicePath(const QString &path)
{
    // Traced: "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF" gives last "dev_AA_BB_CC_DD_EE_FF", then
    // "AA_BB_CC_DD_EE_FF", then "AA:BB:CC:DD:EE:FF". The adapter path "/org/bluez/hci0" gives an
    // empty string.
    const QString last = path.section(QLatin1Char('/'), -1);
    if (!last.startsWith(QLatin1String("dev_")))
        return QString();
    return last.mid(4).replace(QLatin1Char('_'), QLatin1Char(':'));
}

bool obexdAnswers()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    // Without a session bus there is no interface, and the state is Absent.
    if (!bus)
        return false;
    if (const QDBusReply<bool> owned = bus->isServiceRegistered(Obex::service); owned.isValid() && owned.value())
        return true;
    // Not running now is still enough when the bus can start obexd on the first call to it.
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(Obex::service);
}

QDBusMessage adapterCall(const QString &adapter, const QString &method)
{
    return QDBusMessage::createMethodCall(BlueZ::service, adapter, adapterInterface, method);
}

} // namespace

BluetoothDevices::BluetoothDevices(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // An empty path matches every BlueZ object. The subscriptions are made before discovery
    // starts, so the first devices it finds are announced too.
    bus.connect(BlueZ::service, QString(), objectManager, QStringLiteral("InterfacesAdded"), this,
        SLOT(interfacesAdded(QDBusMessage)));
    // The argument filter passes only PropertiesChanged whose first argument is the device
    // interface, so adapter changes never reach deviceChanged.
    bus.connect(BlueZ::service, QString(), propertiesInterface, QStringLiteral("PropertiesChanged"), {deviceInterface},
        QString(), this, SLOT(deviceChanged(QDBusMessage)));
    const QStringList powered = poweredAdapters(managedObjects());
    for (const QString &adapter : powered) {
        // Object Push runs over classic Bluetooth only, so low-energy devices need not be listed.
        QDBusMessage filter = adapterCall(adapter, QStringLiteral("SetDiscoveryFilter"));
        filter << QVariantMap {{QStringLiteral("Transport"), QStringLiteral("bredr")}};
        // The reply is ignored: if BlueZ refuses the filter, discovery still starts, only
        // unfiltered.
        bus.call(filter, QDBus::Block, answerTimeoutMs);
        const QDBusMessage started =
            bus.call(adapterCall(adapter, QStringLiteral("StartDiscovery")), QDBus::Block, answerTimeoutMs);
        // Another program's search finds devices for this one too.
        if (started.type() == QDBusMessage::ReplyMessage
            || started.errorName() == QLatin1String("org.bluez.Error.InProgress"))
            m_searching.append(adapter);
    }
}

BluetoothDevices::~BluetoothDevices()
{
    // Searching costs the adapter's time and the phones' batteries: it lasts only as long as the choice is open.
    for (const QString &adapter : std::as_const(m_searching))
        QDBusConnection::systemBus().send(adapterCall(adapter, QStringLiteral("StopDiscovery")));
}

BluetoothDevices::State BluetoothDevices::state()
{
    const ManagedObjects objects = managedObjects();
    // One listing serves both checks, so they see the same moment. Absent means no adapter at all
    // or no reachable obexd. Off means adapters exist but none is powered.
    if (adapters(objects, Power::Any).isEmpty() || !obexdAnswers())
        return Absent;
    return poweredAdapters(objects).isEmpty() ? Off : On;
}

QString BluetoothDevices::powerOn()
{
    const QStringList all = adapters(managedObjects(), Power::Any);
    // Powered is set on each adapter in turn. The first error is returned as "name: message", and
    // later adapters are left untouched. With no adapter the loop does nothing, and the text below
    // says so.
    for (const QString &adapter : all) {
        QDBusMessage set =
            QDBusMessage::createMethodCall(BlueZ::service, adapter, propertiesInterface, QStringLiteral("Set"));
        set << adapterInterface << QStringLiteral("Powered") << QVariant::fromValue(QDBusVariant(true));
        const QDBusMessage reply = QDBusConnection::systemBus().call(set, QDBus::Block, answerTimeoutMs);
        if (reply.type() == QDBusMessage::ErrorMessage)
            return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    }
    return all.isEmpty() ? QStringLiteral("no Bluetooth adapter") : QString();
}

QList<BluetoothDevice> BluetoothDevices::known()
{
    return devicesIn(managedObjects());
}

void BluetoothDevices::askKnown(QObject *context, const std::function<void(const QList<BluetoothDevice> &)> &answer)
{
    // The watcher is a child of context, so it is deleted with context. The lambda's receiver is
    // context as well, so answer never runs after context has gone. On a timeout the error reply
    // turns into an empty list.
    auto *call = new QDBusPendingCallWatcher(
        QDBusConnection::systemBus().asyncCall(managedObjectsCall(), unhurriedAnswerTimeoutMs), context);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, context, [answer](QDBusPendingCallWatcher *answered) {
        // deleteLater, not delete, because the watcher is still emitting finished.
        answered->deleteLater();
        answer(devicesIn(managedObjectsIn(answered->reply())));
    });
}

void BluetoothDevices::interfacesAdded(const QDBusMessage &message)
{
    // The arguments are the object path and its interfaces. Only new devices are announced, paired
    // or not; new adapters are ignored.
    if (message.arguments().size() < 2)
        return;
    const Interfaces interfaces = qdbus_cast<Interfaces>(message.arguments().at(1));
    if (interfaces.contains(deviceInterface))
        Q_EMIT found(deviceFrom(interfaces.value(deviceInterface)));
}

void BluetoothDevices::deviceChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    // The arguments are the interface name, the changed properties and the names of invalidated
    // ones. A device leaving range invalidates RSSI, which is missing from changed, so rssiFrom
    // gives nullopt. A reported 0 also gives nullopt.
    if (arguments.size() < 3)
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments.at(1));
    const bool invalidated = qdbus_cast<QStringList>(arguments.at(2)).contains(rssiProperty);
    const QString address = addressOfDevicePath(message.path());
    if (address.isEmpty() || (!changed.contains(rssiProperty) && !invalidated))
        return;
    Q_EMIT rssiChanged(address, rssiFrom(changed));
}
