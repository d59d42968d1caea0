// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class PhoneServer;

// What a QR code on the device's screen opens on a phone: pages that the device serves while the code shows, on the
// network a phone can reach (its hotspot when it runs one), below a path that a random token makes unguessable:
// http://<address>:<port>/<kind>/<token>. A session closes by close() or after ten minutes, and then nothing listens
// any more.
class QrCodeSession : public QObject
{
    Q_OBJECT
public:
    // Whether a phone could reach the device now: it has an IPv4 address other than loopback and link-local.
    static bool phoneCanReach();
    static QString noNetworkText() { return QStringLiteral("No network that a phone can reach"); }

    // Starts serving; false, with failure(), when no network can carry the pages or their address cannot be listened
    // on.
    bool open();
    QString failure() const { return m_failure; }
    bool isOpen() const { return m_server != nullptr; }

    // http://<address>:<port>/<kind>/<token>
    QUrl url() const { return m_url; }
    // The text of the QR code that joins the device's hotspot, when the pages are served there; else empty.
    QString wifiJoinCode() const { return m_wifiJoinCode; }

    // Stops serving at once: the address is no longer listened on, and the connections end. closed() follows.
    void close();

    // Only tests shorten the time a session stays open.
    static void setLifetimeForTesting(int milliseconds);

Q_SIGNALS:
    // By close() or at the end of its time; once.
    void closed();

protected:
    // kind: the first segment of the path, which tells what is served.
    explicit QrCodeSession(const QString &kind, QObject *parent = nullptr);

    // Null once closed.
    PhoneServer *server() const { return m_server; }

private:
    // What is served at path, /<kind>/<token>, and below it, on the server that now listens.
    virtual void addRoutes(const QString &path) = 0;

    QString m_kind;
    PhoneServer *m_server = nullptr;
    QUrl m_url;
    QString m_wifiJoinCode;
    QString m_failure;
    QTimer m_lifetime;
};
