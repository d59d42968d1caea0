// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

class QFile;

// An answer to a phone's request. A file body is sent from the file as the connection takes it, so that a photo is
// never held in memory whole.
struct PhoneAnswer
{
    QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::NotFound;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::shared_ptr<QFile> file;
    // Runs once the last byte of the body went to the system; never for HEAD, nor for a connection lost before.
    std::function<void()> sentWhole;
};

// Qt's HTTP server for the phones of one network: it listens on one address only, on a port the system picks, while
// it lives. Its connections are guarded (see ConnectionGuard); each carries one request and closes once its answer is
// sent. A request goes to the route of its method and path; a method that no route takes is answered 405, any other
// path 404, both without a word of why.
class PhoneServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using Handler = std::function<PhoneAnswer(const QHttpServerRequest &request)>;

    explicit PhoneServer(QObject *parent = nullptr);

    // False, with errorString(), when the address cannot be listened on.
    bool listen(const QHostAddress &address);
    QString errorString() const { return m_errorString; }
    // http://<address>:<port>
    QUrl url() const;

    // Requests for path whose method is one of methods go to handler; a request may bring up to bodyLimit bytes.
    // HEAD is answered as GET without the body.
    void addRoute(QHttpServerRequest::Methods methods, const QString &path, Handler handler, qint64 bodyLimit = 0);
    // From now on every path is answered 404.
    void removeRoutes();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Route
    {
        QHttpServerRequest::Methods methods;
        QString path;
        Handler handler;
        qint64 bodyLimit;
    };

    const Route *routeFor(QHttpServerRequest::Method method, const QString &path) const;
    qint64 bodyLimit(const QByteArray &method, const QByteArray &target) const;
    void send(
        PhoneAnswer answer, QHttpServerRequest::Method method, QTcpSocket *socket, QHttpServerResponder &responder);

    QList<Route> m_routes;
    QHttpServerRequest::Methods m_routedMethods;
    QString m_errorString;
};
