// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "phoneserver.h"
#include "qrcodesession.h"

#include <QHash>
#include <QPointer>
#include <QString>

class GiveBack;

// Keys given back by any phone through a QR code. While it is open (see QrCodeSession), url() is a page (see
// GiveBackPage) that sends each file the visitor picks with PUT to url()/<name>. A file is taken as a phone's push is
// (see PushedFile): a photo or a key list by its name, within its size, at most maxFiles of them. It is staged in the
// incoming folder, never among the photos, and handed to the give-back, which recognises it and gathers the keys of
// every file given through the page into one key list. Each PUT is answered 201 with one line of text once its keys
// are written into that list, or once it is known to hold none; its Keys-Taken-Back header tells how many keys the
// list holds. A file refused before its body is read is answered without a text: 400 for a name that names no file
// (empty, "." or "..", with a "/" or a control character), 415 for one that is neither a photo's nor a key list's,
// 413 for a body larger than its kind may be, 403 for a file past maxFiles.
class QrCodeGiveBack : public QrCodeSession
{
    Q_OBJECT
public:
    static constexpr int maxFiles = 20;

    // The give-back is closed when this closes or goes.
    explicit QrCodeGiveBack(GiveBack *giveBack, QObject *parent = nullptr);
    ~QrCodeGiveBack() override;

Q_SIGNALS:
    // The page's key list now holds keys keys, written.
    void keysTaken(int keys);

private:
    // A file taken, until it is answered.
    struct Taken
    {
        QString name;
        PhoneServer::Reply reply;
        // The answer's text once it is recognised, and how many keys the list must hold written before it is sent.
        QString text;
        int keysNeeded = 0;
    };

    void addRoutes(const QString &path) override;
    int refusal(const QString &name, qint64 bodyBytes) const;
    void receive(const QHttpServerRequest &request, const QString &name, const PhoneServer::Reply &reply);
    void recognised(const QString &stagedPath, const QString &text, int keys);
    void written(int keys);
    void notWritten();
    void answer(const Taken &taken, QHttpServerResponder::StatusCode status, const QString &text) const;
    void endGiveBack();

    QPointer<GiveBack> m_giveBack;
    // By the path it is staged at.
    QHash<QString, Taken> m_taken;
    int m_files = 0;
    int m_keysWritten = 0;
};
