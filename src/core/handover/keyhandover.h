// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "phoneserver.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

// A key handed to a phone by a QR code, for any phone with a camera and a browser. While the handover is open, the
// device serves url() on the network a phone can reach (its hotspot when it runs one): a page with the key's photo and
// a link that saves the photo under its key name. The link's token is random and good for one key: once the photo
// went out whole, the page and the photo are gone. A handover closes by close() or after ten minutes, and then
// nothing listens any more.
class KeyHandover : public QObject
{
    Q_OBJECT
public:
    // sentPath: the issued key's photo in the sent-keys folder.
    explicit KeyHandover(const QString &sentPath, QObject *parent = nullptr);

    // Whether a phone could reach the device now: it has an IPv4 address other than loopback and link-local.
    static bool phoneCanReach();
    static QString noNetworkText() { return QStringLiteral("No network that a phone can reach"); }

    // Starts serving; false, with failure(), when no network can carry the key or its address cannot be listened on.
    bool open();
    QString failure() const { return m_failure; }
    bool isOpen() const { return m_server != nullptr; }

    QString sentPath() const { return m_sentPath; }
    QString keyName() const;
    // http://<address>:<port>/k/<token>
    QUrl url() const { return m_url; }
    // The text of the QR code that joins the device's hotspot, when the key is served there; else empty.
    QString wifiJoinCode() const { return m_wifiJoinCode; }
    // When the phone got the photo whole; null before.
    QDateTime fetchedAt() const { return m_fetchedAt; }

    // Stops serving at once: the address is no longer listened on, and the connections end. closed() follows.
    void close();

    // Only tests shorten the time a handover stays open.
    static void setLifetimeForTesting(int milliseconds);

Q_SIGNALS:
    void fetched(const QDateTime &at);
    // By close() or at the end of its time; once.
    void closed();

private:
    void addRoutes(const QString &keyPath);
    PhoneAnswer page(const QString &keyPath, const QString &previewPath) const;
    PhoneAnswer preview();
    PhoneAnswer photo();
    void usedUp();

    QString m_sentPath;
    PhoneServer *m_server = nullptr;
    QUrl m_url;
    QString m_wifiJoinCode;
    QString m_failure;
    QDateTime m_fetchedAt;
    QByteArray m_preview;
    QTimer m_lifetime;
};
