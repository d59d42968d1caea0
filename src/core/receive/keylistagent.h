// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class GivenBackKeys;
class IncomingPush;
class QDBusMessage;
class QDBusPendingCallWatcher;

// obexd's agent on the session bus for as long as it lives: obexd receives a file a phone pushes only when its
// agent authorizes it. Only a key list or a key photo is taken in (see PushedFile); it is written into the hidden
// incoming folder (see IncomingFolder), and once it is whole (see IncomingPush) a list moves into the document folder
// and a photo goes to GivenBackKeys. The agent answers only the program that owns obexd's name on the bus when it
// asks, and registers only with that program. Where obexd is missing, one line on stderr says so, and the agent
// registers as soon as obexd comes onto the bus. obexd keeps one agent and tells nobody when it lets it go, so while
// another program is its agent the agent asks again every retry interval, without a word more. Nothing here waits for
// obexd or BlueZ.
class KeyListAgent : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.obex.Agent1")
public:
    static constexpr std::chrono::milliseconds defaultRetryInterval = std::chrono::seconds(30);

    // Key photos that phones push go to givenBack, for as long as it lives.
    explicit KeyListAgent(GivenBackKeys &givenBack, QObject *parent = nullptr);
    ~KeyListAgent() override;

    // The agent's object on the session bus.
    static QString objectPath();

    // Removes what a crash left in the incoming folder, tells when the folder cannot take lists, and becomes obexd's
    // agent, now or as soon as obexd starts.
    void start();

    // Tests shorten the time between two tries to become the agent while another program is.
    static void setRetryIntervalForTesting(std::chrono::milliseconds interval);

Q_SIGNALS:
    // A key list arrived whole and lies at path in the document folder. sender: the device's name, else its address.
    void received(const QString &path, const QString &sender, const QDateTime &at);
    // No key list can arrive, in the operator's words; said at the start and again for every push refused so.
    void cannotReceive(const QString &why);
    // Another program is obexd's agent (true), so that no phone's file reaches this one, or no longer is (false, once
    // the agent has registered after all). Told when it changes.
    void anotherAgentHolds(bool holds);

public Q_SLOTS:
    // obexd's calls. AuthorizePush answers where obexd writes the file, or org.bluez.obex.Error.Rejected; every call
    // from another program is rejected.
    Q_SCRIPTABLE QString AuthorizePush(const QDBusObjectPath &transfer);
    Q_SCRIPTABLE void Cancel();
    Q_SCRIPTABLE void Release();

private Q_SLOTS:
    void transferChanged(const QDBusMessage &message);

private:
    // Runs act with the call being answered once the bus says its caller owns obexd's name; any other caller is
    // rejected.
    void answerObexdOnly(const std::function<void(const QDBusMessage &call)> &act);
    // answer gets the unique bus name that owns obexd's name now, empty when none does.
    void askObexdsOwner(const std::function<void(const QString &owner)> &answer);
    void startObexd();
    void registerWith(const QString &obexd);
    void agentRegistered(QDBusPendingCallWatcher *call, const QString &obexd);
    void obexdOwnerChanged(const QString &service, const QString &oldOwner, const QString &newOwner);
    void obexdGone();
    void tryAgain();
    void setAnotherAgentHolds(bool holds);
    void authorize(const QDBusMessage &call, const QString &transfer);
    void tellCannotReceive(const QString &why);
    // The push has ended.
    void forget(IncomingPush *push);
    // The push is given up: what was staged for it goes.
    void drop(IncomingPush *push);

    GivenBackKeys &m_givenBack;
    // By transfer path: one push each.
    QHash<QString, IncomingPush *> m_pushes;
    // The unique name of the obexd the agent is registered with, or has asked to be and was not yet refused by.
    QString m_registeredWith;
    // What standard error was last told about the incoming folder.
    QString m_toldCannotReceive;
    bool m_anotherAgentHolds = false;
    QTimer m_retry;
};
