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
    bool expectsContinue = false;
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
        else if (name == "expect")
            request.expectsContinue = value.toLower() == "100-continue";
    }
    request.lengthReadable = request.lengthReadable && request.contentLength >= 0;
    return request;
}

QByteArray statusLine(int status)
{
    static const std::pair<int, const char *> reasons[] = {{400, "Bad Request"}, {403, "Forbidden"}, {404, "Not Found"},
        {405, "Method Not Allowed"}, {411, "Length Required"}, {413, "Content Too Large"},
        {415, "Unsupported Media Type"}, {431, "Request Header Fields Too Large"}};
    for (const auto &[code, reason] : reasons) {
        if (code == status)
            return QByteArray::number(code) + ' ' + reason;
    }
    return QByteArrayLiteral("400 Bad Request");
}

QTimer *idleTimerOf(QTcpSocket *socket)
{
    return socket->findChild<QTimer *>(QStringLiteral("idle"), Qt::FindDirectChildrenOnly);
}

} // namespace

ConnectionGuard::ConnectionGuard(Admission admission, QObject *parent)
    : QTcpServer(parent), m_admission(std::move(admission))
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
    idle->setObjectName(QStringLiteral("idle"));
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
    else if (const int refusal = m_admission(request.method, request.target, request.contentLength); refusal != 0)
        refuse(socket, refusal);
    else if (request.contentLength > 0 && m_bodyBytes > 0 && m_bodyBytes + request.contentLength > maxBodyBytesAtOnce)
        waitForTurn(socket);
    else
        passOn(socket, end, request.contentLength, request.expectsContinue);
}

void ConnectionGuard::refuse(QTcpSocket *socket, int status)
{
    disconnect(socket, &QIODevice::readyRead, this, nullptr);
    socket->write("HTTP/1.1 " + statusLine(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
}

void ConnectionGuard::waitForTurn(QTcpSocket *socket)
{
    // It has said all it may until its turn: its silence from now on is the guard's.
    idleTimerOf(socket)->stop();
    if (!m_waiting.contains(socket))
        m_waiting.append(socket);
}

void ConnectionGuard::passOn(QTcpSocket *socket, qsizetype headBytes, qint64 bodyBytes, bool expectsContinue)
{
    disconnect(socket, &QIODevice::readyRead, this, nullptr);
    m_waiting.removeAll(socket);
    idleTimerOf(socket)->start();
    m_bodyBytes += bodyBytes;
    connect(socket, &QObject::destroyed, this, [this, bodyBytes] { m_bodyBytes -= bodyBytes; });
    if (expectsContinue && bodyBytes > 0)
        socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    // The server parses this one request and never holds more than it: a connection carries one.
    socket->setReadBufferSize(headBytes + bodyBytes);
    addPendingConnection(socket);
    // The server listens for data from now on; what arrived before is already waiting.
    QMetaObject::invokeMethod(socket, &QIODevice::readyRead, Qt::QueuedConnection);
}

void ConnectionGuard::connectionEnded()
{
    if (--m_connections < maxConnections)
        resumeAccepting();
    // Once the ended connection's body is let go too.
    QMetaObject::invokeMethod(this, &ConnectionGuard::admitWaiting, Qt::QueuedConnection);
}

void ConnectionGuard::admitWaiting()
{
    const QList<QPointer<QTcpSocket>> waiting = std::exchange(m_waiting, {});
    for (const QPointer<QTcpSocket> &socket : waiting) {
        if (socket)
            vet(socket);
    }
}
