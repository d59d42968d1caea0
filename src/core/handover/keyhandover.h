// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "phoneserver.h"
#include "qrcodesession.h"

#include <QDateTime>
#include <QString>

// A key handed to a phone by a QR code, for any phone with a camera and a browser. While the handover is open (see
// QrCodeSession), url() is a page with the key's photo and a link that saves the photo under its key name. The link's
// token is good for one key: once the photo went out whole, the page and the photo are gone.
class KeyHandover : public QrCodeSession
{
    Q_OBJECT
public:
    // sentPath: the issued key's photo in the sent-keys folder.
    explicit KeyHandover(const QString &sentPath, QObject *parent = nullptr);

    QString sentPath() const { return m_sentPath; }
    QString keyName() const;
    // When the phone got the photo whole; null before.
    QDateTime fetchedAt() const { return m_fetchedAt; }

Q_SIGNALS:
    void fetched(const QDateTime &at);

private:
    void addRoutes(const QString &keyPath) override;
    PhoneAnswer page(const QString &keyPath, const QString &previewPath) const;
    PhoneAnswer preview();
    PhoneAnswer photo();
    void usedUp();

    QString m_sentPath;
    QDateTime m_fetchedAt;
    QByteArray m_preview;
};
