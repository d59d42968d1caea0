// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "incomingpush.h"

#include "incomingfolder.h"
#include "keystore.h"
#include "obex.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QFileInfo>

namespace {

const QString sessionInterface = QStringLiteral("org.bluez.obex.Session1");
// obexd answers what it is asked while it waits for the agent.
constexpr int answerTimeoutMs = 5000;

QDBusMessage getAll(const QString &service, const QString &path, const QString &interface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    call << interface;
    return call;
}

QVariantMap propertiesIn(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
}

std::optional<quint64> sizeIn(const QVariantMap &transfer)
{
    const QVariant size = transfer.value(QStringLiteral("Size"));
    return size.isValid() ? std::optional<quint64>(size.toULongLong()) : std::nullopt;
}

} // namespace

IncomingPush::IncomingPush(const QDBusMessage &request, const QString &transfer, QObject *parent)
    : QObject(parent), m_request(request), m_obexd(request.service()), m_transfer(transfer)
{ }

IncomingPush::~IncomingPush()
{
    if (!m_answered)
        answer(m_request.createErrorReply(Obex::agentRejected, QStringLiteral("the push was given up")));
    if (!m_stagedPath.isEmpty())
        QFile::remove(m_stagedPath);
}

void IncomingPush::authorize()
{
    // Asked of the very program that asks the agent, not of whoever owns obexd's name by the time it answers.
    ask(getAll(m_obexd, m_transfer, Obex::transferInterface),
        [this](const QDBusMessage &reply) { decide(propertiesIn(reply)); });
}

void IncomingPush::ask(const QDBusMessage &call, const std::function<void(const QDBusMessage &reply)> &answered)
{
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, answerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [answered](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        answered(call->reply());
    });
}

void IncomingPush::decide(const QVariantMap &transfer)
{
    if (transfer.isEmpty()) {
        refuse(QStringLiteral("obexd did not say what the file is"));
        return;
    }
    const QString name = transfer.value(QStringLiteral("Name")).toString();
    const PushedFile::Verdict verdict = PushedFile::judge(name, sizeIn(transfer));
    if (verdict.kind == PushedFile::Kind::Refused) {
        refuse(verdict.refusal);
        return;
    }
    // A photo too is written under a key list's name, which no scan takes for a photo, into a folder no list shows.
    QString whyNot;
    m_stagedPath = IncomingFolder::reserveFile(&whyNot);
    if (m_stagedPath.isEmpty()) {
        if (!whyNot.isEmpty())
            Q_EMIT cannotReceive(whyNot);
        refuse(whyNot.isEmpty() ? QStringLiteral("no folder to receive it in") : whyNot);
        return;
    }
    m_kind = verdict.kind;
    m_name = name;
    m_size = *sizeIn(transfer);
    answer(m_request.createReply(m_stagedPath));
    lookUpSender(transfer.value(QStringLiteral("Session")).value<QDBusObjectPath>().path());
}

void IncomingPush::answer(const QDBusMessage &reply)
{
    m_answered = true;
    QDBusConnection::sessionBus().send(reply);
}

void IncomingPush::refuse(const QString &why)
{
    answer(m_request.createErrorReply(Obex::agentRejected, why));
    Q_EMIT ended(this);
}

void IncomingPush::lookUpSender(const QString &session)
{
    // Both asked at once: BlueZ may be slow, and the list waits for its sender's name only at the end.
    m_lookUpsPending = 2;
    // obexd gives every transfer its session; without one, the sender is unknown.
    if (session.isEmpty()) {
        senderLookedUp();
    } else {
        ask(getAll(m_obexd, session, sessionInterface), [this](const QDBusMessage &reply) {
            m_address = propertiesIn(reply).value(QStringLiteral("Destination")).toString();
            senderLookedUp();
        });
    }
    BluetoothDevices::askKnown(this, [this](const QList<BluetoothDevice> &devices) {
        m_devices = devices;
        senderLookedUp();
    });
}

void IncomingPush::senderLookedUp()
{
    if (--m_lookUpsPending > 0)
        return;
    m_sender = m_address.isEmpty() ? QStringLiteral("an unknown device") : m_address;
    for (const BluetoothDevice &device : std::as_const(m_devices)) {
        if (device.address.compare(m_address, Qt::CaseInsensitive) == 0)
            m_sender = device.name;
    }
    tellIfDone();
}

void IncomingPush::transferChanged(const QVariantMap &changed)
{
    // obexd sends nothing before it has its answer, and nothing after the end counts.
    if (m_stagedPath.isEmpty() || hasArrived())
        return;
    m_started = true;
    const QString status = changed.value(QStringLiteral("Status")).toString();
    const QVariant transferred = changed.value(QStringLiteral("Transferred"));
    if (status == QLatin1String("complete"))
        arrive();
    else if (status == QLatin1String("error"))
        Q_EMIT ended(this);
    // The announced size is at most the largest list or photo taken: no more is written.
    else if (transferred.isValid() && transferred.toULongLong() > m_size)
        cancel();
}

void IncomingPush::cancel()
{
    // obexd lets its agent end a push, and refuses what the phone sends after.
    QDBusConnection::sessionBus().send(
        QDBusMessage::createMethodCall(m_obexd, m_transfer, Obex::transferInterface, QStringLiteral("Cancel")));
    QFile::remove(m_stagedPath);
    Q_EMIT ended(this);
}

void IncomingPush::arrive()
{
    const QFileInfo staged(m_stagedPath);
    // More than the phone announced is not the file it offered.
    if (!staged.isFile() || staged.isSymLink() || quint64(staged.size()) > m_size) {
        Q_EMIT ended(this);
        return;
    }
    if (m_kind == PushedFile::Kind::KeyList) {
        // Gone from the incoming folder either way.
        m_arrivedPath = IncomingFolder::moveIntoDocuments(std::exchange(m_stagedPath, {}), m_name);
        if (m_arrivedPath.isEmpty()) {
            qInfo("zrk-server: a key list could not be moved into %s", qPrintable(KeyStore::documentFolder()));
            Q_EMIT ended(this);
            return;
        }
    }
    m_arrived = true;
    m_arrivedAt = QDateTime::currentDateTime();
    tellIfDone();
}

void IncomingPush::tellIfDone()
{
    if (!hasArrived() || !m_sender)
        return;
    if (m_kind == PushedFile::Kind::KeyPhoto)
        Q_EMIT photoReceived(m_address, *m_sender, std::exchange(m_stagedPath, {}), m_name);
    else
        Q_EMIT received(m_arrivedPath, *m_sender, m_arrivedAt);
    Q_EMIT ended(this);
}
