// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <sys/stat.h>

// Tells which key a photo that a visitor gives back is. First by the name it came under, when that is a key's name
// as phones write it (see KeyStore::keyNameOf) and the key was issued here (its photo is in the sent-keys folder) or
// withdrawn (its photo is back in the document folder under the key's name: the check then tells it is no longer
// valid). Else by its bytes, when they are those of a photo in the sent-keys folder. Only photos of the same size are
// compared, by their SHA-256, and each sent-keys photo is hashed once for as long as it stays the same file: a
// photo replaced or changed is hashed again. No link is followed. Safe to call from any thread; hashing a large
// photo takes time, so the window's thread should not.
class SentKeyPhotos
{
public:
    // Larger than any camera's photo; a larger file is not compared byte for byte.
    static constexpr qint64 maxPhotoBytes = 32 * 1024 * 1024;

    // The key name ("zrk_<N>.key.jpg") of the photo at path that came named sentName; empty when it is no key given
    // here.
    QString keyOf(const QString &path, const QString &sentName);

private:
    struct Hashed
    {
        struct stat status;
        QByteArray sha256;
    };

    QString keyWithBytesOf(const QString &path);
    QByteArray sentPhotoHash(const QString &path, const struct stat &listed);

    QMutex m_mutex;
    // By the sent-keys photo's path.
    QHash<QString, Hashed> m_hashes;
};
