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

    // status, with body of that type.
    static PhoneAnswer with(
        QHttpServerResponder::StatusCode status, const QByteArray &type, const QByteArray &body = QByteArray())
    {
        return {status, {{QByteArrayLiteral("Content-Type"), type}}, body, nullptr, nullptr};
    }
};

// Qt's HTTP server for the phones of one network: it listens on one address only, on a port the system picks, while
// it lives. Its connections are guarded (see ConnectionGuard); each carries one request and closes once its answer is
// sent. A request goes to the route of its method and path; a method that no route takes is answered 405, any other
// path 404, both without a word of why, and before a body it brings is read.
class PhoneServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using Handler = std::function<PhoneAnswer(const QHttpServerRequest &request)>;
    // Sends the answer to a request, once, when its connection is still open.
    using Reply = std::function<void(PhoneAnswer answer)>;
    // Answers a request for the file name now or later, through reply.
    using FileHandler = std::function<void(const QHttpServerRequest &request, const QString &name, Reply reply)>;
    // The status a request for the file name is refused with before its body of bodyBytes is read; 0 when it may
    // come. See ConnectionGuard::Admission.
    using FileAdmission = std::function<int(const QString &name, qint64 bodyBytes)>;

    explicit PhoneServer(QObject *parent = nullptr);

    // False, with errorString(), when the address cannot be listened on.
    bool listen(const QHostAddress &address);
    QString errorString() const { return m_errorString; }
    // http://<address>:<port>
    QUrl url() const;

    // Requests for path whose method is one of methods go to handler; a request may bring up to bodyLimit bytes.
    // HEAD is answered as GET without the body.
    void addRoute(QHttpServerRequest::Methods methods, const QString &path, Handler handler, qint64 bodyLimit = 0);
    // Requests for a file in folder, "<folder>/<name>" with the name percent-encoded as one segment of the path, whose
    // method is one of methods, go to handler once admission has admitted them.
    void addFileRoute(
        QHttpServerRequest::Methods methods, const QString &folder, FileHandler handler, FileAdmission admission);
    // From now on every path is answered 404.
    void removeRoutes();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Route
    {
        QHttpServerRequest::Methods methods;
        // A file route's folder.
        QString path;
        bool isFolder;
        FileHandler handler;
        FileAdmission admission;
    };
    struct Routed
    {
        const Route *route = nullptr;
        // The file's name, decoded, for a file route.
        QString name;
    };

    Routed routeFor(QHttpServerRequest::Method method, const QString &path) const;
    int admission(const QByteArray &method, const QByteArray &target, qint64 bodyBytes) const;
    static void send(
        PhoneAnswer answer, QHttpServerRequest::Method method, QTcpSocket *socket, QHttpServerResponder &responder);

    QList<Route> m_routes;
    QHttpServerRequest::Methods m_routedMethods;
    QString m_errorString;
};
