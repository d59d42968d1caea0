// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "phoneserver.h"

#include "connectionguard.h"

#include <QFile>
#include <QPointer>
#include <QTcpSocket>

namespace {

using Method = QHttpServerRequest::Method;
using Status = QHttpServerResponder::StatusCode;

// Set on a connection once its request was taken: it carries no other.
const char *const answeredProperty = "zrkAnswered";
// A body goes out in pieces of this size, with no more than two waiting for the connection at a time.
constexpr qint64 pieceBytes = 64 * 1024;

Method methodNamed(const QByteArray &name)
{
    static const std::pair<const char *, Method> methods[] = {{"GET", Method::Get}, {"HEAD", Method::Head},
        {"PUT", Method::Put}, {"POST", Method::Post}, {"DELETE", Method::Delete}, {"OPTIONS", Method::Options},
        {"PATCH", Method::Patch}, {"CONNECT", Method::Connect}, {"TRACE", Method::Trace}};
    for (const auto &[methodName, method] : methods) {
        if (name == methodName)
            return method;
    }
    return Method::Unknown;
}

// Sends the rest of file as the connection takes it, then closes the connection; a file that ends early or cannot be
// read ends it at once, as its length was promised.
void sendFile(QTcpSocket *socket, const std::shared_ptr<QFile> &file, const std::function<void()> &sentWhole)
{
    // Goes with the connection, however that ends.
    auto *sending = new QObject(socket);
    auto remaining = std::make_shared<qint64>(file->size());
    const auto sendMore = [socket, file, sentWhole, sending, remaining] {
        while (*remaining > 0 && socket->bytesToWrite() < 2 * pieceBytes) {
            const QByteArray piece = file->read(qMin(*remaining, pieceBytes));
            if (piece.isEmpty()) {
                socket->abort();
                return;
            }
            socket->write(piece);
            *remaining -= piece.size();
        }
        if (*remaining > 0 || socket->bytesToWrite() > 0)
            return;
        delete sending;
        if (sentWhole)
            sentWhole();
        socket->disconnectFromHost();
    };
    QObject::connect(socket, &QIODevice::bytesWritten, sending, sendMore);
    sendMore();
}

} // namespace

PhoneServer::PhoneServer(QObject *parent) : QAbstractHttpServer(parent) { }

bool PhoneServer::listen(const QHostAddress &address)
{
    auto *guard = new ConnectionGuard([this](const QByteArray &method, const QByteArray &target,
                                          qint64 bodyBytes) { return admission(method, target, bodyBytes); },
        this);
    if (!guard->listen(address)) {
        m_errorString = guard->errorString();
        delete guard;
        return false;
    }
    bind(guard);
    return true;
}

QUrl PhoneServer::url() const
{
    const QList<QTcpServer *> listening = servers();
    QUrl url;
    if (listening.isEmpty())
        return url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(listening.constFirst()->serverAddress().toString());
    url.setPort(listening.constFirst()->serverPort());
    return url;
}

void PhoneServer::addRoute(QHttpServerRequest::Methods methods, const QString &path, Handler handler, qint64 bodyLimit)
{
    m_routes.append({methods, path, false,
        [handler = std::move(handler)](
            const QHttpServerRequest &request, const QString &, const Reply &reply) { reply(handler(request)); },
        [bodyLimit](const QString &, qint64 bodyBytes) { return bodyBytes > bodyLimit ? 413 : 0; }});
    m_routedMethods |= methods;
}

void PhoneServer::addFileRoute(
    QHttpServerRequest::Methods methods, const QString &folder, FileHandler handler, FileAdmission admission)
{
    m_routes.append({methods, folder, true, std::move(handler), std::move(admission)});
    m_routedMethods |= methods;
}

void PhoneServer::removeRoutes()
{
    // The methods stay known: what was found before is now not found, rather than not allowed.
    m_routes.clear();
}

PhoneServer::Routed PhoneServer::routeFor(QHttpServerRequest::Method method, const QString &path) const
{
    for (const Route &route : m_routes) {
        if (!route.methods.testFlag(method))
            continue;
        if (!route.isFolder) {
            if (route.path == path)
                return {&route, QString()};
            continue;
        }
        const QString folder = route.path + QLatin1Char('/');
        const QStringView encodedName = QStringView(path).sliced(qMin(folder.size(), path.size()));
        if (path.startsWith(folder) && !encodedName.isEmpty() && !encodedName.contains(QLatin1Char('/')))
            return {&route, QUrl::fromPercentEncoding(encodedName.toLatin1())};
    }
    return {};
}

int PhoneServer::admission(const QByteArray &method, const QByteArray &target, qint64 bodyBytes) const
{
    // A request without a body is answered by the server, whatever it asks for.
    const Method requested = methodNamed(method);
    if (!m_routedMethods.testFlag(requested))
        return bodyBytes > 0 ? 405 : 0;
    const Routed routed = routeFor(requested, QUrl::fromEncoded(target).path(QUrl::FullyEncoded));
    if (!routed.route)
        return bodyBytes > 0 ? 404 : 0;
    return routed.route->admission(routed.name, bodyBytes);
}

bool PhoneServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // A client that sends a second request has not heeded "Connection: close".
    if (socket->property(answeredProperty).toBool()) {
        socket->abort();
        return true;
    }
    socket->setProperty(answeredProperty, true);
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    if (!m_routedMethods.testFlag(request.method())) {
        PhoneAnswer notAllowed;
        notAllowed.status = Status::MethodNotAllowed;
        send(std::move(notAllowed), request.method(), socket, *responder);
        return true;
    }
    const Routed routed = routeFor(request.method(), request.url().path(QUrl::FullyEncoded));
    if (!routed.route)
        return false;
    // The connection may be gone, and the server with it, by the time the answer is ready.
    const QPointer<QTcpSocket> connection(socket);
    const auto answered = std::make_shared<bool>(false);
    routed.route->handler(
        request, routed.name, [connection, responder, answered, method = request.method()](PhoneAnswer answer) {
            if (std::exchange(*answered, true) || !connection || connection->state() != QAbstractSocket::ConnectedState)
                return;
            send(std::move(answer), method, connection, *responder);
        });
    return true;
}

void PhoneServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    send(PhoneAnswer(), request.method(), socket, responder);
}

void PhoneServer::send(
    PhoneAnswer answer, QHttpServerRequest::Method method, QTcpSocket *socket, QHttpServerResponder &responder)
{
    responder.writeStatusLine(answer.status);
    const qint64 length = answer.file ? answer.file->size() : answer.body.size();
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(length));
    // Nothing here is for a cache, nor for another site.
    responder.writeHeaders({{"Connection", "close"}, {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}});
    for (const auto &[name, value] : std::as_const(answer.headers))
        responder.writeHeader(name, value);
    if (method == Method::Head || !answer.file) {
        responder.writeBody(method == Method::Head ? QByteArray() : answer.body);
        socket->disconnectFromHost();
        return;
    }
    responder.writeBody(QByteArray());
    sendFile(socket, answer.file, answer.sentWhole);
}
