// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QTcpServer>

#include <functional>

// Accepts the connections of phones for an HTTP server, and passes a connection on only once its request line and
// headers have arrived within their bound and the body it announces is within the bound of what it asks for. Qt's
// HTTP server reads whatever a client sends, headers and body alike, into memory, so that a client that sends
// without end would fill it. A connection carries one request; no more than that is read from it. At most
// maxConnections are open at once: others wait until one ends. A client that neither sends nor takes anything for
// ten seconds is let go, so that a silent one cannot keep the others out.
class ConnectionGuard : public QTcpServer
{
    Q_OBJECT
public:
    // How many bytes of body a request may bring, by its method and target.
    using BodyLimit = std::function<qint64(const QByteArray &method, const QByteArray &target)>;

    static constexpr int maxConnections = 8;
    static constexpr qsizetype maxHeaderBytes = 8 * 1024;

    explicit ConnectionGuard(BodyLimit bodyLimit, QObject *parent = nullptr);

    // Only tests shorten the time a silent client is kept.
    static void setIdleLimitForTesting(int milliseconds);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void vet(QTcpSocket *socket);
    // Answers with status and closes the connection, unread.
    void refuse(QTcpSocket *socket, int status);
    void passOn(QTcpSocket *socket, qsizetype requestBytes);
    void connectionEnded();

    BodyLimit m_bodyLimit;
    int m_connections = 0;
};
