// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

// The page a visitor's phone opens from the QR code: the photo, the key's name and a link that saves the key under
// that name. Everything it shows comes from the device itself, so it works on a Wi-Fi without the internet.
namespace KeyPage {

// What a browser may load for the page: pictures from the device, and the page's own style.
inline const QByteArray contentSecurityPolicy =
    QByteArrayLiteral("default-src 'none'; img-src 'self'; style-src 'unsafe-inline'");

QByteArray html(const QString &keyName, const QString &photoPath, const QString &previewPath);

} // namespace KeyPage
