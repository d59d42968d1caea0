// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "keylistagent.h"

#include "givenbackkeys.h"
#include "incomingfolder.h"
#include "incomingpush.h"
#include "obex.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace {

const QString agentManagerInterface = QStringLiteral("org.bluez.obex.AgentManager1");
// obexd and the bus are there to answer at once.
constexpr int answerTimeoutMs = 5000;
std::chrono::milliseconds retryInterval = KeyListAgent::defaultRetryInterval;

QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

QDBusMessage busDaemonCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
}

// Addressed to one program's unique name, so that it never reaches whoever takes obexd's name meanwhile.
QDBusMessage agentManagerCall(const QString &obexd, const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(obexd, Obex::clientPath, agentManagerInterface, method);
    call << QVariant::fromValue(QDBusObjectPath(KeyListAgent::objectPath()));
    return call;
}

void tell(const QString &line)
{
    qInfo("zrk-server: %s", qPrintable(line));
}

} // namespace

KeyListAgent::KeyListAgent(GivenBackKeys &givenBack, QObject *parent) : QObject(parent), m_givenBack(givenBack)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &KeyListAgent::tryAgain);
    if (!bus().isConnected())
        return;
    bus().registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots);
    // From whichever sender: each push takes only what its own obexd says.
    bus().connect(QString(), QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), {Obex::transferInterface}, QString(), this,
        SLOT(transferChanged(QDBusMessage)));
    auto *watcher = new QDBusServiceWatcher(Obex::service, bus(), QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &KeyListAgent::obexdOwnerChanged);
}

KeyListAgent::~KeyListAgent()
{
    // Not waited for: obexd also lets the agent go when the program leaves the bus.
    if (!m_registeredWith.isEmpty())
        bus().send(agentManagerCall(m_registeredWith, QStringLiteral("UnregisterAgent")));
    bus().unregisterObject(objectPath());
}

QString KeyListAgent::objectPath()
{
    return QStringLiteral("/org/zrkserver/keylistagent");
}

void KeyListAgent::start()
{
    if (const QString why = IncomingFolder::clear(); !why.isEmpty())
        tellCannotReceive(why);
    if (!bus().isConnected()) {
        tell(QStringLiteral("no session bus, so key lists cannot arrive over Bluetooth"));
        return;
    }
    askObexdsOwner([this](const QString &owner) {
        if (owner.isEmpty())
            startObexd();
        else
            registerWith(owner);
    });
}

void KeyListAgent::setRetryIntervalForTesting(std::chrono::milliseconds interval)
{
    retryInterval = interval;
}

void KeyListAgent::askObexdsOwner(const std::function<void(const QString &owner)> &answer)
{
    QDBusMessage call = busDaemonCall(QStringLiteral("GetNameOwner"));
    call << Obex::service;
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(call, answerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [answer](QDBusPendingCallWatcher *asked) {
        asked->deleteLater();
        const QDBusPendingReply<QString> reply = *asked;
        answer(reply.isError() ? QString() : reply.value());
    });
}

void KeyListAgent::startObexd()
{
    // Where the bus can start obexd, it comes onto the bus, and the agent registers then.
    QDBusMessage call = busDaemonCall(QStringLiteral("StartServiceByName"));
    call << Obex::service << 0u;
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(call, answerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *started) {
        started->deleteLater();
        if (started->isError())
            tell(QStringLiteral("obexd does not run (%1), so key lists cannot arrive over Bluetooth until it starts")
                     .arg(started->error().name()));
    });
}

