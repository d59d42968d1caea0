// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "keyhandover.h"

#include "hotspot.h"
#include "keypage.h"
#include "keystore.h"
#include "phonenetwork.h"
#include "regularfile.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTcpServer>

#include <array>

namespace {

constexpr int defaultLifetimeMs = 10 * 60 * 1000;
int lifetimeMs = defaultLifetimeMs;
// The photo on the page: enough for a phone's screen, a fraction of a camera photo's bytes.
constexpr int previewSide = 800;
constexpr int previewQuality = 80;

// 128 random bits from the system's generator, as 22 characters that need no escaping in a URL.
QString newToken()
{
    std::array<quint32, 4> bits;
    QRandomGenerator::system()->fillRange(bits.data(), bits.size());
    const QByteArray bytes(reinterpret_cast<const char *>(bits.data()), sizeof(bits));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray previewOf(QFile &photo)
{
    QImageReader reader(&photo, "jpeg");
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.width() > previewSide || size.height() > previewSide)
        reader.setScaledSize(size.scaled(previewSide, previewSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG", previewQuality))
        return QByteArray();
    return jpeg;
}

PhoneAnswer ok(const QByteArray &type)
{
    PhoneAnswer answer;
    answer.status = QHttpServerResponder::StatusCode::Ok;
    answer.headers.append({QByteArrayLiteral("Content-Type"), type});
    return answer;
}

} // namespace

KeyHandover::KeyHandover(const QString &sentPath, QObject *parent) : QObject(parent), m_sentPath(sentPath)
{
    m_lifetime.setSingleShot(true);
    connect(&m_lifetime, &QTimer::timeout, this, &KeyHandover::close);
}

bool KeyHandover::phoneCanReach()
{
    return PhoneNetwork::reachable();
}

QString KeyHandover::keyName() const
{
    return KeyStore::fileNameOf(m_sentPath);
}

bool KeyHandover::open()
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
    const QString keyPath = QStringLiteral("/k/") + newToken();
    m_url = server->url().resolved(QUrl(keyPath));
    addRoutes(keyPath);
    m_lifetime.start(lifetimeMs);
    return true;
}

void KeyHandover::addRoutes(const QString &keyPath)
{
    using Method = QHttpServerRequest::Method;
    const QHttpServerRequest::Methods reads = Method::Get | Method::Head;
    const QString photoPath = keyPath + QLatin1Char('/') + keyName();
    const QString previewPath = keyPath + QStringLiteral("/preview.jpg");
    m_server->addRoute(reads, keyPath,
        [this, photoPath, previewPath](const QHttpServerRequest &) { return page(photoPath, previewPath); });
    m_server->addRoute(reads, previewPath, [this](const QHttpServerRequest &) { return preview(); });
    m_server->addRoute(reads, photoPath, [this](const QHttpServerRequest &) { return photo(); });
}

PhoneAnswer KeyHandover::page(const QString &photoPath, const QString &previewPath) const
{
    PhoneAnswer answer = ok(QByteArrayLiteral("text/html; charset=utf-8"));
    answer.headers.append({QByteArrayLiteral("Content-Security-Policy"), KeyPage::contentSecurityPolicy});
    answer.body = KeyPage::html(keyName(), photoPath, previewPath);
    return answer;
}

PhoneAnswer KeyHandover::preview()
{
    if (m_preview.isEmpty()) {
        QFile photo;
        if (!RegularFile::openItselfForReading(photo, m_sentPath))
            return PhoneAnswer();
        m_preview = previewOf(photo);
    }
    PhoneAnswer answer = ok(QByteArrayLiteral("image/jpeg"));
    answer.body = m_preview;
    return answer;
}

PhoneAnswer KeyHandover::photo()
{
    auto file = std::make_shared<QFile>();
    // The key that was issued, never what a link put in its place would point to.
    if (!RegularFile::openItselfForReading(*file, m_sentPath))
        return PhoneAnswer();
    PhoneAnswer answer = ok(QByteArrayLiteral("image/jpeg"));
    answer.headers.append({QByteArrayLiteral("Content-Disposition"),
        QByteArrayLiteral("attachment; filename=\"") + keyName().toUtf8() + '"'});
    answer.file = file;
    answer.sentWhole = [this] { usedUp(); };
    return answer;
}

void KeyHandover::usedUp()
{
    // A download that ends as the handover closes comes too late: the handover has ended without the key.
    if (!m_fetchedAt.isNull() || !m_server)
        return;
    m_fetchedAt = QDateTime::currentDateTime();
    m_server->removeRoutes();
    Q_EMIT fetched(m_fetchedAt);
}

void KeyHandover::close()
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

void KeyHandover::setLifetimeForTesting(int milliseconds)
{
    lifetimeMs = milliseconds;
}
