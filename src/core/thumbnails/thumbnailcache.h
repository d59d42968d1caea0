// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fileidentity.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>

#include <functional>
#include <optional>

// Thumbnails remembered between refreshes, so that only new photos cost a decode. A file is known by its identity
// (device, inode, size, modification time and change time): a file written anew is decoded again, even when whoever
// wrote it put its size and modification time back, since only the kernel sets the change time. A rename sets it
// too, so a photo that becomes a key, or comes back, costs one decode more. A thumbnail is made for a device pixel
// ratio, which sets its size: a file is held at one ratio at a time, and asked for at another it is made anew. What
// was used longest ago goes first once the bound is reached. Safe to use from any number of threads at once.
class ThumbnailCache
{
public:
    // All thumbnails held, with what each entry costs besides its pixels, stay within this.
    static constexpr qsizetype maxBytes = 32 * 1024 * 1024;

    using Maker = std::function<QImage(const QString &path, qreal devicePixelRatio)>;
    // make gives the thumbnail of a file the cache does not hold.
    explicit ThumbnailCache(Maker make);
    ThumbnailCache();

    // The thumbnail of the file at path as it is now.
    QImage thumbnailOf(const QString &path, qreal devicePixelRatio = 1);
    // The thumbnail held for that version of the file at path; else the file's, made now and held for that version,
    // whatever has become of the file since (a list shows the version it listed until it lists another).
    QImage thumbnailOf(const QString &path, const FileIdentity &version, qreal devicePixelRatio);
    // The thumbnail held for that version, without making one; none when not held.
    std::optional<QImage> held(const FileIdentity &version, qreal devicePixelRatio);
    // Holds thumbnail for that version, as if made for it: a file renamed keeps its picture.
    void insert(const FileIdentity &version, qreal devicePixelRatio, const QImage &thumbnail);
    // What the entries held cost, in bytes.
    qsizetype bytes() const;

    // The thumbnails this thread made (decoded or read), in every cache: a thread that must never wait for a file is
    // held to none.
    static int madeOnThisThread();
    // Caches made from now on hold at most bytes.
    static void setMaxBytesForTesting(qsizetype bytes);

private:
    // A file's version at one device pixel ratio.
    struct Key
    {
        FileIdentity file;
        qreal devicePixelRatio = 1;
        bool operator==(const Key &other) const
        {
            return file == other.file && devicePixelRatio == other.devicePixelRatio;
        }
        friend size_t qHash(const Key &key, size_t seed) { return qHashMulti(seed, key.file, key.devicePixelRatio); }
    };
    using FileKey = std::pair<quint64, quint64>;

    QImage made(const QString &path, qreal devicePixelRatio);
    void remember(const Key &key, const QImage &thumbnail);
    void forgetFilesNoLongerHeld();

    Maker m_make;
    mutable QMutex m_lock;
    QCache<Key, QImage> m_thumbnails;
    // The key each file (device and inode) had when last seen, so that a file that changes drops its entry.
    QHash<FileKey, Key> m_lastSeen;
};
