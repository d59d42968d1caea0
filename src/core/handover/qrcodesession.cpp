// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "qrcodesession.h"

#include "hotspot.h"
#include "phonenetwork.h"
#include "phoneserver.h"

#include <QRandomGenerator>
#include <QTcpServer>

#include <array>

namespace {

constexpr int defaultLifetimeMs = 10 * 60 * 1000;
int lifetimeMs = defaultLifetimeMs;

// 128 random bits from the system's generator, as 22 characters that need no escaping in a URL.
QString newToken()
{
    std::array<quint32, 4> bits;
    QRandomGenerator::system()->fillRange(bits.data(), bits.size());
    const QByteArray bytes(reinterpret_cast<const char *>(bits.data()), sizeof(bits));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

QrCodeSession::QrCodeSession(const QString &kind, QObject *parent) : QObject(parent), m_kind(kind)
{
    m_lifetime.setSingleShot(true);
    connect(&m_lifetime, &QTimer::timeout, this, &QrCodeSession::close);
}

bool QrCodeSession::phoneCanReach()
{
    return PhoneNetwork::reachable();
}

bool QrCodeSession::open()
{
    const std::optional<Hotspot> hotspot = Hotspot::running();
    const InterfaceAddress served = PhoneNetwork::choose(hotspot ? hotspot->interface : QString());
    if (served.address.isNull()) {
        m_failure = noNetworkText();
        return false;
    }
    auto *server = new PhoneServer(this);
    if (!server->listen(served.address)) {
        m_failure = server->errorString();
        delete server;
        return false;
    }
    m_server = server;
    if (hotspot && served.interface == hotspot->interface)
        m_wifiJoinCode = hotspot->joinCode();
    const QString path = QLatin1Char('/') + m_kind + QLatin1Char('/') + newToken();
    m_url = server->url().resolved(QUrl(path));
    addRoutes(path);
    m_lifetime.start(lifetimeMs);
    return true;
}

void QrCodeSession::close()
{
    if (!m_server)
        return;
    // The address is free at once; the connections end when the server goes, after the signal that may run here.
    const QList<QTcpServer *> listening = m_server->servers();
    for (QTcpServer *server : listening)
        server->close();
    m_server->deleteLater();
    m_server = nullptr;
    m_lifetime.stop();
    Q_EMIT closed();
}

void QrCodeSession::setLifetimeForTesting(int milliseconds)
{
    lifetimeMs = milliseconds;
}
