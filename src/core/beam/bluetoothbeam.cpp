// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "bluetoothbeam.h"

#include "obex.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString propertiesChanged = QStringLiteral("PropertiesChanged");

// Every call and subscription here goes to the session bus, where obexd is reached.
QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

} // namespace

BluetoothBeam::BluetoothBeam(const QString &address, const QString &name, QObject *parent)
    : BeamTransfer(name, parent), m_address(address)
{ }

// abort() cancels and removes the session without calling end(), so the destructor emits no
// ended(); a call still pending then closes what it opens.
BluetoothBeam::~BluetoothBeam()
{
    if (!hasEnded())
        abort();
    closeWhatCallOpens();
}

void BluetoothBeam::start(const QString &fileName)
{
    m_fileName = fileName;
    // Subscribed before anything is sent: a transfer's first changes can overtake SendFile's reply.
    bus().connect(Obex::service, QString(), propertiesInterface, propertiesChanged, {Obex::transferInterface},
        QString(), this, SLOT(transferChanged(QDBusMessage)));
    // Starts the stall watch, so that a CreateSession that never answers ends as a stall.
    madeProgress();
    QDBusMessage create = QDBusMessage::createMethodCall(
        Obex::service, Obex::clientPath, Obex::clientInterface, QStringLiteral("CreateSession"));
    create << m_address << QVariantMap {{QStringLiteral("Target"), QStringLiteral("opp")}};
    callObexd(create, &BluetoothBeam::sessionCreated);
}

// Only the latest call is tracked; its timeout is twice the stall limit, 240000 ms at the default,
// so the stall watch fires first.
void BluetoothBeam::callObexd(const QDBusMessage &message, void (BluetoothBeam::*answered)(QDBusPendingCallWatcher *))
{
    // The stall watch ends a call that takes too long; the bus must not end it sooner.
    m_call = new QDBusPendingCallWatcher(bus().asyncCall(message, stallLimitMs() * 2), this);
    connect(m_call, &QDBusPendingCallWatcher::finished, this, answered);
}

void BluetoothBeam::closeWhatCallOpens()
{
    if (!m_call)
        return;
    // A withdrawn key must not reach the phone once a late answer has opened the way. The application keeps the
    // call until then.
    QDBusPendingCallWatcher *late = m_call;
    // Its answer must no longer reach sessionCreated or fileSent on an object that is gone.
    late->disconnect(this);
    // The application as parent keeps the watcher alive after this object, its former parent, is
    // deleted.
    late->setParent(QCoreApplication::instance());
    connect(late, &QDBusPendingCallWatcher::finished, late, [](QDBusPendingCallWatcher *answer) {
        answer->deleteLater();
        const QDBusMessage reply = answer->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const QDBusObjectPath opened = qdbus_cast<QDBusObjectPath>(reply.arguments().constFirst());
        // SendFile answers with the transfer and its properties, CreateSession with the session alone.
        if (reply.arguments().size() > 1) {
            bus().send(QDBusMessage::createMethodCall(
                Obex::service, opened.path(), Obex::transferInterface, QStringLiteral("Cancel")));
            return;
        }
        QDBusMessage remove = QDBusMessage::createMethodCall(
            Obex::service, Obex::clientPath, Obex::clientInterface, QStringLiteral("RemoveSession"));
        remove << QVariant::fromValue(opened);
        bus().send(remove);
    });
}

// Only what is known so far is undone: no Cancel before SendFile's reply names the transfer, no
// RemoveSession before a session exists.
void BluetoothBeam::abort()
{
    if (!m_transfer.path().isEmpty()) {
        bus().send(QDBusMessage::createMethodCall(
            Obex::service, m_transfer.path(), Obex::transferInterface, QStringLiteral("Cancel")));
    }
    removeSession();
}

void BluetoothBeam::sessionCreated(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) {
        finish(BeamFailure::sessionNotOpened(device(), reply.error()));
        return;
    }
    // Kept before SendFile goes out, so that an abort or a failure from here on removes the
    // session.
    m_session = reply.value();
    madeProgress();
    QDBusMessage send = QDBusMessage::createMethodCall(
        Obex::service, m_session.path(), Obex::objectPushInterface, QStringLiteral("SendFile"));
    send << m_fileName;
    callObexd(send, &BluetoothBeam::fileSent);
}

void BluetoothBeam::fileSent(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    const QDBusPendingReply<QDBusObjectPath, QVariantMap> reply = *call;
    if (reply.isError()) {
        finish(BeamFailure::fileNotSent(device(), reply.error()));
        return;
    }
    m_transfer = reply.argumentAt<0>();
    const QVariantMap properties = reply.argumentAt<1>();
    // A reply without Size gives 0, and then no percentage is ever emitted.
    m_size = properties.value(QStringLiteral("Size")).toULongLong();
    follow(properties);
    // Changes held back while the transfer's path was unknown are replayed in arrival order; those
    // for other transfers are dropped, and emptying the list leaves later changes to
    // transferChanged.
    const QList<QPair<QString, QVariantMap>> early = std::exchange(m_early, {});
    for (const auto &[path, changed] : early) {
        if (path == m_transfer.path())
            follow(changed);
    }
}

// Until SendFile names the transfer, any transfer's change may be this one's, so each is kept with
// its path; the second argument holds the changed properties.
void BluetoothBeam::transferChanged(const QDBusMessage &message)
{
    if (message.arguments().size() < 2)
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().at(1));
    if (m_transfer.path().isEmpty())
        m_early.append({message.path(), changed});
    else if (message.path() == m_transfer.path())
        follow(changed);
}

void BluetoothBeam::follow(const QVariantMap &changed)
{
    // A change arriving after the end, such as one replayed from m_early, is ignored.
    if (hasEnded())
        return;
    // "complete" and "error" are final, whatever arrives after them.
    const QString status = changed.value(QStringLiteral("Status")).toString();
    if (status == QLatin1String("complete")) {
        finish({});
        return;
    }
    if (status == QLatin1String("error")) {
        finish(m_transferred == 0 ? BeamFailure::notAccepted(device()) : BeamFailure::notTaken(device()));
        return;
    }
    if (changed.isEmpty())
        return;
    madeProgress();
    // The largest count seen is kept, so a lower figure arriving late never moves it back.
    if (const auto transferred = changed.constFind(QStringLiteral("Transferred")); transferred != changed.cend())
        m_transferred = qMax(m_transferred, transferred->toULongLong());
    // Queued, or active with nothing sent: the phone asks its owner.
    if (m_transferred == 0) {
        if (!std::exchange(m_toldAwaiting, true))
            Q_EMIT awaitingAcceptance();
    } else if (m_size > 0) {
        // For example 3000 of 12000 bytes gives 25; the cap holds it at 100 should more be
        // reported than Size gave.
        Q_EMIT progressed(int(qMin<qulonglong>(100, m_transferred * 100 / m_size)));
    }
}

void BluetoothBeam::finish(const BeamFailure &failure)
{
    // Unlike fail(), no Cancel is sent: only the session is removed before the end is told.
    removeSession();
    end(failure);
}

void BluetoothBeam::removeSession()
{
    if (m_session.path().isEmpty())
        return;
    QDBusMessage remove = QDBusMessage::createMethodCall(
        Obex::service, Obex::clientPath, Obex::clientInterface, QStringLiteral("RemoveSession"));
    // std::exchange clears the path, so a second call sends nothing more; the request goes out
    // without waiting for an answer.
    remove << QVariant::fromValue(std::exchange(m_session, {}));
    bus().send(remove);
}
