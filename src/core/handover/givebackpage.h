// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

// The page a visitor's phone opens from the give-back QR code: a file picker for the key photos (or a key list) and a
// button whose script sends each chosen file to the device, one after another, with PUT to "<page>/<name>", then
// tells what came of each and how many keys were taken back. Everything it uses comes from the device itself.
namespace GiveBackPage {

// The page's own script, from the device, may run and send the files back to it; nothing else is loaded.
inline const QByteArray contentSecurityPolicy =
    QByteArrayLiteral("default-src 'none'; script-src 'self'; connect-src 'self'; style-src 'unsafe-inline'");
// The header of each answer that tells how many keys the page has taken back so far.
inline const QByteArray keysHeader = QByteArrayLiteral("Keys-Taken-Back");

// maxFiles: how many files one page takes.
QByteArray html(const QString &scriptPath, int maxFiles);
QByteArray script();

} // namespace GiveBackPage
