// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pushedfile.h"

#include "givenbackkeys.h"
#include "keylistcheck.h"
#include "keystore.h"
#include "receivedlistname.h"

namespace {

PushedFile::Verdict refused(const QString &why)
{
    return {PushedFile::Kind::Refused, why};
}

// A phone shares a photo under the name it has there, in whatever letter case its camera or gallery chose.
bool namedAsJpeg(const QString &name)
{
    return name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)
        || name.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive);
}

// A scan lists such a file as a photo, and a photo in the document folder becomes the next visitor's key: neither
// the name sent nor the one it would get may look like one, whatever else it holds.
bool namedLikePhoto(const QString &name)
{
    const QString photo = KeyStore::photoPattern();
    return name.contains(photo) || ReceivedListName::fileName(name).contains(photo);
}

// A phone that does not say how large the file is could fill the disk.
bool announcedAtMost(std::optional<quint64> announcedSize, qint64 largest)
{
    return announcedSize && *announcedSize <= quint64(largest);
}

} // namespace

namespace PushedFile {

Verdict judge(const QString &name, std::optional<quint64> announcedSize)
{
    if (namedAsJpeg(name)) {
        if (!announcedAtMost(announcedSize, GivenBackKeys::maxPhotoBytes))
            return refused(
                QStringLiteral("a photo must say its size, at most %1 bytes").arg(GivenBackKeys::maxPhotoBytes));
        return {Kind::KeyPhoto, QString()};
    }
    if (namedLikePhoto(name))
        return refused(QStringLiteral("a name containing .jpg is taken only for a photo, whose name ends in .jpg"));
    if (!name.contains(KeyStore::keyListPattern()))
        return refused(QStringLiteral("only key lists (names containing .list) and JPEG photos are received"));
    if (!announcedAtMost(announcedSize, KeyListCheck::maxListBytes))
        return refused(
            QStringLiteral("a key list must say its size, at most %1 bytes").arg(KeyListCheck::maxListBytes));
    return {Kind::KeyList, QString()};
}

} // namespace PushedFile