void KeyListAgent::registerWith(const QString &obexd)
{
    // Told twice of one obexd, by the bus's answer and by its signal.
    if (m_registeredWith == obexd)
        return;
    // Until obexd answers, it may have taken the agent: a window that goes meanwhile unregisters all the same.
    m_registeredWith = obexd;
    auto *call = new QDBusPendingCallWatcher(
        bus().asyncCall(agentManagerCall(obexd, QStringLiteral("RegisterAgent")), answerTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
        [this, obexd](QDBusPendingCallWatcher *answered) { agentRegistered(answered, obexd); });
}

void KeyListAgent::agentRegistered(QDBusPendingCallWatcher *call, const QString &obexd)
{
    call->deleteLater();
    if (m_registeredWith != obexd)
        return;
    if (!call->isError()) {
        setAnotherAgentHolds(false);
        return;
    }
    m_registeredWith.clear();
    if (call->error().name() == QLatin1String("org.bluez.obex.Error.AlreadyExists")) {
        setAnotherAgentHolds(true);
        m_retry.start(retryInterval);
    } else {
        tell(QStringLiteral("obexd does not answer (%1), so key lists cannot arrive over Bluetooth until it starts")
                 .arg(call->error().name()));
    }
}

void KeyListAgent::tryAgain()
{
    // Where obexd has gone meanwhile, the agent registers when it comes back.
    askObexdsOwner([this](const QString &owner) {
        if (!owner.isEmpty())
            registerWith(owner);
    });
}

void KeyListAgent::setAnotherAgentHolds(bool holds)
{
    if (holds == m_anotherAgentHolds)
        return;
    m_anotherAgentHolds = holds;
    if (holds)
        tell(QStringLiteral("another program receives obexd's files, so keys cannot be given back over Bluetooth; "
                            "trying again every %1 seconds")
                 .arg(std::chrono::duration_cast<std::chrono::seconds>(retryInterval).count()));
    else
        tell(QStringLiteral("obexd's files come to this program now"));
    Q_EMIT anotherAgentHolds(holds);
}

void KeyListAgent::obexdOwnerChanged(const QString & /*service*/, const QString &oldOwner, const QString &newOwner)
{
    if (!oldOwner.isEmpty())
        obexdGone();
    if (!newOwner.isEmpty())
        registerWith(newOwner);
}

void KeyListAgent::obexdGone()
{
    m_registeredWith.clear();
    // A list already whole in the document folder waits only for its sender's name, which it still gets.
    const QList<IncomingPush *> pushes = m_pushes.values();
    for (IncomingPush *push : pushes) {
        if (!push->hasArrived())
            drop(push);
    }
}

void KeyListAgent::answerObexdOnly(const std::function<void(const QDBusMessage &call)> &act)
{
    setDelayedReply(true);
    const QDBusMessage call = message();
    askObexdsOwner([call, act](const QString &owner) {
        if (owner.isEmpty() || owner != call.service()) {
            bus().send(call.createErrorReply(Obex::agentRejected, QStringLiteral("only obexd is answered")));
            return;
        }
        act(call);
    });
}

QString KeyListAgent::AuthorizePush(const QDBusObjectPath &transfer)
{
    answerObexdOnly([this, transfer](const QDBusMessage &call) { authorize(call, transfer.path()); });
    return QString();
}

void KeyListAgent::authorize(const QDBusMessage &call, const QString &transfer)
{
    // obexd asks once for each transfer: a second question would stage a second file for it.
    if (m_pushes.contains(transfer)) {
        bus().send(call.createErrorReply(Obex::agentRejected, QStringLiteral("this transfer was asked for already")));
        return;
    }
    auto *push = new IncomingPush(call, transfer, this);
    m_pushes.insert(transfer, push);
    connect(push, &IncomingPush::received, this, &KeyListAgent::received);
    connect(push, &IncomingPush::photoReceived, &m_givenBack, &GivenBackKeys::takeFromPhone);
    connect(push, &IncomingPush::cannotReceive, this, &KeyListAgent::tellCannotReceive);
    connect(push, &IncomingPush::ended, this, &KeyListAgent::forget);
    push->authorize();
}

void KeyListAgent::Cancel()
{
    answerObexdOnly([this](const QDBusMessage &call) {
        // obexd asks about one push at a time and gives up on it with Cancel: a push it has not begun to send.
        const QList<IncomingPush *> pushes = m_pushes.values();
        for (IncomingPush *push : pushes) {
            if (!push->hasStarted())
                drop(push);
        }
        bus().send(call.createReply());
    });
}

void KeyListAgent::Release()
{
    answerObexdOnly([this](const QDBusMessage &call) {
        m_registeredWith.clear();
        bus().send(call.createReply());
    });
}

void KeyListAgent::transferChanged(const QDBusMessage &message)
{
    IncomingPush *push = m_pushes.value(message.path());
    if (!push || message.service() != push->obexd() || message.arguments().size() < 2)
        return;
    push->transferChanged(qdbus_cast<QVariantMap>(message.arguments().at(1)));
}

void KeyListAgent::tellCannotReceive(const QString &why)
{
    if (why != m_toldCannotReceive)
        tell(why);
    m_toldCannotReceive = why;
    Q_EMIT cannotReceive(why);
}

void KeyListAgent::forget(IncomingPush *push)
{
    m_pushes.remove(m_pushes.key(push));
    // Not from inside its own signal.
    push->deleteLater();
}

void KeyListAgent::drop(IncomingPush *push)
{
    m_pushes.remove(m_pushes.key(push));
    // At once, before any answer still on its way reaches it.
    delete push;
}
