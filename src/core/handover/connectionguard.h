// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QPointer>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// Accepts the connections of phones for an HTTP server, and passes a connection on only once its request line and
// headers have arrived within their bound and the request is admitted with the body it announces, before a byte of
// that body is read. Qt's HTTP server reads whatever a client sends, headers and body alike, into memory, so that a
// client that sends without end would fill it. A connection carries one request; no more than that is read from it.
// At most maxConnections are open at once: others wait until one ends. The bodies being read add up to at most
// maxBodyBytesAtOnce (but one is always read, whatever its size): a request that would pass it waits until a
// connection ends. A client that neither sends nor takes anything for ten seconds is let go, unless it waits for its
// turn, so that a silent one cannot keep the others out. Qt's server never answers "Expect: 100-continue", so a
// client that asks for it gets the interim answer here, as its body is admitted.
class ConnectionGuard : public QTcpServer
{
    Q_OBJECT
public:
    // The status a request is refused with before its body is read, by its method, its target and the bytes of body
    // it announces; 0 when it may come. Only 400, 403, 404, 405, 413 and 415 are refused so.
    using Admission = std::function<int(const QByteArray &method, const QByteArray &target, qint64 bodyBytes)>;

    static constexpr int maxConnections = 8;
    static constexpr qsizetype maxHeaderBytes = 8 * 1024;
    // The largest photo a phone gives back.
    static constexpr qint64 maxBodyBytesAtOnce = 32 * 1024 * 1024;

    explicit ConnectionGuard(Admission admission, QObject *parent = nullptr);

    // Only tests shorten the time a silent client is kept.
    static void setIdleLimitForTesting(int milliseconds);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void vet(QTcpSocket *socket);
    // Answers with status and closes the connection, unread.
    void refuse(QTcpSocket *socket, int status);
    // Holds the connection, unread and never let go for its silence, until the bodies being read leave room.
    void waitForTurn(QTcpSocket *socket);
    void passOn(QTcpSocket *socket, qsizetype headBytes, qint64 bodyBytes, bool expectsContinue);
    void connectionEnded();
    // Vets the waiting connections again, in the order they came.
    void admitWaiting();

    Admission m_admission;
    int m_connections = 0;
    qint64 m_bodyBytes = 0;
    QList<QPointer<QTcpSocket>> m_waiting;
};
