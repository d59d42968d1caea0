// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ir.h"

#include "beamqueue.h"
#include "bluetoothbeam.h"
#include "bluetoothdevices.h"
#include "infraredbeam.h"
#include "obex.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

Ir::Ir(QObject *parent, const char *name) : QObject(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}

Ir::~Ir()
{
    // Leaves the beam queue on destruction, the same call finish() makes when a beam ends.
    BeamQueue::remove(this);
}

Ir::Links Ir::links()
{
    // Bluetooth wins whenever BlueZ has any adapter and obexd answers. So a switched-off adapter
    // reports BluetoothOff even where infrared would work, and infrared is probed only when
    // Bluetooth is Absent.
    switch (BluetoothDevices::state()) {
    case BluetoothDevices::On:
        return Links::Bluetooth;
    case BluetoothDevices::Off:
        return Links::BluetoothOff;
    case BluetoothDevices::Absent:
        break;
    }
    return InfraredBeam::available() ? Links::InfraredOnly : Links::None;
}

bool Ir::supported()
{
    const Links available = links();
    // BluetoothOff does not count, since it must be turned on before it can beam.
    return available == Links::Bluetooth || available == Links::InfraredOnly;
}

QString Ir::turnBluetoothOn()
{
    return BluetoothDevices::powerOn();
}

void Ir::setReceiver(const QString &address, const QString &name)
{
    m_receiverAddress = address;
    m_receiverName = name;
}

void Ir::send(const QString &fileName, const QString & /*description*/, const QString & /*mimeType*/)
{
    m_fileName = fileName;
    m_pending = true;
    if (!m_receiverAddress.isEmpty()) {
        // Only Bluetooth beams watch obexd. The watcher is a child of this object and goes with
        // it.
        auto *watcher = new QDBusServiceWatcher(
            Obex::service, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &Ir::obexdEnded);
    }
    BeamQueue::enqueue(this);
}

QString Ir::destination() const
{
    if (m_receiverAddress.isEmpty())
        return QStringLiteral("over infrared");
    return QStringLiteral("to %1 (%2)").arg(m_receiverName, m_receiverAddress);
}

void Ir::start()
{
    // A second call does nothing, so the queue cannot start a beam twice.
    if (m_transfer)
        return;
    if (m_receiverAddress.isEmpty())
        m_transfer = new InfraredBeam(this);
    else
        m_transfer = new BluetoothBeam(m_receiverAddress, m_receiverName, this);
    connect(m_transfer, &BeamTransfer::ended, this, &Ir::finish);
    connect(m_transfer, &BeamTransfer::awaitingAcceptance, this, [this] {
        m_awaitingAcceptance = true;
        Q_EMIT progressed(this);
    });
    connect(m_transfer, &BeamTransfer::progressed, this, [this](int percent) {
        // The first progress report means the receiver accepted, which ends the wait for
        // acceptance.
        m_awaitingAcceptance = false;
        m_percent = percent;
        Q_EMIT progressed(this);
    });
    m_transfer->start(m_fileName);
    // No longer waiting, even while the receiver has not said how much arrived.
    m_percent = 0;
    Q_EMIT progressed(this);
}

void Ir::obexdEnded()
{
    // After finish() m_pending is false, so a later departure of obexd no longer touches this
    // beam.
    if (!m_pending)
        return;
    if (m_transfer)
        m_transfer->fail(BeamFailure::obexdEnded());
    else
        finish(BeamFailure::obexdEnded());
}

void Ir::finish(const BeamFailure &failure)
{
    m_pending = false;
    m_failure = failure.reason;
    m_failureDetail = failure.detail;
    m_failureBrief = failure.brief;
    m_endedAt = QDateTime::currentDateTime();
    // The next beam starts whatever anyone does about this one's end: a message about it holds up nothing.
    BeamQueue::remove(this);
    Q_EMIT done(this);
}
