// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "keyhandover.h"

#include "keypage.h"
#include "keystore.h"
#include "regularfile.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

namespace {

// The photo on the page: enough for a phone's screen, a fraction of a camera photo's bytes.
constexpr int previewSide = 800;
constexpr int previewQuality = 80;

// With auto-transform on, the photo's own orientation is applied before encoding. size() reads
// only the header, so the scaled size can be set before any pixels are decoded. A 4000×3000 photo
// becomes 800×600, and a smaller one keeps its size but is still re-encoded. The result is empty
// when the photo cannot be read or saved.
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
    return PhoneAnswer::with(QHttpServerResponder::StatusCode::Ok, type);
}

} // namespace

KeyHandover::KeyHandover(const QString &sentPath, QObject *parent)
    : QrCodeSession(QStringLiteral("k"), parent), m_sentPath(sentPath)
{ }

QString KeyHandover::keyName() const
{
    return KeyStore::fileNameOf(m_sentPath);
}

// Each of the three routes answers GET and HEAD. The photo's path ends in the key's file name.
void KeyHandover::addRoutes(const QString &keyPath)
{
    using Method = QHttpServerRequest::Method;
    const QHttpServerRequest::Methods reads = Method::Get | Method::Head;
    const QString photoPath = keyPath + QLatin1Char('/') + keyName();
    const QString previewPath = keyPath + QStringLiteral("/preview.jpg");
    server()->addRoute(reads, keyPath,
        [this, photoPath, previewPath](const QHttpServerRequest &) { return page(photoPath, previewPath); });
    server()->addRoute(reads, previewPath, [this](const QHttpServerRequest &) { return preview(); });
    server()->addRoute(reads, photoPath, [this](const QHttpServerRequest &) { return photo(); });
}

PhoneAnswer KeyHandover::page(const QString &photoPath, const QString &previewPath) const
{
    PhoneAnswer answer = ok(QByteArrayLiteral("text/html; charset=utf-8"));
    answer.headers.append({QByteArrayLiteral("Content-Security-Policy"), KeyPage::contentSecurityPolicy});
    answer.body = KeyPage::html(keyName(), photoPath, previewPath);
    return answer;
}

// The preview is made on the first request and kept afterwards; while it is still empty, the next
// request tries to make it again.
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
    // The file is shared so that it outlives this handler while the answer streams it.
    auto file = std::make_shared<QFile>();
    // The key that was issued, never what a link put in its place would point to.
    if (!RegularFile::openItselfForReading(*file, m_sentPath))
        return PhoneAnswer();
    PhoneAnswer answer = ok(QByteArrayLiteral("image/jpeg"));
    answer.headers.append({QByteArrayLiteral("Content-Disposition"),
        QByteArrayLiteral("attachment; filename=\"") + keyName().toUtf8() + '"'});
    answer.file = file;
    // The handover is used up only once the whole file has been sent, so a download that breaks
    // off leaves the key available.
    answer.sentWhole = [this] { usedUp(); };
    return answer;
}

// Only the first complete download counts.
void KeyHandover::usedUp()
{
    // A download that ends as the handover closes comes too late: the handover has ended without the key.
    if (!m_fetchedAt.isNull() || !server())
        return;
    m_fetchedAt = QDateTime::currentDateTime();
    // Removing the routes means the key can no longer be fetched once the fetched signal reports
    // the time.
    server()->removeRoutes();
    Q_EMIT fetched(m_fetchedAt);
}
