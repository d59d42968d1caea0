// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "bluetoothdevices.h"
#include "pushedfile.h"

#include <QDBusMessage>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// One file a phone pushes through obexd, from obexd's question to the agent until the key list lies in the document
// folder, or the key photo is handed on, or nothing is left of it. Nothing here waits for obexd or BlueZ: obexd's
// question is answered once obexd has said what the file is, and the sender's name is looked up while the file
// arrives.
class IncomingPush : public QObject
{
    Q_OBJECT
public:
    // request: obexd's AuthorizePush for transfer, known to come from obexd; it is answered later.
    IncomingPush(const QDBusMessage &request, const QString &transfer, QObject *parent);
    // What is staged and not handed on is removed, and a question not yet answered is refused.
    ~IncomingPush() override;

    // Asks obexd what the file is, then answers its question.
    void authorize();
    // obexd's unique name on the bus: only what it says of the transfer counts.
    QString obexd() const { return m_obexd; }
    // obexd has begun to send it, so a Cancel from obexd no longer concerns it.
    bool hasStarted() const { return m_started; }
    // It is whole, a key list in the document folder or a photo in the incoming folder, and waits only for its
    // sender's name.
    bool hasArrived() const { return m_arrived; }
    // What obexd says of the transfer as it goes.
    void transferChanged(const QVariantMap &changed);

Q_SIGNALS:
    // sender: the device's name, else its address.
    void received(const QString &path, const QString &sender, const QDateTime &at);
    // A key photo arrived whole at stagedPath, named sentName by the phone of that address (empty where obexd did not
    // say) and name; it is the receiver's to remove.
    void photoReceived(
        const QString &address, const QString &sender, const QString &stagedPath, const QString &sentName);
    // No list can be staged, in the operator's words.
    void cannotReceive(const QString &why);
    // Nothing more comes of it.
    void ended(IncomingPush *push);

private:
    void ask(const QDBusMessage &call, const std::function<void(const QDBusMessage &reply)> &answered);
    void decide(const QVariantMap &transfer);
    void answer(const QDBusMessage &reply);
    void refuse(const QString &why);
    void lookUpSender(const QString &session);
    void senderLookedUp();
    void cancel();
    void arrive();
    void tellIfDone();

    QDBusMessage m_request;
    bool m_answered = false;
    QString m_obexd;
    QString m_transfer;
    QString m_name;
    quint64 m_size = 0;
    PushedFile::Kind m_kind = PushedFile::Kind::Refused;
    // Until the file has moved on.
    QString m_stagedPath;
    bool m_started = false;
    bool m_arrived = false;
    // Where a key list lies in the document folder.
    QString m_arrivedPath;
    QDateTime m_arrivedAt;
    // The sender's name is known once obexd has said the session's address and BlueZ its devices.
    int m_lookUpsPending = 0;
    QString m_address;
    QList<BluetoothDevice> m_devices;
    std::optional<QString> m_sender;
};
