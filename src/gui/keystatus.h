// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// What happened to an issued key, as its entry on the Given Keys tab tells it, short enough for a line under it.
namespace KeyStatus {

inline QString handedOverByQrCode(const QDateTime &at)
{
    return QStringLiteral("Handed over by QR code at %1").arg(QLocale::c().toString(at, QStringLiteral("hh:mm")));
}

inline QString qrCodeClosedUnfetched()
{
    return QStringLiteral("QR code closed before the phone fetched the key");
}

} // namespace KeyStatus
