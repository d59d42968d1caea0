// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pushedfile.h"

#include "keylistcheck.h"
#include "keystore.h"
#include "receivedlistname.h"

namespace {

PushedFile::Verdict refused(const QString &why)
{
    return {PushedFile::Kind::Refused, why};
}

// A scan lists such a file as a photo, and a photo in the document folder becomes the next visitor's key: neither
// the name sent nor the one it would get may look like one, whatever else it holds.
bool namedLikePhoto(const QString &name)
{
    const QString photo = KeyStore::photoPattern();
    return name.contains(photo) || ReceivedListName::fileName(name).contains(photo);
}

} // namespace

namespace PushedFile {

Verdict judge(const QString &name, std::optional<quint64> announcedSize)
{
    if (namedLikePhoto(name))
        return refused(QStringLiteral("no file named like a photo (containing .jpg) is received"));
    if (!name.contains(KeyStore::keyListPattern()))
        return refused(QStringLiteral("only key lists (names containing .list) are received"));
    // A phone that does not say how large the file is could fill the disk.
    if (!announcedSize || *announcedSize > quint64(KeyListCheck::maxListBytes))
        return refused(
            QStringLiteral("a key list must say its size, at most %1 bytes").arg(KeyListCheck::maxListBytes));
    return {Kind::KeyList, QString()};
}

} // namespace PushedFile
