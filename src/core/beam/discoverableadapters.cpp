// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "discoverableadapters.h"

#include "bluez.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace BlueZ;

namespace {

const QString discoverableProperty = QStringLiteral("Discoverable");
const QString timeoutProperty = QStringLiteral("DiscoverableTimeout");
const QString poweredProperty = QStringLiteral("Powered");
// The bus itself answers at once; BlueZ is never waited for.
constexpr int busAnswerTimeoutMs = 1000;

QDBusConnection bus()
{
    return QDBusConnection::systemBus();
}

QDBusMessage setCall(const QString &adapter, const QString &property, const QVariant &value)
{
    QDBusMessage set =
        QDBusMessage::createMethodCall(BlueZ::service, adapter, propertiesInterface, QStringLiteral("Set"));
    set << adapterInterface << property << QVariant::fromValue(QDBusVariant(value));
    return set;
}

// BlueZ names an adapter's object after it: /org/bluez/hci0.
QString nameOf(const QString &adapter)
{
    return adapter.section(QLatin1Char('/'), -1);
}

bool isPowered(const QVariantMap &properties)
{
    return properties.value(poweredProperty).toBool();
}

} // namespace

DiscoverableAdapters::DiscoverableAdapters(QObject *parent) : QObject(parent)
{
    if (!bus().isConnected())
        return;
    bus().connect(BlueZ::service, QString(), propertiesInterface, QStringLiteral("PropertiesChanged"),
        {adapterInterface}, QString(), this, SLOT(adapterChanged(QDBusMessage)));
    bus().connect(BlueZ::service, QString(), objectManager, QStringLiteral("InterfacesAdded"), this,
        SLOT(interfacesAdded(QDBusMessage)));
    const QDBusMessage list = QDBusMessage::createMethodCall(
        BlueZ::service, QStringLiteral("/"), objectManager, QStringLiteral("GetManagedObjects"));
    auto *call = new QDBusPendingCallWatcher(bus().asyncCall(list), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &DiscoverableAdapters::adaptersListed);
}

DiscoverableAdapters::~DiscoverableAdapters()
{
    if (m_before.isEmpty())
        return;
    // Nothing waits for BlueZ's answers: the window has gone.
    for (auto it = m_before.cbegin(); it != m_before.cend(); ++it) {
        if (!it->discoverable)
            bus().send(setCall(it.key(), discoverableProperty, false));
        if (it->timeout != 0)
            bus().send(setCall(it.key(), timeoutProperty, it->timeout));
    }
    // But a program that ends right after would often take them along unsent. The bus answers a call only after the
    // messages sent before it, so once it has, they are on their way to BlueZ, whatever becomes of this program.
    const QDBusMessage busId = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    bus().call(busId, QDBus::Block, busAnswerTimeoutMs);
}

void DiscoverableAdapters::adaptersListed(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    // Without BlueZ there is no adapter to make discoverable, and nothing to say.
    const QDBusMessage reply = call->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    const ManagedObjects objects = qdbus_cast<ManagedObjects>(reply.arguments().constFirst());
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        const QVariantMap adapter = it->value(adapterInterface);
        if (isPowered(adapter))
            makeDiscoverable(it.key().path(), adapter);
    }
}

void DiscoverableAdapters::interfacesAdded(const QDBusMessage &message)
{
    if (message.arguments().size() < 2)
        return;
    const QVariantMap adapter = qdbus_cast<Interfaces>(message.arguments().at(1)).value(adapterInterface);
    if (isPowered(adapter))
        makeDiscoverable(qdbus_cast<QDBusObjectPath>(message.arguments().at(0)).path(), adapter);
}

void DiscoverableAdapters::adapterChanged(const QDBusMessage &message)
{
    if (message.arguments().size() < 2 || !isPowered(qdbus_cast<QVariantMap>(message.arguments().at(1))))
        return;
    // An adapter switched on: what it shows now decides what is to change.
    const QString adapter = message.path();
    QDBusMessage getAll =
        QDBusMessage::createMethodCall(BlueZ::service, adapter, propertiesInterface, QStringLiteral("GetAll"));
    getAll << adapterInterface;
    auto *call = new QDBusPendingCallWatcher(bus().asyncCall(getAll), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
        [this, adapter](QDBusPendingCallWatcher *call) { adapterRead(adapter, call); });
}

void DiscoverableAdapters::adapterRead(const QString &adapter, QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    const QDBusPendingReply<QVariantMap> reply = *call;
    if (!reply.isError())
        makeDiscoverable(adapter, reply.value());
}

void DiscoverableAdapters::makeDiscoverable(const QString &adapter, const QVariantMap &properties)
{
    const bool discoverable = properties.value(discoverableProperty).toBool();
    const uint timeout = properties.value(timeoutProperty).toUInt();
    // What the adapter was before the window came is what it goes back to, however often it is switched on.
    if (!m_before.contains(adapter))
        m_before.insert(adapter, {discoverable, timeout});
    if (discoverable && timeout == 0)
        return;
    // Without a timeout first, so that BlueZ never starts a countdown that would hide the stand again.
    if (timeout == 0)
        setDiscoverable(adapter);
    else
        set(adapter, timeoutProperty, 0U, &DiscoverableAdapters::setDiscoverable);
}

void DiscoverableAdapters::setDiscoverable(const QString &adapter)
{
    set(adapter, discoverableProperty, true, nullptr);
}

void DiscoverableAdapters::set(const QString &adapter, const QString &property, const QVariant &value,
    void (DiscoverableAdapters::*done)(const QString &))
{
    auto *call = new QDBusPendingCallWatcher(bus().asyncCall(setCall(adapter, property, value)), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, adapter, done](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<> reply = *call;
        if (reply.isError())
            refuse(adapter, reply.error().name() + QStringLiteral(": ") + reply.error().message());
        else if (done)
            (this->*done)(adapter);
    });
}

void DiscoverableAdapters::refuse(const QString &adapter, const QString &reason)
{
    qInfo("zrk-server: the Bluetooth adapter %s cannot be made discoverable (%s), so phones cannot find this stand "
          "to give keys back",
        qPrintable(nameOf(adapter)), qPrintable(reason));
    Q_EMIT refused(nameOf(adapter), reason);
}
