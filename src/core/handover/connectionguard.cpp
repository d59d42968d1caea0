// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "connectionguard.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr int defaultIdleLimitMs = 10000;
int idleLimitMs = defaultIdleLimitMs;

// What the guard needs of a request's head.
struct RequestHead
{
    QByteArray method;
    QByteArray target;
    qint64 contentLength = 0;
    bool lengthReadable = true;
    bool chunked = false;
    bool webSocket = false;
};

// Where the head ends, past its blank line (CRLF or LF alone, as the HTTP server reads them); -1 before it is whole.
qsizetype headEnd(const QByteArray &bytes)
{
    const qsizetype crlf = bytes.indexOf("\n\r\n");
    const qsizetype lf = bytes.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        return crlf + 3;
    return lf >= 0 ? lf + 2 : -1;
}

RequestHead parseHead(const QByteArray &head)
{
    RequestHead request;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.constFirst().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length")
            request.contentLength = value.toLongLong(&request.lengthReadable);
        else if (name == "transfer-encoding")
            request.chunked = true;
        else if (name == "upgrade")
            request.webSocket = value.toLower().contains("websocket");
    }
    request.lengthReadable = request.lengthReadable && request.contentLength >= 0;
    return request;
}

QByteArray statusLine(int status)
{
    switch (status) {
    case 400:
        return QByteArrayLiteral("400 Bad Request");
    case 411:
        return QByteArrayLiteral("411 Length Required");
    case 413:
        return QByteArrayLiteral("413 Content Too Large");
    default:
        break;
    }
    return QByteArrayLiteral("431 Request Header Fields Too Large");
}

} // namespace

ConnectionGuard::ConnectionGuard(BodyLimit bodyLimit, QObject *parent)
    : QTcpServer(parent), m_bodyLimit(std::move(bodyLimit))
{ }

void ConnectionGuard::setIdleLimitForTesting(int milliseconds)
{
    idleLimitMs = milliseconds;
}

void ConnectionGuard::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (++m_connections >= maxConnections)
        pauseAccepting();
    connect(socket, &QObject::destroyed, this, &ConnectionGuard::connectionEnded);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);

    auto *idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(idleLimitMs);
    connect(idle, &QTimer::timeout, socket, &QAbstractSocket::abort);
    connect(socket, &QIODevice::readyRead, idle, qOverload<>(&QTimer::start));
    connect(socket, &QIODevice::bytesWritten, idle, qOverload<>(&QTimer::start));
    idle->start();

    // Until the head is whole, no more than its bound is taken in from the system.
    socket->setReadBufferSize(maxHeaderBytes + 1);
    connect(socket, &QIODevice::readyRead, this, [this, socket] { vet(socket); });
}

void ConnectionGuard::vet(QTcpSocket *socket)
{
    const QByteArray bytes = socket->peek(maxHeaderBytes + 1);
    const qsizetype end = headEnd(bytes.left(maxHeaderBytes));
    if (end < 0) {
        if (bytes.size() > maxHeaderBytes)
            refuse(socket, 431);
        return;
    }
    const RequestHead request = parseHead(bytes.left(end));
    if (request.chunked)
        refuse(socket, 411);
    // Qt's server would hand a WebSocket to a handler that nothing here connects, and answer twice.
    else if (!request.lengthReadable || request.webSocket)
        refuse(socket, 400);
    else if (request.contentLength > m_bodyLimit(request.method, request.target))
        refuse(socket, 413);
    else
        passOn(socket, end + request.contentLength);
}

void ConnectionGuard::refuse(QTcpSocket *socket, int status)
{
    disconnect(socket, &QIODevice::readyRead, this, nullptr);
    socket->write("HTTP/1.1 " + statusLine(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
}

void ConnectionGuard::passOn(QTcpSocket *socket, qsizetype requestBytes)
{
    disconnect(socket, &QIODevice::readyRead, this, nullptr);
    // The server parses this one request and never holds more than it: a connection carries one.
    socket->setReadBufferSize(requestBytes);
    addPendingConnection(socket);
    // The server listens for data from now on; what arrived before is already waiting.
    QMetaObject::invokeMethod(socket, &QIODevice::readyRead, Qt::QueuedConnection);
}

void ConnectionGuard::connectionEnded()
{
    if (--m_connections < maxConnections)
        resumeAccepting();
}
