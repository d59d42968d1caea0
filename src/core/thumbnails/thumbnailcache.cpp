// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "thumbnailcache.h"

#include "thumbnail.h"

#include <QMutexLocker>

namespace {

// What an entry costs besides its pixels: the image's header and the cache's own records.
constexpr qsizetype entryOverhead = 256;

qsizetype costOf(const QImage &thumbnail)
{
    return thumbnail.sizeInBytes() + entryOverhead;
}

thread_local int madeHere = 0;

qsizetype bound = ThumbnailCache::maxBytes;

} // namespace

ThumbnailCache::ThumbnailCache(Maker make) : m_make(std::move(make))
{
    m_thumbnails.setMaxCost(bound);
}

ThumbnailCache::ThumbnailCache() : ThumbnailCache(&Thumbnail::fromFile) { }

QImage ThumbnailCache::thumbnailOf(const QString &path, qreal devicePixelRatio)
{
    const std::optional<FileIdentity> file = FileIdentity::ofRegularFile(path);
    // Only a regular file has a picture worth remembering; the maker says what anything else gives.
    if (!file)
        return made(path, devicePixelRatio);
    return thumbnailOf(path, *file, devicePixelRatio);
}

QImage ThumbnailCache::thumbnailOf(const QString &path, const FileIdentity &version, qreal devicePixelRatio)
{
    if (const std::optional<QImage> thumbnail = held(version, devicePixelRatio))
        return *thumbnail;
    // Decoded unlocked, so that the other threads go on meanwhile.
    const QImage thumbnail = made(path, devicePixelRatio);
    insert(version, devicePixelRatio, thumbnail);
    return thumbnail;
}

std::optional<QImage> ThumbnailCache::held(const FileIdentity &version, qreal devicePixelRatio)
{
    const QMutexLocker locked(&m_lock);
    if (const QImage *thumbnail = m_thumbnails.object({version, devicePixelRatio}))
        return *thumbnail;
    return std::nullopt;
}

void ThumbnailCache::insert(const FileIdentity &version, qreal devicePixelRatio, const QImage &thumbnail)
{
    remember({version, devicePixelRatio}, thumbnail);
}

qsizetype ThumbnailCache::bytes() const
{
    const QMutexLocker locked(&m_lock);
    return m_thumbnails.totalCost();
}

int ThumbnailCache::madeOnThisThread()
{
    return madeHere;
}

void ThumbnailCache::setMaxBytesForTesting(qsizetype bytes)
{
    bound = bytes;
}

QImage ThumbnailCache::made(const QString &path, qreal devicePixelRatio)
{
    ++madeHere;
    return m_make(path, devicePixelRatio);
}

void ThumbnailCache::remember(const Key &key, const QImage &thumbnail)
{
    const QMutexLocker locked(&m_lock);
    const FileKey file {key.file.device, key.file.inode};
    if (const auto earlier = m_lastSeen.constFind(file); earlier != m_lastSeen.cend() && !(*earlier == key))
        m_thumbnails.remove(*earlier);
    m_lastSeen.insert(file, key);
    m_thumbnails.insert(key, new QImage(thumbnail), costOf(thumbnail));
    if (m_lastSeen.size() > 2 * m_thumbnails.size() + 1024)
        forgetFilesNoLongerHeld();
}

// Entries that the cache let go to stay within its bound leave their records behind; those are dropped now and then.
void ThumbnailCache::forgetFilesNoLongerHeld()
{
    for (auto it = m_lastSeen.begin(); it != m_lastSeen.end();) {
        if (m_thumbnails.contains(*it))
            ++it;
        else
            it = m_lastSeen.erase(it);
    }
}
